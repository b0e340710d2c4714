/* Events: the event control blocks in the kernel heap (table address and
 * size at 0x120/0x124) and the B functions 07h-0Dh and 20h. */
#include "kernel.h"

struct evcb *evcb_table(u32 *count)
{
    struct table_entry *t = (struct table_entry *)0x80000120u;
    *count = t->size / sizeof(struct evcb);
    return t->ptr;
}

void events_init(u32 count)
{
    struct evcb *ev = alloc_kernel_memory(count * sizeof(struct evcb));
    struct table_entry *t = (struct table_entry *)0x80000120u;
    if (!ev) count = 0;
    else memset(ev, 0, count * sizeof(struct evcb));
    t->ptr = ev;
    t->size = count * sizeof(struct evcb);
}

/* The control block of a handle F10000xx, or NULL. Inlined and kept off the
 * stack, so that TestEvent and its kin are leaves that store nothing: a game
 * polling TestEvent then writes no memory while it waits, and the runtime
 * can recognise the wait as idle. */
static inline __attribute__((always_inline)) volatile struct evcb *event_of(u32 ev)
{
    const struct table_entry *t = (const struct table_entry *)0x80000120u;
    struct evcb *base = t->ptr;
    u32 i = ev & 0xFFFF;
    return base && i < t->size / sizeof(struct evcb) ? &base[i] : NULL;
}

int DeliverEvent(u32 class_, u32 spec)
{
    u32 n;
    struct evcb *t = evcb_table(&n);
    for (u32 i = 0; i < n; i++) {
        volatile struct evcb *e = &t[i];
        if (e->status != EV_ENABLED || e->class_ != class_ || e->spec != spec) continue;
        if (e->mode == EV_MODE_READY)
            e->status = EV_READY;
        else if (e->mode == EV_MODE_CALL && e->handler)
            event_call_handler(e->handler);
    }
    return 0;
}

void UnDeliverEvent(u32 class_, u32 spec)
{
    u32 n;
    struct evcb *t = evcb_table(&n);
    for (u32 i = 0; i < n; i++) {
        volatile struct evcb *e = &t[i];
        if (e->status == EV_READY && e->mode == EV_MODE_READY && e->class_ == class_ &&
            e->spec == spec)
            e->status = EV_ENABLED;
    }
}

int get_free_EvCB_slot(void)
{
    u32 n;
    struct evcb *t = evcb_table(&n);
    for (u32 i = 0; i < n; i++)
        if (t[i].status == EV_FREE) return (int)i;
    return -1;
}

u32 OpenEvent(u32 class_, u32 spec, u32 mode, void (*handler)(void))
{
    int i = get_free_EvCB_slot();
    if (i < 0) return 0xFFFFFFFFu;
    u32 n;
    volatile struct evcb *e = &evcb_table(&n)[i];
    e->class_ = class_;
    e->spec = spec;
    e->mode = mode;
    e->handler = handler;
    e->status = EV_DISABLED;
    return 0xF1000000u | (u32)i;
}

int CloseEvent(u32 ev)
{
    volatile struct evcb *e = event_of(ev);
    if (e) e->status = EV_FREE;
    return 1;
}

int TestEvent(u32 ev)
{
    volatile struct evcb *e = event_of(ev);
    if (!e || e->status != EV_READY) return 0;
    e->status = EV_ENABLED;
    return 1;
}

/* Waits, with interrupts as the caller left them, until the event is
 * delivered. A disabled or unknown event answers 0 at once. */
int WaitEvent(u32 ev)
{
    volatile struct evcb *e = event_of(ev);
    if (!e) return 0;
    /* One read per test: an interrupt may deliver between two reads. */
    for (u32 status; (status = e->status) != EV_READY;)
        if (status != EV_ENABLED) return 0;
    e->status = EV_ENABLED;
    return 1;
}

int EnableEvent(u32 ev)
{
    volatile struct evcb *e = event_of(ev);
    if (e && e->status != EV_FREE) e->status = EV_ENABLED;
    return 1;
}

int DisableEvent(u32 ev)
{
    volatile struct evcb *e = event_of(ev);
    if (e && e->status != EV_FREE) e->status = EV_DISABLED;
    return 1;
}
