/* Native call stack of another thread of this process, taken while that
 * thread is briefly interrupted: a real-time signal is queued to it, its
 * handler walks the interrupted context into a static buffer, and the
 * caller waits with a time-out. Symbol lookup happens afterwards, on the
 * caller's thread (it may take locks the interrupted thread holds). */
#ifndef BRANTOVEX_PLATFORM_THREAD_BACKTRACE_H
#define BRANTOVEX_PLATFORM_THREAD_BACKTRACE_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_BACKTRACE_MAX_FRAMES = 128 };

/* Installs the handler and loads the unwinder once, outside any handler.
 * 0 on success. Safe to call again. */
int psx_thread_backtrace_prepare(void);

/* Walks `thread` (not the calling one): fills `frames` with at most `max`
 * instruction addresses, innermost first (the interrupted instruction,
 * then return addresses). Returns the count, or -1 when the thread could
 * not be signalled or did not answer within `timeout_ms`. One walk at a
 * time. */
int psx_thread_backtrace(pthread_t thread, uintptr_t* frames, int max, int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
