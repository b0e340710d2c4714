// CD-audio input and the capture buffers. The drive pushes 44,100 Hz
// frames in bursts that follow guest time; the mix takes one per output
// frame. The ring holds eight seconds: a producer further ahead loses the
// oldest audio, a consumer ahead of it gets silence.
#include <string.h>

#include "runtime/core/cycles.h"
#include "runtime/devices/spu/spu_internal.h"
#include "diagnostics/audio_trace.h"
#include "platform/zero_pages.h"

namespace {

// Passes CD audio from the drive to the mix through a static ring of stereo frames, and stores
// capture samples in sound RAM. A push appends at the write position and a take removes from the
// read position. The frame count is kept separately because the two positions are equal both when
// the ring is empty and when it is full. Saving copies the waiting frames without consuming them,
// and restoring replaces them without touching the running totals.
constexpr uint32_t kRingFrames = SPU_CD_RING_FRAMES;

int16_t cd_ring[kRingFrames][2];
uint32_t cd_read_pos;
uint32_t cd_write_pos;
uint32_t cd_frame_count;
uint64_t cd_push_frames;
uint64_t cd_overflow_frames;
uint64_t cd_underflow_frames;

void capture_store(uint32_t addr, int32_t value) {
    spu_irq_check(addr, 2);
    spu_ram_write16(addr, value);
}

}  // namespace

// spu_capture_write masks pos with 0x3FE, so it is even and each store stays inside its own 1 KiB
// area.
void spu_capture_checked(uint32_t pos, int32_t cd_l, int32_t cd_r, int32_t voice1, int32_t voice3) {
    capture_store(SPU_CAPTURE_CD_LEFT + pos, cd_l);
    capture_store(SPU_CAPTURE_CD_RIGHT + pos, cd_r);
    capture_store(SPU_CAPTURE_VOICE1 + pos, voice1);
    capture_store(SPU_CAPTURE_VOICE3 + pos, voice3);
}

extern "C" {

void spu_cd_audio_push(const int16_t* frames, int count) {
    if (!frames || count <= 0) return;
    uint32_t n = (uint32_t)count;
    const int16_t* src = frames;
    uint64_t total;
    // Only the newest kRingFrames frames of an oversized burst can survive: with 352,810 frames
    // the source moves on by 10 frames, which is 20 samples.
    if (n > kRingFrames) {
        cd_overflow_frames += n - kRingFrames;
        src += (size_t)(n - kRingFrames) * 2;
        n = kRingFrames;
    }
    total = (uint64_t)cd_frame_count + n;
    // Room is made by moving the read position past the oldest frames. With 352,000 waiting and
    // 1,000 arriving, 200 are dropped and the count ends at 352,800.
    if (total > kRingFrames) {
        uint32_t drop = (uint32_t)(total - kRingFrames);
        cd_read_pos = (uint32_t)(((uint64_t)cd_read_pos + drop) % kRingFrames);
        cd_overflow_frames += drop;
        total = kRingFrames;
    }
    uint32_t first = kRingFrames - cd_write_pos;
    if (first > n) first = n;
    memcpy(cd_ring[cd_write_pos], src, (size_t)first * 4);
    if (n > first) memcpy(cd_ring[0], src + (size_t)first * 2, (size_t)(n - first) * 4);
    cd_push_frames += n;
    cd_write_pos = (uint32_t)(((uint64_t)cd_write_pos + n) % kRingFrames);
    cd_frame_count = (uint32_t)total;

    // The trace gets the burst as it arrived, including frames the ring had no room for.
    audio_trace_pcm(1, reinterpret_cast<const int16_t(*)[2]>(frames), count);
    audio_trace_event(AUDIO_TRACE_CD_PUSH, int32_t(uint32_t(psx_get_cycle_count())),
                      cd_frame_count);
}

void spu_cd_audio_reset(void) {
    psx_zero_pages(cd_ring, sizeof cd_ring);  // written only while CD audio streams
    cd_read_pos = cd_write_pos = cd_frame_count = 0;
    cd_push_frames = cd_overflow_frames = cd_underflow_frames = 0;
}

}  // extern "C"

void spu_cd_audio_take(uint16_t ctrl, int count, int16_t (*frames)[2]) {
    const uint32_t n = (uint32_t)count;
    const uint32_t taken = cd_frame_count < n ? cd_frame_count : n;
    uint32_t first = kRingFrames - cd_read_pos;
    if (first > taken) first = taken;
    memcpy(frames, cd_ring[cd_read_pos], (size_t)first * 4);
    memcpy(frames + first, cd_ring[0], (size_t)(taken - first) * 4);
    // After a wrap the read position is the length of the second piece. Without one it may land
    // exactly on kRingFrames, which the next line turns into 0.
    cd_read_pos = taken - first ? taken - first : cd_read_pos + first;
    if (cd_read_pos == kRingFrames) cd_read_pos = 0;
    cd_frame_count -= taken;
    if (taken < n) {
        memset(frames + taken, 0, (size_t)(n - taken) * 4);
        // Silence counts as underflow only while CD input is enabled and something has been pushed
        // since the last reset.
        if ((ctrl & SPU_CTRL_CD_ENABLE) && cd_push_frames) cd_underflow_frames += n - taken;
    }
}

uint32_t spu_cd_audio_waiting(void) { return cd_frame_count; }

void spu_cd_audio_copy_waiting(int16_t (*frames)[2], uint32_t count) {
    const uint32_t n = count < cd_frame_count ? count : cd_frame_count;
    uint32_t first = kRingFrames - cd_read_pos;
    if (first > n) first = n;
    memcpy(frames, cd_ring[cd_read_pos], (size_t)first * 4);
    memcpy(frames + first, cd_ring[0], (size_t)(n - first) * 4);
}

void spu_cd_audio_set_waiting(const uint8_t* frames, uint32_t count) {
    if (count > kRingFrames) count = kRingFrames;
    memcpy(cd_ring, frames, (size_t)count * 4);
    cd_read_pos = 0;
    // A full ring puts the write position back at 0, level with the read position.
    cd_write_pos = count % kRingFrames;
    cd_frame_count = count;
}

void spu_cd_audio_counters(uint32_t* waiting, uint64_t* pushed, uint64_t* overflow,
                           uint64_t* underflow) {
    *waiting = cd_frame_count;
    *pushed = cd_push_frames;
    *overflow = cd_overflow_frames;
    *underflow = cd_underflow_frames;
}
