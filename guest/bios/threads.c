/* Threads: the TCB table in the kernel heap (address and size at
 * 0x110/0x114), the PCB at 0x108 whose first word is the current TCB, and
 * B(0Eh) OpenTh / B(0Fh) CloseTh. ChangeTh is the system call in vectors.S. */
#include "kernel.h"

/* Interrupts enabled after the return from exception (IEp, IM2). */
#define NEW_THREAD_SR 0x00000404u

struct tcb *tcb_table(u32 *count)
{
    struct table_entry *t = (struct table_entry *)0x80000110u;
    *count = t->size / sizeof(struct tcb);
    return t->ptr;
}

/* TCB 0 is the boot thread and becomes the current one. */
void threads_init(u32 count)
{
    struct tcb *t = alloc_kernel_memory(count * sizeof(struct tcb));
    struct table_entry *tt = (struct table_entry *)0x80000110u;
    struct pcb *pcb = ((struct table_entry *)0x80000108u)->ptr;
    if (!t) count = 0;
    for (u32 i = 0; i < count; i++) {
        memset(&t[i], 0, sizeof t[i]);
        t[i].status = TCB_FREE;
        t[i].sr = NEW_THREAD_SR;
    }
    if (count) {
        t[0].status = TCB_USED;
        t[0].mode = TCB_FREE;
    }
    tt->ptr = t;
    tt->size = count * sizeof(struct tcb);
    pcb->current = count ? t : NULL;
}

int get_free_TCB_slot(void)
{
    u32 n;
    struct tcb *t = tcb_table(&n);
    for (u32 i = 0; i < n; i++)
        if (t[i].status == TCB_FREE) return (int)i;
    return -1;
}

/* The new thread starts at pc with sp = fp = sp and the given gp; its other
 * registers keep what the block held. */
u32 OpenTh(u32 pc, u32 sp, u32 gp)
{
    int i = get_free_TCB_slot();
    if (i < 0) return 0xFFFFFFFFu;
    u32 n;
    volatile struct tcb *t = &tcb_table(&n)[i];
    t->status = TCB_USED;
    t->mode = TCB_FREE;
    t->epc = pc;
    t->reg[29] = sp;
    t->reg[30] = sp;
    t->reg[28] = gp;
    return 0xFF000000u | (u32)i;
}

int CloseTh(u32 handle)
{
    u32 n;
    struct tcb *t = tcb_table(&n);
    u32 i = handle & 0xFFFF;
    if (t && i < n) t[i].status = TCB_FREE;
    return 1;
}
