/* The guest run loop and the guest BIOS thread scheduler. Threads live in the
 * BIOS kernel's TCBs; a switch either saves the outgoing thread into its TCB
 * and long-jumps back to the run loop (the default), or switches host fibers
 * (when the deterministic scheduler is turned off). */
#ifndef BRANTOVEX_RUNTIME_CORE_SCHEDULER_H
#define BRANTOVEX_RUNTIME_CORE_SCHEDULER_H

#include <setjmp.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Guest kernel words: PCB pointer, TCB table address and size in bytes. */
#define PSX_PCB_PTR_ADDR 0x108u
#define PSX_TCB_TABLE_ADDR 0x110u
#define PSX_TCB_TABLE_SIZE_ADDR 0x114u
#define PSX_TCB_BYTES 192u
#define PSX_TCB_IN_USE 0x4000u
#define PSX_TCB_FREE 0x1000u
#define PSX_MAX_THREAD_FIBERS 32u

enum {
    PSX_ESCAPE_NONE = 0,
    PSX_ESCAPE_SWITCH = 1,
    PSX_ESCAPE_RESUME = 2,
    PSX_ESCAPE_EXIT = 3,
    PSX_ESCAPE_LOBBY = 4,
    PSX_ESCAPE_FATAL = 5,
};

typedef struct PsxSchedEscape {
    uint32_t kind;
    uint32_t target_tcb;
    uint32_t resume_pc;
} PsxSchedEscape;

/* One TCB save (kind 0) or restore (kind 1) as the thread-context ring
 * keeps it; seq is the low 32 bits of its sequence number. */
#define PSX_THREAD_CTX_RING_SIZE 256u
typedef struct PsxThreadCtxRecord {
    uint32_t seq, frame;
    uint8_t kind;
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
} PsxThreadCtxRecord;
/* Saves and restores ever recorded; record `seq` while still in the ring. */
uint64_t psx_thread_ctx_ring_seq(void);
int psx_thread_ctx_ring_get(uint64_t seq, PsxThreadCtxRecord* out);

extern PsxSchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;
extern uint32_t g_in_scheduler_run;
extern uint32_t g_sched_top_level_resume;
extern uint32_t g_sched_return_tcb;
extern uint32_t g_return_to_lobby_req;

void psx_scheduler_run(CPUState* cpu);
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_scheduler_resume_at(uint32_t pc);
void psx_request_return_to_lobby(void);
uint32_t psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
uint32_t psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_hle_scheduler_set_default(uint32_t on);
int psx_hle_scheduler_enabled(void);

uint32_t psx_syscall(CPUState* cpu, uint32_t v0);
int psx_is_dispatchable(uint32_t pc);
void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb);
void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb);
uint32_t psx_sched_current_tcb(CPUState* cpu);
int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb);
void psx_thread_fiber_entry(void* slot);

#ifdef __cplusplus
}
#endif

#endif
