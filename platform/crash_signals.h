/* Process-wide handlers for the signals that end a run: interrupts and
 * termination requests, aborts, and native faults. Everything the handlers
 * may call from here is async-signal-safe. */
#ifndef BRANTOVEX_PLATFORM_CRASH_SIGNALS_H
#define BRANTOVEX_PLATFORM_CRASH_SIGNALS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Access kinds of a memory fault. */
enum { PSX_FAULT_READ = 0, PSX_FAULT_WRITE = 1, PSX_FAULT_EXECUTE = 2, PSX_FAULT_UNKNOWN = -1 };

/* What the signal context tells about a native fault. */
typedef struct PsxFaultInfo {
    int signo;
    int code;           /* si_code */
    int access;         /* PSX_FAULT_* for SIGSEGV/SIGBUS, else PSX_FAULT_UNKNOWN */
    int has_fault_addr; /* 1 for SIGSEGV and SIGBUS */
    uintptr_t fault_addr;
    uintptr_t pc; /* 0 when the context holds no registers */
    uintptr_t sp;
    uintptr_t regs[5]; /* rax, rcx, rdx, r8, r9 */
} PsxFaultInfo;

typedef void (*psx_signal_fn)(int signo);
typedef void (*psx_fault_fn)(const PsxFaultInfo* info);

/* Installs, on an alternate stack for the calling thread:
 * SIGINT, SIGTERM, SIGHUP and SIGQUIT -> `soft`; SIGABRT -> `abort_fn`;
 * SIGSEGV, SIGBUS, SIGILL, SIGFPE -> `fault`. Returns 0, or -1 when a
 * handler could not be installed. */
int psx_crash_signals_install(psx_signal_fn soft, psx_signal_fn abort_fn, psx_fault_fn fault);

/* Gives the calling thread its own alternate signal stack (a fault from a
 * stack overflow needs one); 0 on success. */
int psx_crash_signals_thread_altstack(void);

/* Restores the default action of `signo` and raises it again: once the
 * running handler returns, the process ends the platform's way. */
void psx_crash_signals_reraise(int signo);

/* Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the calling thread (and in threads it
 * starts later), so only the main thread handles them. */
void psx_block_termination_signals(void);

/* Stack pointer of the context the latest soft or abort signal interrupted
 * (0 when unknown): where a stack scan made on the alternate stack starts. */
uintptr_t psx_crash_signals_interrupted_sp(void);

/* Kernel id of the calling thread. Async-signal-safe. */
long psx_current_thread_id(void);

#ifdef __cplusplus
}
#endif

#endif
