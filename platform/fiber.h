/* Host fibers: several stacks run cooperatively on one thread. Guest BIOS
 * threads run on them when the deterministic thread scheduler is off. */
#ifndef BRANTOVEX_PLATFORM_FIBER_H
#define BRANTOVEX_PLATFORM_FIBER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct psx_fiber psx_fiber;
/* A start routine must never return: it ends by switching to another fiber. */
typedef void (*psx_fiber_start_fn)(void* param);

/* Turns the calling thread into a fiber; returns the current fiber when it
 * already is one, null when the fiber record cannot be made. */
psx_fiber* psx_fiber_convert_thread(void);
/* The fiber running now on this thread, null before the thread is converted. */
psx_fiber* psx_fiber_current(void);
/* Creates a fiber with its own stack (0 bytes asks for the 1 MiB default);
 * null on failure. */
psx_fiber* psx_fiber_create(size_t stack_bytes, psx_fiber_start_fn start, void* param);
/* Suspends the current fiber and resumes `fiber`; returns when something
 * switches back. */
void psx_fiber_switch(psx_fiber* fiber);
/* Deletes a fiber and its stack; null and the running fiber are ignored. */
void psx_fiber_destroy(psx_fiber* fiber);

#ifdef __cplusplus
}
#endif

#endif
