/* The BIOS dispatcher loop over one image's descriptor. Every compiled-in
 * image's dispatch goes through runtime/dispatch/bios_dispatch.cpp, which
 * includes this once; a BIOS module's generated code includes it too, after
 * naming the runtime's functions and globals through its two tables. Plain
 * C, all static: include it once per program or module.
 *
 * BIOS_LOOP_TTY(c), when defined, takes each character a putchar call
 * through a vector prints; BIOS_LOOP_MOD_FUNCTION(ctx, pc), when defined,
 * offers every address to the mod runtime's guest functions first;
 * BIOS_LOOP_RECORD(ctx, pc), when defined, stands for fntrace_record;
 * BIOS_LOOP_HLE_OFFERED(phys), when defined, says which addresses the HLE
 * hook is offered (every one otherwise); BIOS_LOOP_ESCAPE_CHECK(ctx), when
 * defined, stands for psx_rfe_escape_check; BIOS_LOOP_STUB_FORM(ctx, phys, w),
 * when defined, stands for psx_bios_vector_form; BIOS_LOOP_SEGMENT_MISS, when
 * defined, stands for psx_segment_miss_record_kind; BIOS_LOOP_STUB_QUICK(ctx,
 * pc, masks, n), when defined, may take the stub's n fetches and steps in a
 * shorter way with the same effects, answering true when it did;
 * BIOS_LOOP_BAIL_FIRST and BIOS_LOOP_BAIL_RESOLVED, when defined, stand for
 * the dirty-RAM dispatch's two bail counters; BIOS_LOOP_ROAD_GEN(), when
 * defined, is a word that moves whenever the dirty question or a kernel
 * bless answer could change, and BIOS_LOOP_BLESS_HIT() counts a kept bless
 * answer reused: with both, an address that went the table's way under the
 * same word goes that way again without the questions (see
 * BIOS_LOOP_ROAD_KEPT). */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_DISPATCH_LOOP_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_DISPATCH_LOOP_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/bios_dispatch_image.h"

#define BIOS_LOOP_PHYS_MASK 0x1FFFFFFFu

/* BIOS_LOOP_GAME_FALLBACK(img, ctx, pc, stop), when defined, stands for the
 * dirty-RAM dispatch of an address the table does not know. */
#ifndef BIOS_LOOP_GAME_FALLBACK
#define BIOS_LOOP_GAME_FALLBACK(img, ctx, pc, stop) dirty_ram_dispatch((ctx), (pc), (stop))
#endif

#ifndef BIOS_LOOP_BAIL_FIRST
#define BIOS_LOOP_BAIL_FIRST g_dirty_ram.g_psx_bail_first
#endif
#ifndef BIOS_LOOP_BAIL_RESOLVED
#define BIOS_LOOP_BAIL_RESOLVED g_dirty_ram.g_psx_bail_resolved
#endif

#ifndef BIOS_LOOP_RECORD
#define BIOS_LOOP_RECORD(ctx, pc) fntrace_record((ctx), (pc))
#endif
#ifndef BIOS_LOOP_HLE_OFFERED
#define BIOS_LOOP_HLE_OFFERED(phys) 1
#endif
#ifndef BIOS_LOOP_ESCAPE_CHECK
#define BIOS_LOOP_ESCAPE_CHECK(ctx) psx_rfe_escape_check(ctx)
#endif
#ifndef BIOS_LOOP_SEGMENT_MISS
#define BIOS_LOOP_SEGMENT_MISS psx_segment_miss_record_kind
#endif
#ifndef BIOS_LOOP_STUB_QUICK
#define BIOS_LOOP_STUB_QUICK(ctx, pc, masks, n) 0
#endif
#ifndef BIOS_LOOP_STUB_FORM
#define BIOS_LOOP_STUB_FORM(ctx, phys, w) psx_bios_vector_form((ctx), (phys), (w))
#endif

static int bios_loop_in_shell_window(const BiosDispatchImage* img, uint32_t phys) {
    return phys - img->shell_ram_base < img->shell_size;
}

static int bios_loop_in_scratchpad(uint32_t address) {
    const uint32_t phys = address & BIOS_LOOP_PHYS_MASK;
    return phys >= 0x1F800000u && phys < 0x1F800400u;
}

static uint32_t bios_loop_shell_rom_start(const BiosDispatchImage* img) {
    return PSX_BIOS_ROM_PHYS + img->shell_rom_off;
}

/* An A0/B0/C0 stub in one of its two known forms: charge the instructions it
 * would take and continue at its target with t0 set. False for anything
 * else. */
static int bios_loop_take_call_vector(CPUState* ctx, uint32_t pc, uint32_t phys) {
    static const uint32_t masks1[4] = {0x100u, 0x100u, 0x101u, 0x1u};
    static const uint32_t masks2[3] = {0x100u, 0x100u, 0x0u};
    uint32_t w[4], target, k;
    const int form = BIOS_LOOP_STUB_FORM(ctx, phys, w);
    if (form == 1) {
        if (!BIOS_LOOP_STUB_QUICK(ctx, pc, masks1, 4u))
            for (k = 0; k < 4; k++) {
                psx_rt_icache_fetch(ctx, pc + 4 * k);
                psx_cyc_step(ctx, masks1[k]);
            }
        target = (w[0] << 16) + (uint32_t)(int32_t)(int16_t)(w[1] & 0xFFFFu);
    } else if (form == 2) {
        if (!BIOS_LOOP_STUB_QUICK(ctx, pc, masks2, 3u))
            for (k = 0; k < 3; k++) {
                psx_rt_icache_fetch(ctx, pc + 4 * k);
                psx_cyc_step(ctx, masks2[k]);
            }
        target = (uint32_t)(int32_t)(int16_t)(w[0] & 0xFFFFu);
    } else {
        return 0;
    }
#ifdef BIOS_LOOP_TTY
    {
        const int c = psx_bios_vector_putchar(ctx, phys);
        if (c >= 0) BIOS_LOOP_TTY(c);
    }
#endif
    ctx->gpr[8] = target;
    ctx->pc = target;
    return 1;
}

/* Game code in RAM goes to the dirty-RAM dispatcher before any table lookup:
 * 1 when it ran, 0 when nothing was asked of it, -1 when it was asked and
 * did not run. */
static int bios_loop_dispatch_game_ram(const BiosDispatchImage* img, CPUState* ctx, uint32_t pc,
                                       uint32_t phys, uint32_t stop) {
    const int shell = bios_loop_in_shell_window(img, phys);
    int ask;
    if (shell && fntrace_is_game_started()) {
        dirty_ram_text_native_ok(phys); /* for its bookkeeping */
        ask = 1;
    } else if (shell && dirty_ram_text_native_ok(phys) == 1) {
        ask = 1; /* the game's own text already lies there */
    } else {
        /* Below 0x10000 lies no game text: the kernel's own calls ask nothing. */
        ask = (phys & 0x1FFF0000u) != 0 && psx_game_address_in_text(pc) && dirty_ram_is_dirty(phys);
    }
    if (!ask) return 0;
    return dirty_ram_dispatch(ctx, pc, stop) != 0 ? 1 : -1;
}

/* The guest address a routine of this key is translated for. */
static uint32_t bios_loop_canonical_address(const BiosDispatchImage* img, uint32_t key) {
    if (key >= PSX_BIOS_ROM_PHYS) {
        const uint32_t shell = bios_loop_shell_rom_start(img);
        if (key - shell < img->shell_size) return 0x80000000u + img->shell_ram_base + (key - shell);
        return key | 0xA0000000u;
    }
    return key;
}

/* The record for a key, or null. Signed bounds: hi starts at -1 for an empty
 * table and mid - 1 may go below 0; both end the search instead of reading
 * outside the table. */
static const BiosDispatchEntry* bios_loop_find(const BiosDispatchEntry* table, uint32_t count,
                                               uint32_t key) {
    int64_t lo = 0, hi = (int64_t)count - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const uint32_t k = table[mid].key;
        if (k == key) return &table[mid];
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

/* The key a guest address is looked up by: the kernel's ROM image maps to
 * its RAM copy, the shell's RAM window to its ROM image. */
static uint32_t bios_loop_key(const BiosDispatchImage* img, uint32_t pc) {
    const uint32_t phys = pc & BIOS_LOOP_PHYS_MASK;
    uint32_t kernel_rom;
    if ((pc & 0x1F800000u) == 0) {
        const uint32_t key = phys & g_psx_ram_mask;
        if (bios_loop_in_shell_window(img, key))
            return bios_loop_shell_rom_start(img) + (key - img->shell_ram_base);
        return key;
    }
    kernel_rom = PSX_BIOS_ROM_PHYS + img->kernel_rom_off;
    if (phys - kernel_rom < img->kernel_ram_hi - img->kernel_ram_lo)
        return img->kernel_ram_lo + (phys - kernel_rom);
    return phys;
}

/* What the table part of the loop knows of an address, all of it fixed by
 * the address and the image: its key, the record (null: not in the table),
 * whether the kernel check applies and whether running it is a segment
 * miss. Dispatch asks about the same few addresses over and over: the
 * answers, direct-mapped by address, for the image they came from. An
 * image's table is constant for the life of the program or module that
 * includes this. */
#define BIOS_LOOP_ROUTE_SLOTS 1024u
typedef struct BiosLoopRoute {
    const BiosDispatchImage* img; /* null: slot empty */
    const BiosDispatchEntry* entry;
    uint32_t pc;
    uint32_t key;
    uint32_t canonical;
    uint8_t kernel; /* key inside the kernel copy: run only while blessed */
    uint8_t miss;   /* pc and the routine lie in different segments */
    /* BIOS_LOOP_ROAD_GEN() when the questions before the table last found
     * nothing to do and the table's answer held (0: none kept). */
    uint64_t road;
} BiosLoopRoute;
static BiosLoopRoute bios_loop_routes[BIOS_LOOP_ROUTE_SLOTS];

static BiosLoopRoute* bios_loop_route_slot(uint32_t pc) {
    return &bios_loop_routes[(pc >> 2) & (BIOS_LOOP_ROUTE_SLOTS - 1u)];
}

static BiosLoopRoute* bios_loop_route(const BiosDispatchImage* img, uint32_t pc) {
    BiosLoopRoute* r = bios_loop_route_slot(pc);
    if (r->img != img || r->pc != pc || img == 0) {
        const uint32_t key = bios_loop_key(img, pc);
        r->img = img;
        r->pc = pc;
        r->key = key;
        r->entry = bios_loop_find(img->table, img->count, key);
        r->canonical = bios_loop_canonical_address(img, key);
        r->kernel = key >= img->kernel_ram_lo && key < img->kernel_ram_hi;
        r->miss = ((pc ^ r->canonical) & 0xE0000000u) != 0;
        r->road = 0;
    }
    return r;
}

#ifdef BIOS_LOOP_ROAD_GEN
/* Keeps the road of a route whose questions were all answered under the
 * current word: only where the dirty question asked nothing else (outside
 * the shell window, where it notes and asks about the game's start). */
static void bios_loop_keep_road(const BiosDispatchImage* img, BiosLoopRoute* r, uint32_t phys) {
    if (!bios_loop_in_shell_window(img, phys)) r->road = BIOS_LOOP_ROAD_GEN();
}
#define BIOS_LOOP_KEEP_ROAD(img, r, phys) bios_loop_keep_road((img), (r), (phys))
/* The road still holds: the dirty question would find nothing to do again
 * and the kernel's answer stands, so the table's way is taken at once. */
#define BIOS_LOOP_ROAD_KEPT(r) ((r)->road == BIOS_LOOP_ROAD_GEN())
#else
#define BIOS_LOOP_KEEP_ROAD(img, r, phys) ((void)0)
#define BIOS_LOOP_ROAD_KEPT(r) 0
#define BIOS_LOOP_BLESS_HIT() ((void)0)
#endif

/* Runs the routine found for pc, with the records the table's way makes. */
#ifdef __GNUC__
__attribute__((always_inline))
#endif
static inline void
bios_loop_run_routine(CPUState* ctx, uint32_t pc, const BiosDispatchEntry* e, uint32_t key,
                      uint32_t canonical, uint32_t miss) {
    g_debug_current_func_addr = key;
    debug_server_trace_dispatch(key);
    if (miss)
        BIOS_LOOP_SEGMENT_MISS(pc, canonical, ctx->gpr[31], ctx->gpr[29], (uint32_t)s_frame_count,
                               1);
    e->routine(ctx);
    g_dispatch_static_hits++;
}

/* Runs the routine for pc from the table; false when there is none to run.
 * The route is read before anything the loop calls can run a nested loop.
 * A kept road stands for the kernel's answer, counted as the question
 * would have; keep keeps the road once the table's answer held. */
static int bios_loop_run_from_table(const BiosDispatchImage* img, CPUState* ctx, uint32_t pc,
                                    BiosLoopRoute* r, int kept, int keep) {
    const BiosDispatchEntry* e = r->entry;
    const uint32_t key = r->key, canonical = r->canonical, miss = r->miss;
    if (e == 0) return 0;
    if (r->kernel) {
        if (kept)
            BIOS_LOOP_BLESS_HIT();
        else if (psx_kernel_bless_dispatchable(key) != 1)
            return 0;
    }
    if (keep) BIOS_LOOP_KEEP_ROAD(img, r, pc & BIOS_LOOP_PHYS_MASK);
    bios_loop_run_routine(ctx, pc, e, key, canonical, miss);
    return 1;
}

/* Runs from pc until the guest code stops (stop 0) or returns to stop. */
static void bios_loop_run(const BiosDispatchImage* img, CPUState* ctx, uint32_t pc, uint32_t stop) {
    const int32_t d0 = g_psx_dispatch_depth;
    const uint32_t sp0 = ctx->gpr[29];
    g_psx_dispatch_depth++;
    for (;;) {
        const uint32_t phys = pc & BIOS_LOOP_PHYS_MASK;
        int noted = 0; /* handled by a mod function or the HLE hook */
        BIOS_LOOP_RECORD(ctx, pc);
        ctx->pc = 0;
#ifdef BIOS_LOOP_MOD_FUNCTION
        if (BIOS_LOOP_MOD_FUNCTION(ctx, pc)) {
            noted = 1;
        } else
#endif
            if (g_psx_bios_hle_hook != 0 && BIOS_LOOP_HLE_OFFERED(phys) &&
                g_psx_bios_hle_hook(ctx, phys) != 0) {
            ctx->pc = ctx->gpr[31];
            noted = 1;
        }
        if (noted) {
            if (bios_loop_in_shell_window(img, phys) && psx_game_address_in_text(pc))
                dirty_ram_text_native_ok(phys);
        } else if (((pc & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u) &&
                   bios_loop_take_call_vector(ctx, pc, phys)) {
        } else {
            /* The slot is only looked at here: game code the dirty question
             * takes leaves it to the kernel's routes. The route is read
             * before anything runs: a nested loop may take the slot. */
            BiosLoopRoute* r = bios_loop_route_slot(pc);
            const int kept = r->img == img && r->pc == pc && BIOS_LOOP_ROAD_KEPT(r);
            int asked = 0; /* what the dirty question did */
            if (!kept && (asked = bios_loop_dispatch_game_ram(img, ctx, pc, phys, stop)) <= 0)
                r = bios_loop_route(img, pc);
            if (asked <= 0) {
                const uint32_t key = r->key;
                const int keep = asked == 0 && !kept;
                if (keep && r->entry == 0) BIOS_LOOP_KEEP_ROAD(img, r, phys);
                if (!bios_loop_run_from_table(img, ctx, pc, r, kept, keep) &&
                    BIOS_LOOP_GAME_FALLBACK(img, ctx, pc, stop) == 0)
                    psx_unknown_dispatch(ctx, pc, key);
            }
        }

        /* Tail. */
        BIOS_LOOP_ESCAPE_CHECK(ctx);
        if (g_psx_call_bail) {
            if (stop != 0 && ctx->pc == stop && ctx->gpr[29] == sp0) {
                g_psx_call_bail = 0;
                BIOS_LOOP_BAIL_RESOLVED++;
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
            uint32_t sp;
            pc = ctx->pc;
            if (stop == 0 || pc != stop) continue;
            sp = ctx->gpr[29];
            if (sp == sp0 || (bios_loop_in_scratchpad(sp0) != bios_loop_in_scratchpad(sp) &&
                              ctx->gpr[31] == stop))
                break;
            continue;
        }
        if (stop == 0) {
            g_psx_dispatch_depth--;
            if (d0 == 0) psx_check_interrupts(ctx);
            return;
        }
        if (ctx->gpr[29] == sp0 && ctx->gpr[31] == stop) break;
        /* Returned to nowhere while a return address is awaited: unwind to
         * the outermost loop, which goes on at ra. */
        g_psx_call_bail = 1;
        ctx->pc = ctx->gpr[31];
        BIOS_LOOP_BAIL_FIRST++;
        if (d0 != 0) {
            g_psx_dispatch_depth--;
            return;
        }
        g_psx_call_bail = 0;
        g_psx_bail_flattened++;
        pc = ctx->pc;
    }

    /* The awaited return address was reached. */
    g_psx_dispatch_depth--;
    ctx->pc = 0;
    if (d0 != 0) return;
    psx_check_interrupts_at(ctx, stop);
    if (ctx->pc == stop) ctx->pc = 0;
}

#endif
