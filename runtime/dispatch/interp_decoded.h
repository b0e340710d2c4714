/* Instructions decoded once: per 4 KiB page of RAM, one record per word with
 * the routine that runs the instruction and the registers its cycle step
 * clears. A record is used only while the word it was made from is the word
 * fetched, so code rewritten by a store, a DMA transfer or a state restore
 * is decoded again the first time it runs. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_DECODED_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_DECODED_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"

namespace interp {

/* Runs one instruction's own effect; results as exec_one_fetched. */
using Handler = int (*)(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);

struct Decoded {
    Handler run;
    uint32_t word;
    uint8_t clears[3];    // registers (never r0) whose credit the cycle step clears; past
                          // clear_count the first one again
    uint8_t clear_count;  // how many of them
};

constexpr uint32_t kDecodedPageWords = 1024;
constexpr uint32_t kDecodedPages = 2048;  // 8 MiB of RAM, the largest mask
extern Decoded* g_decoded_pages[kDecodedPages];

/* The routine that runs the word's own effect after its cycle step. */
Handler handler_of(uint32_t word);

/* Decodes the word into the record of its address (allocating the page). */
const Decoded& decode_word(uint32_t offset, uint32_t word);

/* The records of pc's page, made (all for the zero word) when there were
 * none yet. */
const Decoded* make_decoded_page(uint32_t pc);
inline const Decoded* decoded_page(uint32_t pc) {
    const Decoded* page =
        g_decoded_pages[((pc & 0x1FFFFFFCu & g_psx_ram_mask) >> 12) & (kDecodedPages - 1)];
    return __builtin_expect(page != nullptr, 1) ? page : make_decoded_page(pc);
}

/* The record for the word fetched at pc. Only the word matters, so the RAM
 * mirrors and a word handed in by a replay share one record safely. */
__attribute__((always_inline)) inline const Decoded& decoded_at(uint32_t pc, uint32_t word) {
    const uint32_t offset = pc & 0x1FFFFFFCu & g_psx_ram_mask;
    Decoded* page = g_decoded_pages[(offset >> 12) & (kDecodedPages - 1)];
    if (__builtin_expect(page != nullptr, 1)) {
        const Decoded& e = page[(offset >> 2) & (kDecodedPageWords - 1)];
        if (__builtin_expect(e.word == word, 1)) return e;
    }
    return decode_word(offset, word);
}

}  // namespace interp

#endif
