/* Function-entry tracing: every dispatched guest address passes here first.
 * It feeds the mod runtime and the text translation, keeps short rings of
 * recent dispatches and stack-domain changes, detects the moment the game
 * executable starts after the BIOS boot, and records armed entries. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_FNTRACE_H
#define BRANTOVEX_RUNTIME_DISPATCH_FNTRACE_H

#include <stdint.h>

#include "diagnostics/parity_trace.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_DISP_TAIL_SIZE 128u
#define PSX_SPDOM_RING_SIZE 512u
#define PSX_FNTRACE_RING_SIZE 4194304u
#define PSX_FNTRACE_ARM_MAX 32u

typedef struct PsxDispTailEntry {
    uint64_t cycle;
    uint32_t address, r31, sp;
} PsxDispTailEntry;

typedef struct PsxSpDomainEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp, new_sp, address, r31, thread, frame;
} PsxSpDomainEntry;

typedef struct PsxFnTraceRecord {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
} PsxFnTraceRecord;

extern PsxDispTailEntry g_disp_tail[PSX_DISP_TAIL_SIZE];
extern uint64_t g_disp_tail_seq;
extern PsxSpDomainEntry g_spdom_ring[PSX_SPDOM_RING_SIZE];
extern uint64_t g_spdom_seq;
/* Null until tracing first records an entry: the ring is about 150 MB. */
extern PsxFnTraceRecord* g_fntrace_ring;
extern uint64_t g_fntrace_seq;

void fntrace_record(CPUState* ctx, uint32_t address);

/* Who has work at a dispatch beyond the two rings, one bit per owner: each
 * sets its bit while its part may act on a dispatch and clears it when it
 * cannot. A clear word lets a dispatch take the short record below. */
#define FNTRACE_WANT_MOD 1u        /* the mod runtime waits for its boot address */
#define FNTRACE_WANT_TEXT 2u       /* the text translation is armed or capturing */
#define FNTRACE_WANT_ENTRIES 4u    /* entry tracing may record (armed, all, or not yet read) */
#define FNTRACE_WANT_GAME_START 8u /* the game's entry is known and it has not started */
extern uint32_t g_fntrace_wanted;
void fntrace_want(uint32_t bits, int on);

/* What the short record reads besides the rings: the sp of the previous
 * dispatch and the flattened-bail count last noted. */
extern uint32_t g_fntrace_prev_sp;
extern uint64_t g_fntrace_last_flat;
extern uint64_t g_psx_bail_flattened;

/* Whether a dispatch of `address` needs only the recent-dispatch entry:
 * nobody wants more, no bail to note, the stack in the same 64 KiB, not the
 * vectors. Callers that must know the record's way before making it ask
 * this too. */
static inline int fntrace_record_is_short(const CPUState* ctx, uint32_t address) {
    return (__atomic_load_n(&g_fntrace_wanted, __ATOMIC_RELAXED) |
            (uint32_t)g_parity_trace_armed) == 0 &&
           g_psx_bail_flattened == g_fntrace_last_flat &&
           ((ctx->gpr[29] ^ g_fntrace_prev_sp) & 0xFFFF0000u) == 0 && (address & 0x1FFFFFC0u) != 0;
}

/* fntrace_record where fntrace_record_is_short holds: the recent-dispatch
 * entries alone. */
static inline void fntrace_record_short(CPUState* ctx, uint32_t address) {
    const uint32_t sp = ctx->gpr[29];
    uint64_t cycle;
    PsxDispTailEntry* e;
    cycle = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc != 0) cycle += *g_psx_cyc_local_acc;
    e = &g_disp_tail[g_disp_tail_seq & (PSX_DISP_TAIL_SIZE - 1)];
    e->cycle = cycle;
    e->address = address;
    e->r31 = ctx->gpr[31];
    e->sp = sp;
    g_disp_tail_seq++;
    g_fntrace_prev_sp = sp;
}

/* fntrace_record for callers on the hot path: the usual dispatch is the
 * recent-dispatch entry alone; anything else goes the full way. */
static inline void fntrace_record_inline(CPUState* ctx, uint32_t address) {
    if (__builtin_expect(!fntrace_record_is_short(ctx, address), 0)) {
        fntrace_record(ctx, address);
        return;
    }
    fntrace_record_short(ctx, address);
}

/* What a dispatch offers the layers above: the mod runtime's boot check, the
 * text translation's pass, and the boot-state capture once the game starts.
 * Each owner attaches its hook where it can first have work; until then the
 * defaults do nothing, so no dispatch tests a pointer. The mod and text
 * hooks are called only while their owner's bit in g_fntrace_wanted is set. */
typedef struct FntraceHooks {
    void (*mod_dispatch)(uint32_t address);
    void (*text_dispatch)(CPUState* ctx, uint32_t address);
    void (*game_started)(CPUState* ctx);
} FntraceHooks;

extern FntraceHooks g_fntrace_hooks;

/* Takes the non-null fields of `hooks` and keeps the rest; null does nothing. */
void fntrace_attach_hooks(const FntraceHooks* hooks);

void fntrace_set_game_range(uint32_t entry);
int fntrace_is_game_started(void);
void fntrace_restore_game_started(int flag);
void fntrace_mark_game_started(CPUState* ctx);
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address);

/* 0 clears every target and record-all; 0xFFFFFFFF (-1) sets record-all. */
void fntrace_arm(uint32_t target);
void fntrace_arm_clear(void);
int fntrace_arm_count(void);
uint32_t fntrace_arm_get(int index);
void fntrace_clear(void);
void fntrace_arm_from_env(const char* name);

/* Time stamps of the device and parity traces and their guest-word reader
 * (`cpu` is a CPUState). */
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(void* cpu, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
