// Direct calls under the BIOS loop: the loop's game fallback hands clean
// game text the loop's kind of token, and a routine holding it enters the
// next routine itself where the loop and the dirty-RAM dispatch would do
// nothing but that (see game_dispatch.h).
#include "runtime/core/cpu_state.h"
#include "runtime/core/interp_resume.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_dispatch_image.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/lockstep.h"
#include "runtime/core/code_watch.h"

namespace {

// The BIOS loop whose game fallback hands its kind of token (see
// game_dispatch.h): the first image found fit, and its shell window.
const BiosDispatchImage* s_token_image;
const BiosDispatchImage* s_refused_image;
uint32_t s_token_shell_base, s_token_shell_size;

// The first look at an image, out of line: every later one is a compare.
[[gnu::noinline, gnu::cold]] bool first_look(const BiosDispatchImage* img) {
    if (img == nullptr || img == s_refused_image || s_token_image != nullptr) return false;
    for (uint32_t i = 0; i < img->count; ++i) {
        if (psx_game_address_in_text(img->table[i].key)) {
            s_refused_image = img;
            return false;
        }
    }
    s_token_image = img;
    s_token_shell_base = img->shell_ram_base;
    s_token_shell_size = img->shell_size;
    return true;
}

// Whether the loop over `img` hands the token: its table knows no address
// from the kernel area's end to the end of the game's text, so an address
// of that text reaches the fallback unless the loop's head takes it first.
// One image at a time.
bool loop_hands_token(const BiosDispatchImage* img) {
    if (img == s_token_image) return img != nullptr;
    return first_look(img);
}

// Addresses last found clean, direct-mapped, with the code stamp they were
// found under: every change of a dirty page, of the rules' bounds or of the
// RAM size moves the stamp, so while it stands still the answer holds.
struct CleanAnswer {
    uint32_t phys;
    uint64_t stamp;  // 0: none kept (the stamp never reads 0)
};
constexpr uint32_t kCleanSlots = 64;
CleanAnswer s_clean[kCleanSlots];

inline bool dirty_now(uint32_t phys) {
    CleanAnswer& a = s_clean[(phys >> 2) & (kCleanSlots - 1)];
    if (a.stamp == g_code_watch_stamp && a.phys == phys) return false;
    if (dirty_ram_is_dirty(phys)) return true;
    a = {phys, g_code_watch_stamp};
    return false;
}

// The entry once every test has passed: nothing since moved what the
// record's test read, so the short record is the one. In line: the BIOS
// loop's game turn makes it on every direct entry.
[[gnu::always_inline]] inline int direct_enter_bios_made(CPUState* ctx, uint32_t address) {
    fntrace_record_short(ctx, address);
    ctx->pc = 0;
    psx_game_entry_check(ctx, address);
    ctx->pc = 0;
    return 1;
}

// Every test, in full, for when one of the rarely set switches is on.
__attribute__((noinline, cold)) int direct_enter_bios_tested(CPUState* ctx, uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys < 0x10000u || g_psx_call_bail != 0 || g_psx_mod_guest_functions != 0 ||
        (g_psx_bios_hle_hook != nullptr && psx_bios_hle_wants(phys)) ||
        phys - s_token_shell_base < s_token_shell_size ||
        (g_dirty_ram.s_span_hi != 0 && phys >= g_dirty_ram.s_span_lo &&
         phys < g_dirty_ram.s_span_hi) ||
        phys == PSX_SITE_A954_PHYS || phys == PSX_SITE_46264_PHYS ||
        g_dirty_ram.g_dirty_ram_insns_run - g_dirty_ram.s_last_dirty_irq_pump_insns >=
            DIRTY_RAM_PUMP_GAP ||
        !ls_func_quiet() || !fntrace_record_is_short(ctx, address) || dirty_ram_is_dirty(phys))
        return 0;
    return direct_enter_bios_made(ctx, address);
}

}  // namespace

extern "C" {

int dirty_ram_dispatch_bios_loop(const BiosDispatchImage* img, CPUState* ctx, uint32_t pc,
                                 uint32_t stop) {
    return loop_hands_token(img) ? dirty_ram_dispatch_token(ctx, pc, stop)
                                 : dirty_ram_dispatch(ctx, pc, stop);
}

// Between the routine that left with ctx->pc == address and the one there,
// the BIOS loop and this dispatch do, in this order: the lockstep exit and
// the pump when due (finish), the escape check, the bail and the stop tests
// (the loop's tail), the record, the mod function, the HLE hook, the call
// vectors, the shell window and the dirty question, the table (its head),
// the recursion guard, the site notes, the span, the code check and the
// lockstep entry (dispatch), then the routine's entry check. The escape,
// the stop, the code check and the VSync query are the caller's tests;
// the table and the vectors were ruled out with the token; the guard sees
// the same depth; the kernel area, with the sentinel, is left to the loop.
// Every other one that could act is tested here before
// anything is done, and the two left, the record and the entry check, are
// made as the loop makes them.
int psx_game_direct_enter_bios(CPUState* ctx, uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    // The switches off for whole runs are read as one word; any of them on
    // takes every test. Else the address is above the kernel area, where
    // the HLE hook wants only the shell's offer, and the record's own test
    // is left with the stack and the flattened-bail count.
    const uint32_t rare = g_psx_call_bail | static_cast<uint32_t>(g_psx_mod_guest_functions) |
                          g_dirty_ram.s_span_hi |
                          __atomic_load_n(&g_fntrace_wanted, __ATOMIC_RELAXED) |
                          static_cast<uint32_t>(g_parity_trace_armed) | g_ls_func_busy;
    if (__builtin_expect(rare != 0, 0)) return direct_enter_bios_tested(ctx, address);
    if (phys < 0x10000u || (g_psx_bios_hle_hook != nullptr && phys == g_psx_bios_hle_shell_offer) ||
        phys - s_token_shell_base < s_token_shell_size || phys == PSX_SITE_A954_PHYS ||
        phys == PSX_SITE_46264_PHYS ||
        g_dirty_ram.g_dirty_ram_insns_run - g_dirty_ram.s_last_dirty_irq_pump_insns >=
            DIRTY_RAM_PUMP_GAP ||
        g_psx_bail_flattened != g_fntrace_last_flat ||
        ((ctx->gpr[29] ^ g_fntrace_prev_sp) & 0xFFFF0000u) != 0 || dirty_now(phys))
        return 0;
    return direct_enter_bios_made(ctx, address);
}

}  // extern "C"
