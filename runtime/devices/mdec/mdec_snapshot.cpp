// The MDEC's save-state section and its diagnostic getters.
#include <cstring>

#include "runtime/core/cycles.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"

using namespace mdec_detail;

namespace {

constexpr uint32_t kVersion = 2;
constexpr uint32_t kFixedBytes = 340;
constexpr uint32_t kMaxInputHalfwords = 0x400000;
constexpr uint32_t kMaxOutputBytes = 0x800000;

// Field offsets of the fixed part.
enum : uint32_t {
    kOffVersion = 0,
    kOffCommand = 4,
    kOffExpected = 8,
    kOffLastStatus = 12,
    kOffMacroblocks = 16,
    kOffBlocks = 20,
    kOffStopReason = 24,
    kOffInputPos = 28,
    kOffInputEnd = 32,
    kOffDmaIn = 36,
    kOffDmaOut = 40,
    kOffUnderflows = 44,
    kOffOutputPos = 48,
    kOffFlags = 60,  // bit15, signed, depth, block, busy, input_full, dma in, dma out
    kOffLuma = 68,
    kOffChroma = 132,
    kOffScale = 196,
    kOffInputCount = 324,
    kOffOutputSize = 328,
    kOffColourAge = 332,
};

MdecTraceEntry mdec_trace[MDEC_TRACE_ENTRIES];
uint64_t mdec_trace_seq;

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t section_size() {
    return uint64_t(kFixedBytes) + 2 * uint64_t(mdec.input_count) + mdec.output_size;
}

}  // namespace

extern "C" uint32_t mdec_snapshot_bytes(void) {
    uint64_t size = section_size();
    return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

extern "C" void mdec_snapshot_write(void* buffer) {
    if (!buffer || section_size() > 0xFFFFFFFFu) return;
    uint8_t* b = static_cast<uint8_t*>(buffer);
    std::memset(b, 0, kFixedBytes);
    put32(b + kOffVersion, kVersion);
    put32(b + kOffCommand, mdec.command);
    put32(b + kOffExpected, mdec.expected_halfwords);
    put32(b + kOffLastStatus, mdec.last_status);
    put32(b + kOffMacroblocks, mdec.decode_macroblocks);
    put32(b + kOffBlocks, mdec.decode_blocks);
    put32(b + kOffStopReason, mdec.decode_stop_reason);
    put32(b + kOffInputPos, mdec.decode_input_pos);
    put32(b + kOffInputEnd, mdec.decode_input_end);
    put32(b + kOffDmaIn, mdec.dma_in_words);
    put32(b + kOffDmaOut, mdec.dma_out_words);
    put32(b + kOffUnderflows, mdec.dma_read_underflows);
    put32(b + kOffOutputPos, mdec.output_pos);
    const uint8_t flags[8] = {mdec.output_bit15,  mdec.output_signed, mdec.output_depth,
                              mdec.current_block, mdec.busy,          mdec.input_full,
                              mdec.enable_dma_in, mdec.enable_dma_out};
    std::memcpy(b + kOffFlags, flags, 8);
    std::memcpy(b + kOffLuma, mdec.luma_quant, 64);
    std::memcpy(b + kOffChroma, mdec.chroma_quant, 64);
    for (int i = 0; i < 64; ++i) {
        b[kOffScale + 2 * i] = uint8_t(uint16_t(mdec.scale_table[i]));
        b[kOffScale + 2 * i + 1] = uint8_t(uint16_t(mdec.scale_table[i]) >> 8);
    }
    put32(b + kOffInputCount, mdec.input_count);
    put32(b + kOffOutputSize, mdec.output_size);
    uint64_t age = uint64_t(mdec_color_age_cycles());
    put32(b + kOffColourAge, uint32_t(age));
    put32(b + kOffColourAge + 4, uint32_t(age >> 32));

    uint8_t* p = b + kFixedBytes;
    for (uint32_t i = 0; i < mdec.input_count; ++i, p += 2) {
        uint16_t h = mdec.input_buffer ? mdec.input_buffer[i] : 0;
        p[0] = uint8_t(h);
        p[1] = uint8_t(h >> 8);
    }
    if (mdec.output_size) std::memcpy(p, mdec.output_buffer, mdec.output_size);
}

extern "C" int mdec_snapshot_validate(const void* data, size_t size) {
    if (size < kFixedBytes || !data) return 0;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    uint32_t version = get32(b + kOffVersion);
    if (version != 1 && version != 2) return 0;
    uint32_t n = get32(b + kOffInputCount);
    uint32_t m = get32(b + kOffOutputSize);
    if (n > kMaxInputHalfwords || m > kMaxOutputBytes) return 0;
    if (m < get32(b + kOffOutputPos)) return 0;
    if (uint64_t(size) - kFixedBytes < 2 * uint64_t(n) + m) return 0;
    // The parameter count still expected sizes the input buffer that later
    // words are stored into: it is held to the same bound as the input.
    if (get32(b + kOffExpected) > kMaxInputHalfwords) return 0;
    return 1;
}

extern "C" int mdec_snapshot_read(const void* data, size_t size) {
    if (!mdec_snapshot_validate(data, size)) return 0;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    const uint32_t version = get32(b + kOffVersion);
    const uint32_t expected = get32(b + kOffExpected);
    const uint32_t n = get32(b + kOffInputCount);
    const uint32_t m = get32(b + kOffOutputSize);

    // Buffers first, so a failed allocation leaves the decoder as it was.
    uint32_t input_needed = n > expected ? n : expected;
    if (!grow_input(input_needed ? input_needed : 1)) return 0;
    if (!grow_output(m ? m : 1)) return 0;

    mdec.command = get32(b + kOffCommand);
    mdec.expected_halfwords = expected;
    mdec.last_status = get32(b + kOffLastStatus);
    mdec.decode_macroblocks = get32(b + kOffMacroblocks);
    mdec.decode_blocks = get32(b + kOffBlocks);
    mdec.decode_stop_reason = get32(b + kOffStopReason);
    mdec.decode_input_pos = get32(b + kOffInputPos);
    mdec.decode_input_end = get32(b + kOffInputEnd);
    mdec.dma_in_words = get32(b + kOffDmaIn);
    mdec.dma_out_words = get32(b + kOffDmaOut);
    mdec.dma_read_underflows = get32(b + kOffUnderflows);
    mdec.output_pos = get32(b + kOffOutputPos);
    const uint8_t* f = b + kOffFlags;
    mdec.output_bit15 = f[0];
    mdec.output_signed = f[1];
    mdec.output_depth = f[2];
    mdec.current_block = f[3];
    mdec.busy = f[4];
    mdec.input_full = f[5];
    mdec.enable_dma_in = f[6];
    mdec.enable_dma_out = f[7];
    std::memcpy(mdec.luma_quant, b + kOffLuma, 64);
    std::memcpy(mdec.chroma_quant, b + kOffChroma, 64);
    for (int i = 0; i < 64; ++i)
        mdec.scale_table[i] =
            int16_t(uint16_t(b[kOffScale + 2 * i] | b[kOffScale + 2 * i + 1] << 8));

    mdec.input_count = n;
    mdec.output_size = m;
    const uint8_t* p = b + kFixedBytes;
    for (uint32_t i = 0; i < n; ++i, p += 2) mdec.input_buffer[i] = uint16_t(p[0] | p[1] << 8);
    if (m) std::memcpy(mdec.output_buffer, p, m);

    const int64_t age =
        int64_t(uint64_t(get32(b + kOffColourAge)) | uint64_t(get32(b + kOffColourAge + 4)) << 32);
    const int64_t now = int64_t(psx_cycle_count);
    if (age == -1 || (version == 1 && age == 1000) || now < age)
        mdec_last_color_decode_cycle = kNeverDecoded;
    else
        mdec_last_color_decode_cycle = now - age;
    return 1;
}

extern "C" void mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return;
    *out = MdecDebugState{mdec.command,
                          mdec.expected_halfwords,
                          mdec.input_count,
                          mdec.output_size,
                          mdec.output_pos,
                          mdec.output_depth,
                          mdec.output_signed,
                          mdec.output_bit15,
                          mdec.busy,
                          mdec.input_full,
                          mdec.enable_dma_in,
                          mdec.enable_dma_out,
                          mdec.last_status,
                          mdec.decode_macroblocks,
                          mdec.decode_blocks,
                          mdec.decode_stop_reason,
                          mdec.decode_input_pos,
                          mdec.decode_input_end,
                          mdec.dma_in_words,
                          mdec.dma_out_words,
                          mdec.dma_read_underflows};
}

extern "C" uint64_t mdec_debug_get_event_total(void) { return mdec_trace_seq; }

extern "C" uint32_t mdec_debug_copy_events(uint64_t seq_lo, uint64_t seq_hi, MdecTraceEntry* out,
                                           uint32_t max) {
    if (!out || max == 0) return 0;
    const uint64_t total = mdec_trace_seq;
    uint64_t oldest = total > MDEC_TRACE_ENTRIES ? total - MDEC_TRACE_ENTRIES : 0;
    uint64_t lo = seq_lo > oldest ? seq_lo : oldest;
    uint64_t hi = seq_hi < total ? seq_hi : total;
    uint32_t copied = 0;
    for (uint64_t s = lo; s < hi && copied < max; ++s)
        out[copied++] = mdec_trace[s % MDEC_TRACE_ENTRIES];
    return copied;
}

extern "C" void mdec_debug_clear(void) {
    std::memset(mdec_trace, 0, sizeof mdec_trace);
    mdec_trace_seq = 0;
}
