/* Boot executable for the open BIOS: events, the VBlank event and two
 * threads. The verdict is printed ("events_threads: ok" or a line naming
 * the failed step) and left in `et_result` (1 = every step held). */
#include "bios_calls.h"

volatile u32 et_result, et_step;
static volatile u32 handler_calls, thread_runs;
static u32 main_thread, worker;
static u32 worker_stack[256];

static void on_event(void) { handler_calls++; }

/* The second thread: counts, switches back, and does so again each time it
 * is switched to. */
static void worker_main(void)
{
    for (;;) {
        thread_runs++;
        bios_ChangeTh(main_thread);
    }
}

static int fail(const char *what)
{
    bios_printf("events_threads: failed at %s (step %d)\n", what, et_step);
    et_result = 2;
    return 1;
}

static int check(int ok, const char *what)
{
    et_step++;
    return ok ? 0 : fail(what);
}

static int run(void)
{
    /* A software event: opened disabled, delivered only once enabled. */
    u32 ev = bios_OpenEvent(0x12340000u, 0x0004u, EVENT_MODE_READY, 0);
    if (check((ev & 0xFFFF0000u) == 0xF1000000u, "OpenEvent")) return 1;
    bios_DeliverEvent(0x12340000u, 0x0004u);
    if (check(bios_TestEvent(ev) == 0, "delivery to a disabled event")) return 1;
    bios_EnableEvent(ev);
    bios_DeliverEvent(0x12340000u, 0x0004u);
    if (check(bios_TestEvent(ev) == 1, "TestEvent after delivery")) return 1;
    if (check(bios_TestEvent(ev) == 0, "TestEvent clears")) return 1;
    bios_CloseEvent(ev);

    /* A handler event: delivery calls the function. */
    u32 hev = bios_OpenEvent(0x12340001u, 0x0004u, EVENT_MODE_CALL, on_event);
    bios_EnableEvent(hev);
    bios_DeliverEvent(0x12340001u, 0x0004u);
    if (check(handler_calls == 1, "handler call")) return 1;
    bios_CloseEvent(hev);

    /* VBlank through the root-counter handler: three in a row. */
    u32 vb = bios_OpenEvent(EVENT_VBLANK_CLASS, EVENT_SPEC_INTERRUPTED, EVENT_MODE_READY, 0);
    bios_EnableEvent(vb);
    bios_enable_timer_irq(3);
    ExitCriticalSection();
    for (int i = 0; i < 3; i++)
        if (check(bios_WaitEvent(vb) == 1, "WaitEvent on VBlank")) return 1;
    bios_DisableEvent(vb);
    if (check(bios_WaitEvent(vb) == 0, "WaitEvent on a disabled event")) return 1;

    /* Two threads switching through ChangeTh. */
    main_thread = 0xFF000000u;
    worker = bios_OpenTh(worker_main, (u32)&worker_stack[252], 0);
    if (check(worker == 0xFF000001u, "OpenTh")) return 1;
    for (u32 i = 1; i <= 3; i++) {
        if (check(bios_ChangeTh(worker) == 1, "ChangeTh result")) return 1;
        if (check(thread_runs == i, "thread ran")) return 1;
    }
    bios_CloseTh(worker);
    return 0;
}

int main(void)
{
    if (run() == 0) {
        et_result = 1;
        bios_printf("events_threads: ok\n");
    }
    for (;;) {}
}
