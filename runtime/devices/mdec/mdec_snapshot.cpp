// The MDEC's save-state section and its diagnostic getters. One walk over
// the stored form of the fixed part gives its size (a dry run), the writer
// and the reader, so the three cannot disagree on the layout.
#include <cstring>
#include <initializer_list>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"

using namespace mdec_detail;

namespace {

// The writer stamps version 2. decode accepts 1 as well, with the same layout; the two differ only
// in how mdec_snapshot_read takes an age of 1000.
constexpr uint32_t kVersion = 2;
// With both limits reached the two arrays take 8 MiB each, so mdec_snapshot_max_bytes still fits
// in 32 bits.
constexpr uint32_t kMaxInputHalfwords = 0x400000;
constexpr uint32_t kMaxOutputBytes = 0x800000;

MdecTraceEntry mdec_trace[MDEC_TRACE_ENTRIES];
uint64_t mdec_trace_seq;

// The stored form of the decoder's fixed part, field for field; the input
// halfwords and the output bytes follow it.
struct Stored {
    // The field widths add up to 340 bytes, but the compiler may pad the struct ahead of the
    // 64-bit colour_age, so it is stored through walk and not copied as one piece.
    uint32_t version, command, expected_halfwords, last_status, decode_macroblocks, decode_blocks,
        decode_stop_reason, decode_input_pos, decode_input_end, dma_in_words, dma_out_words,
        dma_read_underflows, output_pos;
    uint8_t reserved[8];
    uint8_t output_bit15, output_signed, output_depth, current_block, busy, input_full,
        enable_dma_in, enable_dma_out;
    uint8_t luma_quant[64], chroma_quant[64];
    uint16_t scale_table[64];
    uint32_t input_count, output_size;
    // Cycles since the last colour decode and not the cycle itself; the reader turns it back into
    // a cycle on its own clock.
    uint64_t colour_age;
};

using Writer = SnapshotWriteIO;
using Reader = SnapshotReadIO;

// The order of the calls is the stored layout, so moving, adding or dropping one makes existing
// sections read wrongly unless the version tells the layouts apart. v is not const because the
// reader fills it through the same references the writer takes from.
template <class IO>
void walk(IO& io, Stored& v) {
    for (uint32_t* w :
         {&v.version, &v.command, &v.expected_halfwords, &v.last_status, &v.decode_macroblocks,
          &v.decode_blocks, &v.decode_stop_reason, &v.decode_input_pos, &v.decode_input_end,
          &v.dma_in_words, &v.dma_out_words, &v.dma_read_underflows, &v.output_pos})
        io.u32(*w);
    io.bytes(v.reserved, sizeof v.reserved);
    for (uint8_t* f : {&v.output_bit15, &v.output_signed, &v.output_depth, &v.current_block,
                       &v.busy, &v.input_full, &v.enable_dma_in, &v.enable_dma_out})
        io.u8(*f);
    io.bytes(v.luma_quant, 64);
    io.bytes(v.chroma_quant, 64);
    for (uint16_t& q : v.scale_table) io.u16(q);
    io.u32(v.input_count);
    io.u32(v.output_size);
    io.u64(v.colour_age);
}

// Bytes of the fixed part: a dry run of the walk.
uint32_t fixed_bytes() {
    // The cursor has no room, so this relies on counted going up for fields that are not stored.
    Writer w{pst_cursor(nullptr, 0)};
    Stored v{};
    walk(w, v);
    return uint32_t(w.c.counted);
}

// Summed in 64 bits because twice a 32-bit count can pass 32 bits; the callers compare the result
// with 0xFFFFFFFF before narrowing it.
uint64_t section_size() {
    return uint64_t(fixed_bytes()) + 2 * uint64_t(mdec.input_count) + mdec.output_size;
}

// The fixed part of a section, checked whole before anything is restored.
bool decode(const void* data, size_t size, Stored* out) {
    if (!data || size < fixed_bytes()) return false;
    // The cursor ends with the fixed part. On failure *out may hold partly read values, so callers
    // must not use it.
    Reader r{pst_cursor(const_cast<void*>(data), fixed_bytes())};
    *out = Stored{};
    walk(r, *out);
    const Stored& v = *out;
    if (!r.ok || (v.version != 1 && v.version != 2)) return false;
    if (v.input_count > kMaxInputHalfwords || v.output_size > kMaxOutputBytes) return false;
    if (v.output_size < v.output_pos) return false;
    // The first check of size keeps the subtraction from wrapping. Three input halfwords and ten
    // output bytes need 16 bytes after the fixed part; a longer section passes and its tail is
    // ignored.
    if (uint64_t(size) - fixed_bytes() < 2 * uint64_t(v.input_count) + v.output_size) return false;
    // The parameter count still expected sizes the input buffer that later
    // words are stored into: it is held to the same bound as the input.
    return v.expected_halfwords <= kMaxInputHalfwords;
}

}  // namespace

extern "C" uint32_t mdec_snapshot_bytes(void) {
    uint64_t size = section_size();
    return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

extern "C" uint32_t mdec_snapshot_max_bytes(void) {
    return fixed_bytes() + 2 * kMaxInputHalfwords + kMaxOutputBytes;
}

// The buffer must hold at least mdec_snapshot_bytes() bytes, since its size is not passed in and
// is worked out again here from the decoder's state. The decoder must not run between the two
// calls.
extern "C" void mdec_snapshot_write(void* buffer) {
    if (!buffer || section_size() > 0xFFFFFFFFu) return;
    Stored v{};
    v.version = kVersion;
    v.command = mdec.command;
    v.expected_halfwords = mdec.expected_halfwords;
    v.last_status = mdec.last_status;
    v.decode_macroblocks = mdec.decode_macroblocks;
    v.decode_blocks = mdec.decode_blocks;
    v.decode_stop_reason = mdec.decode_stop_reason;
    v.decode_input_pos = mdec.decode_input_pos;
    v.decode_input_end = mdec.decode_input_end;
    v.dma_in_words = mdec.dma_in_words;
    v.dma_out_words = mdec.dma_out_words;
    v.dma_read_underflows = mdec.dma_read_underflows;
    v.output_pos = mdec.output_pos;
    v.output_bit15 = mdec.output_bit15;
    v.output_signed = mdec.output_signed;
    v.output_depth = mdec.output_depth;
    v.current_block = mdec.current_block;
    v.busy = mdec.busy;
    v.input_full = mdec.input_full;
    v.enable_dma_in = mdec.enable_dma_in;
    v.enable_dma_out = mdec.enable_dma_out;
    std::memcpy(v.luma_quant, mdec.luma_quant, 64);
    std::memcpy(v.chroma_quant, mdec.chroma_quant, 64);
    for (int i = 0; i < 64; ++i) v.scale_table[i] = uint16_t(mdec.scale_table[i]);
    v.input_count = mdec.input_count;
    v.output_size = mdec.output_size;
    v.colour_age = uint64_t(mdec_color_age_cycles());
    Writer w{pst_cursor(buffer, size_t(section_size()))};
    walk(w, v);
    // Without an input buffer zeros are stored, so the section keeps the length its input_count
    // announces.
    for (uint32_t i = 0; i < mdec.input_count; ++i) {
        uint16_t h = mdec.input_buffer ? mdec.input_buffer[i] : 0;
        w.u16(h);
    }
    if (mdec.output_size) w.bytes(mdec.output_buffer, mdec.output_size);
}

// Runs the same checks as mdec_snapshot_read without changing the decoder; a later read can still
// fail when a buffer cannot grow.
extern "C" int mdec_snapshot_validate(const void* data, size_t size) {
    Stored v;
    return decode(data, size, &v) ? 1 : 0;
}

extern "C" int mdec_snapshot_read(const void* data, size_t size) {
    psx_clock_events_moved();  // the DMA channels wait on the decoder
    Stored v;
    if (!decode(data, size, &v)) return 0;

    // Buffers first, so a failed allocation leaves the decoder as it was.
    const uint32_t n = v.input_count, m = v.output_size;
    // With 100 halfwords stored and 5000 expected, room is made for 5000. An empty section still
    // asks for one element, so there is a buffer in any case.
    uint32_t input_needed = n > v.expected_halfwords ? n : v.expected_halfwords;
    if (!grow_input(input_needed ? input_needed : 1)) return 0;
    if (!grow_output(m ? m : 1)) return 0;

    mdec.command = v.command;
    mdec.expected_halfwords = v.expected_halfwords;
    mdec.last_status = v.last_status;
    mdec.decode_macroblocks = v.decode_macroblocks;
    mdec.decode_blocks = v.decode_blocks;
    mdec.decode_stop_reason = v.decode_stop_reason;
    mdec.decode_input_pos = v.decode_input_pos;
    mdec.decode_input_end = v.decode_input_end;
    mdec.dma_in_words = v.dma_in_words;
    mdec.dma_out_words = v.dma_out_words;
    mdec.dma_read_underflows = v.dma_read_underflows;
    mdec.output_pos = v.output_pos;
    mdec.output_bit15 = v.output_bit15;
    mdec.output_signed = v.output_signed;
    mdec.output_depth = v.output_depth;
    mdec.current_block = v.current_block;
    mdec.busy = v.busy;
    mdec.input_full = v.input_full;
    mdec.enable_dma_in = v.enable_dma_in;
    mdec.enable_dma_out = v.enable_dma_out;
    std::memcpy(mdec.luma_quant, v.luma_quant, 64);
    std::memcpy(mdec.chroma_quant, v.chroma_quant, 64);
    for (int i = 0; i < 64; ++i) mdec.scale_table[i] = int16_t(v.scale_table[i]);

    mdec.input_count = n;
    mdec.output_size = m;
    // decode has shown that size covers both arrays, and the buffers were grown above, so these
    // reads need no check of r.ok.
    Reader r{pst_cursor(const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) + fixed_bytes(),
                        size - fixed_bytes())};
    for (uint32_t i = 0; i < n; ++i) r.u16(mdec.input_buffer[i]);
    if (m) r.bytes(mdec.output_buffer, m);
    note_output();

    const int64_t age = int64_t(v.colour_age);
    const int64_t now = int64_t(psx_cycle_count);
    // At cycle 5000 an age of 1200 gives 3800; at cycle 500 it would fall before cycle 0 and
    // counts as never decoded. The result depends on psx_cycle_count as it stands now, so the
    // clock has to be restored before the decoder for the age to hold.
    if (age == -1 || (v.version == 1 && age == 1000) || now < age)
        mdec_last_color_decode_cycle = kNeverDecoded;
    else
        mdec_last_color_decode_cycle = now - age;
    return 1;
}

// The values are matched to MdecDebugState by position, so this list has to follow the order of
// its declaration.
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
    // Event s belongs in slot s modulo the ring size, so the copy reaches back MDEC_TRACE_ENTRIES
    // events at the furthest. The range is half-open; an older seq_lo is raised, and an empty
    // range gives 0.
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
