/* The interrupt safe point: where translated code lets the runtime deliver a
 * pending interrupt (the guest handler runs as a nested native call under a
 * jump buffer), poll save states, rewind and the debug server, and carry out
 * a thread switch an interrupt handler had to postpone. */
#ifndef BRANTOVEX_RUNTIME_CORE_SAFE_POINT_H
#define BRANTOVEX_RUNTIME_CORE_SAFE_POINT_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/exit_gate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* EPC of an exception delivered without a trustworthy resume pc; its guest
 * word is made a NOP and reaching it ends the exception. */
#define PSX_EXC_SENTINEL 0x80000048u
#define PSX_EXC_VECTOR 0x80000080u
#define PSX_EXC_VECTOR_BEV 0xBFC00180u

/* SR's mode/enable stack, as exception entry pushes it. */
static inline uint32_t psx_sr_push(uint32_t sr) { return (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu); }
/* ... and as RFE pops it: bits 0-3 take bits 2-5, bits 4-5 stay. */
static inline uint32_t psx_sr_pop(uint32_t sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xFu); }

/* One interrupt delivery as the interrupt-context ring keeps it. */
#define PSX_IRQCTX_RING_SIZE 4096u
typedef struct PsxIrqCtxRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame, istat, imask, sr, game_word, cd_dma_active, line0, dma_depth;
    uint32_t tried_pc, epc, exit_pc, reason, same_thread, restored;
    uint32_t v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
    uint32_t restore_escapes, sp, site;
} PsxIrqCtxRecord;
/* Deliveries ever recorded; record `seq` while it is still in the ring. */
uint64_t psx_irqctx_seq(void);
int psx_irqctx_get(uint64_t seq, PsxIrqCtxRecord* out);

/* Set while a render pass re-runs guest code precisely. */
extern uint64_t g_exc_setjmp_epoch;
extern uint32_t g_exception_real_epc;
extern uint32_t g_rfe_escape_pending;
extern uint32_t g_exc_escape_reason;
extern int32_t g_pending_exception_longjmp;
extern uint64_t g_psx_bail_anomaly;
extern uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState* cpu);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
uint32_t psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);

#ifdef __cplusplus
[[noreturn]] void psx_exception_longjmp(void);
[[noreturn]] void deferred_exception_longjmp(int status, uint32_t pc);
#else
_Noreturn void psx_exception_longjmp(void);
_Noreturn void deferred_exception_longjmp(int status, uint32_t pc);
#endif
int psx_restore_state_escape(void);

uint32_t psx_get_in_exception(void);
uint64_t psx_exception_setjmp_epoch(void);
void psx_snapshot_host_call_begin(void);
uint32_t psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);
void interrupts_log_last_vblank_irqctx(const char* tag);

/* Pending-escape hand-over between fibers: the run loop's fiber code takes
 * the status left for the fiber that owns the current exception. */
void* psx_exception_owner_fiber(void);

/* Reset of the exception state: power-on (interrupts_init) and after a state
 * load (interrupts_resync_after_restore). */
void psx_safe_point_reset_for_boot(void);
void psx_safe_point_resync_after_restore(void);

/* Diagnostic getters; null outputs are skipped. */
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
void psx_get_freeze_diag(uint64_t* total_checks, int32_t* dispatches, uint32_t* in_exception,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* blocked);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* total, uint64_t* eval, uint64_t* delivered);

#ifdef __cplusplus
}
#endif

#endif
