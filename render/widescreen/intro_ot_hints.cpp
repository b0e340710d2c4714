// Intro ordering-table hints: five remembered guest addresses, kept for the
// life of the process (a later accepted address replaces an earlier one).
#include "render/widescreen/intro_ot_hints.h"

#include <initializer_list>

namespace {

struct WqIntroOt {
    uint32_t s_wood_batch_ot, s_wood_batch_ot_code, s_wood_batch_ot_glow, s_wood_batch_ot_box,
        s_sibling_ot_hint;
};

WqIntroOt s_intro;

// The offset from 0x800F0000, modulo 2^32.
uint32_t offset_of(uint32_t addr) { return addr + 0x7FF10000u; }
bool accepted(uint32_t addr) { return offset_of(addr) <= 0x7FFFu && (addr & 3u) == 0; }

}  // namespace

extern "C" {

uint32_t psx_wq_note_wood_batch_ot(uint32_t addr) {
    if (accepted(addr)) s_intro.s_wood_batch_ot = addr;
    return offset_of(addr);
}

uint32_t psx_wq_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag) {
    if (accepted(addr)) {
        s_intro.s_wood_batch_ot = addr;
        if (tag == WQ_BATCH_TAG_CODE) s_intro.s_wood_batch_ot_code = addr;
        if (tag == WQ_BATCH_TAG_GLOW) s_intro.s_wood_batch_ot_glow = addr;
        if (tag == WQ_BATCH_TAG_BOX) s_intro.s_wood_batch_ot_box = addr;
    }
    return offset_of(addr);
}

uint32_t psx_wq_wood_batch_ot(void) {
    for (uint32_t a :
         {s_intro.s_wood_batch_ot_code, s_intro.s_wood_batch_ot_glow, s_intro.s_wood_batch_ot_box})
        if (a != 0) return a;
    return s_intro.s_wood_batch_ot;
}

uint32_t psx_wq_note_sibling_ot_hint(uint32_t addr) {
    if (accepted(addr)) s_intro.s_sibling_ot_hint = addr;
    return offset_of(addr);
}

uint32_t psx_wq_sibling_ot_hint(void) { return s_intro.s_sibling_ot_hint; }

}  // extern "C"
