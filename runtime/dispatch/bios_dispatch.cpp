// The BIOS dispatcher loop, shared by every BIOS image's dispatch file.
#include "runtime/dispatch/bios_dispatch.h"

#include "diagnostics/debug_globals.h"
#include "generated/psx_runtime.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/icache.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/fntrace.h"

extern "C" {

uint64_t g_dispatch_static_hits;

// The game dispatcher's text window question.
int psx_game_address_in_text(uint32_t address);

}  // extern "C"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kScratchLo = 0x1F800000u, kScratchHi = 0x1F800400u;

bool in_shell_window(const BiosDispatchImage* img, uint32_t phys) {
    return phys - img->shell_ram_base < img->shell_size;
}

bool in_scratchpad(uint32_t address) {
    const uint32_t phys = address & kPhysMask;
    return phys >= kScratchLo && phys < kScratchHi;
}

uint32_t shell_rom_start(const BiosDispatchImage* img) {
    return PSX_BIOS_ROM_PHYS + img->shell_rom_off;
}

// An A0/B0/C0 stub in one of its two known forms: charge the instructions it
// would take and continue at its target with t0 set. False for anything else.
bool take_call_vector(CPUState* ctx, uint32_t pc, uint32_t phys) {
    uint32_t w[4];
    for (uint32_t k = 0; k < 4; k++) w[k] = ctx->read32(phys + 4 * k);
    uint32_t target;
    if ((w[0] & 0xFFFF0000u) == 0x3C080000u && (w[1] & 0xFFFF0000u) == 0x25080000u &&
        w[2] == 0x01000008u && w[3] == 0) {
        // lui t0,hi; addiu t0,t0,lo; jr t0; nop
        static const uint32_t masks[4] = {0x100u, 0x100u, 0x101u, 0x1u};
        for (uint32_t k = 0; k < 4; k++) {
            psx_icache_fetch(ctx, pc + 4 * k);
            psx_cyc_step(ctx, masks[k]);
        }
        target = (w[0] << 16) + uint32_t(int32_t(int16_t(w[1] & 0xFFFFu)));
    } else if ((w[0] & 0xFFFF0000u) == 0x24080000u && w[1] == 0x01000008u && w[2] == 0 &&
               w[3] == 0) {
        // addiu t0,zero,imm; jr t0; nop; nop
        static const uint32_t masks[3] = {0x100u, 0x100u, 0x0u};
        for (uint32_t k = 0; k < 3; k++) {
            psx_icache_fetch(ctx, pc + 4 * k);
            psx_cyc_step(ctx, masks[k]);
        }
        target = uint32_t(int32_t(int16_t(w[0] & 0xFFFFu)));
    } else {
        return false;
    }
    // The kernel makes every character it prints a putchar call, A(3Ch) or
    // B(3Dh): the guest TTY is taken from those calls.
    const uint32_t fn = ctx->gpr[9];
    if ((phys == 0xA0u && fn == 0x3Cu) || (phys == 0xB0u && fn == 0x3Du))
        psx_guest_tty_putchar(int(ctx->gpr[4] & 0xFFu));
    ctx->gpr[8] = target;
    ctx->pc = target;
    return true;
}

// Game code in RAM goes to the dirty-RAM dispatcher before any table lookup.
bool dispatch_game_ram(const BiosDispatchImage* img, CPUState* ctx, uint32_t pc, uint32_t phys,
                       uint32_t stop) {
    const bool shell = in_shell_window(img, phys);
    bool ask;
    if (shell && fntrace_is_game_started()) {
        dirty_ram_text_native_ok(phys);  // for its bookkeeping
        ask = true;
    } else if (shell && dirty_ram_text_native_ok(phys) == 1) {
        ask = true;  // the game's own text already lies there
    } else {
        ask = psx_game_address_in_text(pc) && dirty_ram_is_dirty(phys);
    }
    return ask && dirty_ram_dispatch(ctx, pc, stop) != 0;
}

// The guest address a routine of this key is translated for.
uint32_t canonical_address(const BiosDispatchImage* img, uint32_t key) {
    if (key >= PSX_BIOS_ROM_PHYS) {
        const uint32_t shell = shell_rom_start(img);
        if (key - shell < img->shell_size) return 0x80000000u + img->shell_ram_base + (key - shell);
        return key | 0xA0000000u;
    }
    return key;
}

// Runs the routine for pc from the table; false when there is none to run.
bool run_from_table(const BiosDispatchImage* img, CPUState* ctx, uint32_t pc, uint32_t key) {
    const BiosDispatchEntry* e = psx_bios_dispatch_find(img->table, img->count, key);
    if (e == nullptr) return false;
    if (key >= img->kernel_ram_lo && key < img->kernel_ram_hi &&
        psx_kernel_bless_dispatchable(key) != 1)
        return false;
    g_debug_current_func_addr = key;
    debug_server_trace_dispatch(key);
    const uint32_t canonical = canonical_address(img, key);
    if ((pc ^ canonical) & 0xE0000000u)
        psx_segment_miss_record_kind(pc, canonical, ctx->gpr[31], ctx->gpr[29],
                                     uint32_t(s_frame_count), 1);
    e->routine(ctx);
    g_dispatch_static_hits++;
    return true;
}

}  // namespace

extern "C" {

const BiosDispatchEntry* psx_bios_dispatch_find(const BiosDispatchEntry* table, uint32_t count,
                                                uint32_t key) {
    // Signed bounds: hi starts at -1 for an empty table and mid - 1 may go
    // below 0; both end the search instead of reading outside the table.
    int64_t lo = 0, hi = int64_t(count) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const uint32_t k = table[mid].key;
        if (k == key) return &table[mid];
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

uint32_t psx_bios_dispatch_key(const BiosDispatchImage* img, uint32_t pc) {
    const uint32_t phys = pc & kPhysMask;
    if ((pc & 0x1F800000u) == 0) {
        const uint32_t key = phys & g_psx_ram_mask;
        if (in_shell_window(img, key)) return shell_rom_start(img) + (key - img->shell_ram_base);
        return key;
    }
    const uint32_t kernel_rom = PSX_BIOS_ROM_PHYS + img->kernel_rom_off;
    if (phys - kernel_rom < img->kernel_ram_hi - img->kernel_ram_lo)
        return img->kernel_ram_lo + (phys - kernel_rom);
    return phys;
}

void psx_dispatch_impl(const BiosDispatchImage* img, CPUState* ctx, uint32_t pc, uint32_t stop) {
    const int32_t d0 = g_psx_dispatch_depth;
    g_psx_dispatch_depth++;
    const uint32_t sp0 = ctx->gpr[29];
    for (;;) {
        fntrace_record(ctx, pc);
        ctx->pc = 0;
        const uint32_t phys = pc & kPhysMask;

        bool noted = false;  // handled by a mod function or the HLE hook
        if (g_psx_mod_guest_functions != 0 && psx_mod_dispatch_guest_function(ctx, pc) != 0) {
            noted = true;
        } else if (g_psx_bios_hle_hook != nullptr && g_psx_bios_hle_hook(ctx, phys) != 0) {
            ctx->pc = ctx->gpr[31];
            noted = true;
        }
        if (noted) {
            if (in_shell_window(img, phys) && psx_game_address_in_text(pc))
                dirty_ram_text_native_ok(phys);
        } else if (((pc & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u) &&
                   take_call_vector(ctx, pc, phys)) {
        } else if (dispatch_game_ram(img, ctx, pc, phys, stop)) {
        } else {
            const uint32_t key = psx_bios_dispatch_key(img, pc);
            if (!run_from_table(img, ctx, pc, key) && dirty_ram_dispatch(ctx, pc, stop) == 0)
                psx_unknown_dispatch(ctx, pc, key);
        }

        // Tail.
        psx_rfe_escape_check(ctx);
        if (g_psx_call_bail) {
            if (stop != 0 && ctx->pc == stop && ctx->gpr[29] == sp0) {
                g_psx_call_bail = 0;
                g_psx_bail_resolved++;
                break;
            }
            if (d0 != 0) {
                g_psx_dispatch_depth--;
                return;
            }
            g_psx_call_bail = 0;
            g_psx_bail_flattened++;
            pc = ctx->pc;
            continue;
        }
        if (ctx->pc != 0) {
            pc = ctx->pc;
            if (stop == 0 || pc != stop) continue;
            const uint32_t sp = ctx->gpr[29];
            if (sp == sp0 || (in_scratchpad(sp0) != in_scratchpad(sp) && ctx->gpr[31] == stop))
                break;
            continue;
        }
        if (stop == 0) {
            g_psx_dispatch_depth--;
            if (d0 == 0) psx_check_interrupts(ctx);
            return;
        }
        if (ctx->gpr[29] == sp0 && ctx->gpr[31] == stop) break;
        // Returned to nowhere while a return address is awaited: unwind to
        // the outermost loop, which goes on at ra.
        g_psx_call_bail = 1;
        ctx->pc = ctx->gpr[31];
        g_psx_bail_first++;
        if (d0 != 0) {
            g_psx_dispatch_depth--;
            return;
        }
        g_psx_call_bail = 0;
        g_psx_bail_flattened++;
        pc = ctx->pc;
    }

    // The awaited return address was reached.
    g_psx_dispatch_depth--;
    ctx->pc = 0;
    if (d0 != 0) return;
    psx_check_interrupts_at(ctx, stop);
    if (ctx->pc == stop) ctx->pc = 0;
}

}  // extern "C"
