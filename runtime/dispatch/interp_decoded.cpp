// Decoding: one routine per primary opcode and per SPECIAL function, each the
// executor with its opcode fixed so that the compiler keeps only that case,
// and the page table of decoded words.
#include "runtime/dispatch/interp_decoded.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "runtime/dispatch/interp_exec_inline.h"

namespace interp {

Decoded* g_decoded_pages[kDecodedPages];

namespace {

// The word's own fields with the opcode (or function) bits as a constant the
// compiler can see, so exec_op and exec_special fold to one case.
template <uint32_t kOp>
[[gnu::noinline]] int run_primary_ws(CPUState* ctx, uint32_t pc, uint32_t insn,
                                     uint32_t* next_out) {
    return exec_op(ctx, pc, (insn & 0x03FFFFFFu) | (kOp << 26), next_out);
}
// The ALU instructions whose only calls are widescreen hooks: with no site
// live they take a copy the compiler builds knowing that, which then needs
// no registers saved.
constexpr bool alu_primary(uint32_t op) { return op >= 8 && op <= 15; }
constexpr bool alu_special(uint32_t fn) {
    return fn <= 7 || (fn >= 32 && fn <= 39) || fn == 42 || fn == 43;
}

template <uint32_t kOp>
int run_primary(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    if (alu_primary(kOp) && __builtin_expect(g_ws_sites_live != 0, 0))
        return run_primary_ws<kOp>(ctx, pc, insn, next_out);
    return exec_op(ctx, pc, (insn & 0x03FFFFFFu) | (kOp << 26), next_out);
}
// Loads take their timed load in line as well: the call, not the load, was
// most of what a RAM load cost here.
template <uint32_t kOp>
[[gnu::flatten]] int run_load(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    return exec_op(ctx, pc, (insn & 0x03FFFFFFu) | (kOp << 26), next_out);
}
template <uint32_t kFn>
[[gnu::noinline]] int run_special_ws(CPUState* ctx, uint32_t pc, uint32_t insn,
                                     uint32_t* next_out) {
    return exec_special(ctx, pc, (insn & 0x03FFFFC0u) | kFn, next_out);
}
template <uint32_t kFn>
int run_special(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    if (alu_special(kFn) && __builtin_expect(g_ws_sites_live != 0, 0))
        return run_special_ws<kFn>(ctx, pc, insn, next_out);
    return exec_special(ctx, pc, (insn & 0x03FFFFC0u) | kFn, next_out);
}

template <size_t... kI>
constexpr auto primary_table(std::index_sequence<kI...>) {
    return std::array<Handler, sizeof...(kI)>{
        (kI >= 32 && kI <= 38 ? &run_load<uint32_t(kI)> : &run_primary<uint32_t(kI)>)...};
}
template <size_t... kI>
constexpr auto special_table(std::index_sequence<kI...>) {
    return std::array<Handler, sizeof...(kI)>{&run_special<uint32_t(kI)>...};
}
constexpr auto kPrimary = primary_table(std::make_index_sequence<64>());
constexpr auto kSpecial = special_table(std::make_index_sequence<64>());

Decoded decode(uint32_t word) {
    const uint32_t op = op_of(word);
    Decoded d{op == 0 ? kSpecial[fn_of(word)] : kPrimary[op], word, {0, 0, 0}, 0};
    for (uint32_t mask = step_mask(word) & ~1u; mask != 0; mask &= mask - 1)
        d.clears[d.clear_count++] = uint8_t(__builtin_ctz(mask));
    for (uint32_t i = d.clear_count; i < 3 && d.clear_count != 0; i++) d.clears[i] = d.clears[0];
    return d;
}

// A new page holds the record of word 0 everywhere, so the lookup needs no
// separate test for a record never made.
Decoded* make_page(Decoded*& page) {
    page = static_cast<Decoded*>(std::malloc(kDecodedPageWords * sizeof(Decoded)));
    if (page == nullptr) return nullptr;
    const Decoded zero = decode(0);
    for (uint32_t i = 0; i < kDecodedPageWords; i++) page[i] = zero;
    return page;
}

}  // namespace

Handler handler_of(uint32_t word) {
    return op_of(word) == 0 ? kSpecial[fn_of(word)] : kPrimary[op_of(word)];
}

const Decoded* make_decoded_page(uint32_t pc) {
    const uint32_t offset = pc & 0x1FFFFFFCu & g_psx_ram_mask;
    Decoded*& page = g_decoded_pages[(offset >> 12) & (kDecodedPages - 1)];
    if (page != nullptr || make_page(page) != nullptr) return page;
    // Without memory, records of the zero word nobody writes: every other
    // word then misses and takes the spare record.
    static Decoded* zeros = [] {
        static Decoded z[kDecodedPageWords];
        for (Decoded& d : z) d = decode(0);
        return z;
    }();
    return zeros;
}

const Decoded& decode_word(uint32_t offset, uint32_t word) {
    Decoded*& page = g_decoded_pages[(offset >> 12) & (kDecodedPages - 1)];
    if (page == nullptr && make_page(page) == nullptr) {
        static Decoded spare;
        spare = decode(word);
        return spare;
    }
    Decoded& e = page[(offset >> 2) & (kDecodedPageWords - 1)];
    e = decode(word);
    return e;
}

}  // namespace interp
