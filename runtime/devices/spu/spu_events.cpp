// The SPU event ring: key ons, key offs, block ends, loop jumps and
// sound-RAM interrupts with the voice's registers at that moment. The ring
// is static and zero-filled; recording never allocates, and emptying it
// only resets the count, so untouched pages stay untouched.
#include "diagnostics/debug_globals.h"
#include "runtime/devices/spu/spu_debug.h"
#include "runtime/devices/spu/spu_internal.h"

namespace {

struct SpuEventRing {
    SpuEvent events[SPU_EVENT_RING_SIZE];
    uint64_t total;  // events ever recorded; also the next sequence number
};

SpuEventRing s_ring;

static_assert(sizeof(SpuEvent) == 32, "an SPU event is 32 bytes");

}  // namespace

extern "C" {

void spu_event_record(uint32_t kind, uint32_t voice, uint32_t address) {
    SpuEvent& e = s_ring.events[s_ring.total % SPU_EVENT_RING_SIZE];
    e = SpuEvent{};
    e.seq = s_ring.total++;
    e.frame = (int32_t)s_frame_count;
    e.kind = (uint8_t)kind;
    e.voice = (uint8_t)voice;
    e.address = (int32_t)address;
    if (voice < (uint32_t)SPU_VOICES) {
        const uint16_t* regs = &g_spu.regs[voice * 8];
        e.volume_left = (int16_t)regs[0];
        e.volume_right = (int16_t)regs[1];
        e.pitch = (int16_t)regs[2];
        e.adsr_lo = regs[4];
        e.adsr_hi = regs[5];
    }
}

uint64_t spu_event_total(void) { return s_ring.total; }

uint32_t spu_event_get(SpuEvent* out, uint32_t n) {
    if (!out || n == 0) return 0;
    uint64_t count = s_ring.total < SPU_EVENT_RING_SIZE ? s_ring.total : SPU_EVENT_RING_SIZE;
    if (n < count) count = n;
    const uint64_t first = s_ring.total - count;
    for (uint64_t i = 0; i < count; i++) out[i] = s_ring.events[(first + i) % SPU_EVENT_RING_SIZE];
    return (uint32_t)count;
}

void spu_event_reset(void) { s_ring.total = 0; }

}  // extern "C"
