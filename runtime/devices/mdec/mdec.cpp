// MDEC registers, command reception and the DMA channels' word functions.
#include "runtime/devices/mdec/mdec.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/cycles.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace mdec_detail {

// Takes in command and parameter words, runs each command when its parameters are complete, and
// gives out the decoded bytes as words. The register port and the DMA functions share the same
// mdec state: begin_command sets how many half-words to expect, execute_command uses them and
// returns to idle, and read_output_word drains the output. g_mdec_dma_out_words mirrors the unread
// output and has to follow every change to it. mdec_init puts the state in order before use.
MdecState mdec;
uint32_t g_mdec_decode_count;
int64_t mdec_last_color_decode_cycle = kNeverDecoded;

void note_output() {
    // Rounds up, so 10 unread bytes count as 3 words.
    g_mdec_dma_out_words =
        mdec.output_pos < mdec.output_size ? (mdec.output_size - mdec.output_pos + 3) / 4 : 0;
}

namespace {

template <typename T>
int grow(T*& buffer, uint32_t& capacity, uint32_t start, uint32_t needed) {
    if (capacity >= needed) return 1;
    // Doubling in 64 bits cannot wrap. A capacity of 1024 with 3000 needed goes to 4096; a need
    // above 0x80000000 would reach 2^32 and is refused below.
    uint64_t cap = capacity ? capacity : start;
    while (cap < needed) cap *= 2;
    if (cap > 0xFFFFFFFFu) return 0;
    T* p = static_cast<T*>(std::realloc(buffer, size_t(cap) * sizeof(T)));
    // The old buffer and capacity still stand after a failed realloc, so the caller loses nothing
    // it had.
    if (!p) return 0;
    buffer = p;
    capacity = uint32_t(cap);
    return 1;
}

inline bool output_pending() { return mdec.output_pos < mdec.output_size; }
inline bool awaiting_parameters() {
    return mdec.busy && mdec.input_count < mdec.expected_halfwords;
}

// Leaves the output, the command word and the format bits alone, so decoded data can still be read
// and its format still shows in the status.
void return_to_idle() {
    mdec.busy = 0;
    mdec.input_full = 0;
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
}

void execute_command() {
    const uint16_t* in = mdec.input_buffer;
    switch (mdec.command >> 29) {
        case 1:
            execute_decode();
            break;
        case 2: {
            // Parameter bytes in arrival order, low byte of each half-word first.
            for (int i = 0; i < 64; ++i) mdec.luma_quant[i] = uint8_t(in[i / 2] >> (8 * (i & 1)));
            if (mdec.command & 1) {
                for (int i = 0; i < 64; ++i)
                    mdec.chroma_quant[i] = uint8_t(in[32 + i / 2] >> (8 * (i & 1)));
            } else {
                std::memcpy(mdec.chroma_quant, mdec.luma_quant, 64);
            }
            break;
        }
        case 3:
            // The table is transposed as it is stored: entry 1 comes from in[8] and entry 8 from
            // in[1]. The shift keeps the sign and drops three low bits, so 0x5A82 becomes 0x0B50.
            for (int s = 0; s < 64; ++s)
                mdec.scale_table[s] = int16_t(int16_t(in[8 * (s % 8) + s / 8]) >> 3);
            break;
        default:
            break;
    }
    return_to_idle();
}

void begin_command(uint32_t word) {
    mdec.command = word;
    // The format bits are taken from any command word, even one that expects no parameters, and
    // stay until the next command or reset.
    mdec.output_bit15 = uint8_t((word >> 25) & 1);
    mdec.output_signed = uint8_t((word >> 26) & 1);
    mdec.output_depth = uint8_t((word >> 27) & 3);
    mdec.current_block = 4;
    mdec.busy = 1;
    mdec.input_full = 0;
    mdec.input_count = 0;
    switch (word >> 29) {
        case 1:
            // The low 16 bits count 32-bit words, so the limit is 131,070 half-words.
            mdec.expected_halfwords = 2 * (word & 0xFFFF);
            break;
        case 2:
            mdec.expected_halfwords = (word & 1) ? 64 : 32;
            break;
        case 3:
            mdec.expected_halfwords = 64;
            break;
        default:
            mdec.expected_halfwords = 0;
            break;
    }
    // The buffer is made large enough before any parameter arrives, which is why store_halfword
    // needs no bounds check. If it cannot grow, the command is dropped and the next word is taken
    // as a new command.
    if (mdec.expected_halfwords == 0 || !grow_input(mdec.expected_halfwords)) return_to_idle();
}

void store_halfword(uint16_t h) { mdec.input_buffer[mdec.input_count++] = h; }

void receive_word(uint32_t word) {
    if (awaiting_parameters()) {
        store_halfword(uint16_t(word));
        // The upper half is stored only while one is still expected. Counts set by begin_command
        // are even, so there both halves belong to the command.
        if (mdec.input_count < mdec.expected_halfwords) store_halfword(uint16_t(word >> 16));
        if (mdec.input_count >= mdec.expected_halfwords) execute_command();
        return;
    }
    // Unread output does not hold a word back here, unlike in mdec_dma_write_words.
    begin_command(word);
}

uint32_t read_output_word() {
    // Counts every read, including register reads and reads that find nothing.
    mdec.dma_out_words++;
    if (!output_pending()) {
        mdec.dma_read_underflows++;
        return 0;
    }
    // Each read takes four bytes or the last few: one word fewer.
    g_mdec_dma_out_words--;
    uint32_t left = mdec.output_size - mdec.output_pos;
    const uint8_t* p = mdec.output_buffer + mdec.output_pos;
    uint32_t word = 0;
    if (left >= 4) {
        word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        mdec.output_pos += 4;
    } else {
        // A short tail fills the low bytes and leaves the rest zero: two bytes left give a word
        // with its top 16 bits clear.
        for (uint32_t i = 0; i < left; ++i) word |= uint32_t(p[i]) << (8 * i);
        mdec.output_pos += left;
    }
    if (mdec.output_pos >= mdec.output_size) mdec.output_size = mdec.output_pos = 0;
    return word;
}

uint32_t status_word() {
    const bool pending = output_pending();
    const bool awaiting = awaiting_parameters();
    uint32_t s = 0;
    if (!pending) s |= 1u << 31;
    if (pending || (mdec.busy && !awaiting)) s |= 1u << 30;
    if (mdec.busy) s |= 1u << 29;
    if (mdec.enable_dma_in && !pending && (!mdec.busy || awaiting)) s |= 1u << 28;
    if (mdec.enable_dma_out && pending) s |= 1u << 27;
    // Command bits 28 to 25 reappear here as status bits 26 to 23, two places lower.
    s |= uint32_t(mdec.output_depth & 3) << 25;
    s |= uint32_t(mdec.output_signed & 1) << 24;
    s |= uint32_t(mdec.output_bit15 & 1) << 23;
    s |= uint32_t(mdec.current_block & 7) << 16;
    // The low half holds the parameter words still missing, less one: 64 half-words expected and
    // none received gives 31. With nothing awaited it reads 0xFFFF.
    if (awaiting)
        s |= ((mdec.expected_halfwords - mdec.input_count + 1) / 2 - 1) & 0xFFFF;
    else
        s |= 0xFFFF;
    return s;
}

// Control bit 31: everything but the buffers and the tables returns to its
// power-on value.
void soft_reset() {
    // The buffer pointers and capacities must be saved before the memset, or the allocations would
    // be lost. Unread output is dropped, since its size and position stay zero.
    MdecState keep = mdec;
    std::memset(&mdec, 0, sizeof mdec);
    mdec.input_buffer = keep.input_buffer;
    mdec.input_capacity = keep.input_capacity;
    mdec.output_buffer = keep.output_buffer;
    mdec.output_capacity = keep.output_capacity;
    std::memcpy(mdec.luma_quant, keep.luma_quant, 64);
    std::memcpy(mdec.chroma_quant, keep.chroma_quant, 64);
    std::memcpy(mdec.scale_table, keep.scale_table, sizeof mdec.scale_table);
    mdec.output_depth = 3;
    mdec.current_block = 4;
    note_output();
}

}  // namespace

int grow_input(uint32_t needed) {
    return grow(mdec.input_buffer, mdec.input_capacity, kInputStartHalfwords, needed);
}

int grow_output(uint32_t needed) {
    return grow(mdec.output_buffer, mdec.output_capacity, kOutputStartBytes, needed);
}

}  // namespace mdec_detail

using namespace mdec_detail;

uint32_t g_mdec_dma_out_words;

extern "C" void mdec_init(void) {
    // Freed before the memset clears the pointers. Afterwards both buffers are null with zero
    // capacity, so the next growth allocates afresh.
    std::free(mdec.input_buffer);
    std::free(mdec.output_buffer);
    std::memset(&mdec, 0, sizeof mdec);
    note_output();
    mdec_debug_clear();
    mdec.current_block = 4;
    std::memset(mdec.luma_quant, 1, 64);
    std::memset(mdec.chroma_quant, 1, 64);
    mdec_last_color_decode_cycle = kNeverDecoded;
    run_self_check(idct_fast, colour_macroblock_fast);
    // Set after the self-check, so nothing it may leave in these fields carries into the first
    // command.
    std::memset(mdec.scale_table, 0, sizeof mdec.scale_table);
    mdec.output_signed = 0;
    mdec.output_depth = 3;
}

extern "C" void mdec_write(uint32_t address, uint32_t value) {
    if ((address & 7) == 0) {
        receive_word(value);
        return;
    }
    // The reset comes first because it clears the enable bits, which are then set from the same
    // word: 0xE0000000 resets and leaves both directions enabled.
    if (value & 0x80000000u) soft_reset();
    mdec.enable_dma_in = uint8_t((value >> 30) & 1);
    mdec.enable_dma_out = uint8_t((value >> 29) & 1);
}

extern "C" uint32_t mdec_read(uint32_t address) {
    if ((address & 7) == 0) return read_output_word();
    mdec.last_status = status_word();
    return mdec.last_status;
}

extern "C" void mdec_dma_write_word(uint32_t word) { receive_word(word); }

extern "C" uint32_t mdec_dma_write_words(const uint32_t* source, uint32_t count) {
    if (!source) return 0;
    uint32_t taken = 0;
    // Stops as soon as a command leaves output waiting; the words not taken stay with the caller,
    // who learns from the return value where to resume.
    while (taken < count && !output_pending()) {
        if (!awaiting_parameters()) {
            begin_command(source[taken++]);
            continue;
        }
        // A run of parameter words straight into the input buffer.
        uint32_t want = mdec.expected_halfwords - mdec.input_count;
        uint32_t words = (want + 1) / 2;
        // Parameters may be split over calls. With 64 half-words wanted and 10 words left, 20
        // half-words are stored and the command stays open for the next call.
        if (words > count - taken) words = count - taken;
        uint16_t* dst = mdec.input_buffer + mdec.input_count;
        const uint32_t* src = source + taken;
        uint32_t halves = words * 2 > want ? want : words * 2;
        // Low half first, the same order as receive_word, so both routes fill the buffer alike.
        for (uint32_t i = 0; i < halves; ++i) dst[i] = uint16_t(src[i / 2] >> (16 * (i & 1)));
        mdec.input_count += halves;
        taken += words;
        if (mdec.input_count >= mdec.expected_halfwords) execute_command();
    }
    return taken;
}

extern "C" uint32_t mdec_dma_read_word(void) { return read_output_word(); }

extern "C" uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count) {
    if (!destination) return 0;
    uint32_t copied = 0;
    while (copied < count && output_pending()) destination[copied++] = read_output_word();
    return copied;
}

// Does not look at enable_dma_in; only the request bit in status_word does.
extern "C" int mdec_dma_write_ready(void) {
    return !output_pending() && (!mdec.busy || mdec.input_count < mdec.expected_halfwords);
}

extern "C" int mdec_dma_read_ready(void) { return output_pending(); }

extern "C" uint32_t mdec_dma_read_words_left(void) { return g_mdec_dma_out_words; }

extern "C" uint32_t mdec_dma_write_words_to_command_end(void) {
    if (!mdec_dma_write_ready()) return 0;
    if (!awaiting_parameters()) return 1;
    // With 64 half-words expected and 10 held, this gives 27 words.
    return (mdec.expected_halfwords - mdec.input_count + 1) / 2;
}

extern "C" uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

extern "C" int64_t mdec_color_age_cycles(void) {
    if (mdec_last_color_decode_cycle == kNeverDecoded) return -1;
    int64_t now = int64_t(psx_cycle_count);
    // A clock behind the recorded decode would give a negative age, so it is reported as no age at
    // all.
    if (now < mdec_last_color_decode_cycle) return -1;
    return now - mdec_last_color_decode_cycle;
}

extern "C" int mdec_recently_active(int n) {
    int64_t age = mdec_color_age_cycles();
    if (age < 0) return 0;
    // Widened to 64 bits because the product passes the int range from n = 6341. With n = 0 the
    // window is still 169,344 cycles.
    return age <= int64_t(n) * 338688 + 169344;
}

extern "C" void mdec_debug_dma_in_start(uint32_t) {}
extern "C" void mdec_debug_dma_out_start(uint32_t) {}
extern "C" void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
// Input words are added in one sum when a transfer ends, while output words are counted one by one
// in read_output_word, so the out hooks have nothing to add.
extern "C" void mdec_debug_dma_in_end(uint32_t, uint32_t words) { mdec.dma_in_words += words; }
