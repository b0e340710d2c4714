/* Function-entry tracing: every dispatched guest address passes here first.
 * It feeds the mod runtime and the text translation, keeps short rings of
 * recent dispatches and stack-domain changes, detects the moment the game
 * executable starts after the BIOS boot, and records armed entries. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_FNTRACE_H
#define BRANTOVEX_RUNTIME_DISPATCH_FNTRACE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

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

/* What a dispatch offers the layers above: the mod runtime's boot check, the
 * text translation's pass, and the boot-state capture once the game starts.
 * Each owner attaches its hook where it can first have work; until then the
 * defaults do nothing, so no dispatch tests a pointer. */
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
