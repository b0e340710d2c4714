/* Exceptions and interrupts: the priority chains walked by the exception
 * handler, the system-call handler, the root-counter and VBlank handlers,
 * the default handler that turns interrupts into events, the exit buffer
 * and the root-counter functions of the B table. */
#include "kernel.h"

struct jmp_buf_ *exception_exit;
struct jmp_buf_ default_exception_exit;

static struct irq_element syscall_element, defint_element;
static struct irq_element rcnt_elements[4];
static u8 rcnt_autoack[4];
static u16 irq_autoack;

/* Timer n (0..2) or VBlank (3): its I_STAT bit. */
static u32 rcnt_irq_bit(int t) { return t == 3 ? 1u << IRQ_VBLANK : 1u << (IRQ_TIMER0 + t); }

void SysEnqIntRP(int priority, struct irq_element *e)
{
    struct excb *x = excb_table();
    if (priority < 0 || priority > 3 || !e) return;
    e->next = x[priority].head;
    x[priority].head = e;
}

void SysDeqIntRP(int priority, struct irq_element *e)
{
    struct excb *x = excb_table();
    if (priority < 0 || priority > 3) return;
    for (struct irq_element **p = &x[priority].head; *p; p = &(*p)->next) {
        if (*p == e) {
            *p = e->next;
            return;
        }
    }
}

void exception_dispatch(void)
{
    struct tcb *t = current_tcb();
    u32 code = t->cause & 0x7C;
    if (code != 0 && code != 0x20) {
        DeliverEvent(CLASS_EXCEPTION, SPEC_GENERAL_IRQ);
        SystemErrorUnresolvedException();
    }
    struct excb *x = excb_table();
    for (int prio = 0; prio < 4; prio++) {
        for (struct irq_element *e = x[prio].head; e; e = e->next) {
            if (!e->verifier) continue;
            int r = e->verifier();
            if (r && e->handler) e->handler(r);
        }
    }
}

/* System calls: a0 = function number, saved in the current TCB. */
static int syscall_verify(void) { return (current_tcb()->cause & 0x7C) == 0x20; }

static void syscall_handle(int unused)
{
    (void)unused;
    struct tcb *t = current_tcb();
    t->epc += 4;
    switch (t->reg[4]) {
    case 0:
        break;
    case 1: /* EnterCriticalSection */
        t->reg[2] = (t->sr & 0x404) == 0x404;
        t->sr &= ~0x404u;
        break;
    case 2: /* ExitCriticalSection */
        t->sr |= 0x404;
        break;
    case 3: { /* ChangeThreadSubFunction(a1 = TCB) */
        struct pcb *pcb = (struct pcb *)LOW_WORD(0x108);
        t->reg[2] = 1;
        pcb->current = (struct tcb *)t->reg[5];
        break;
    }
    default:
        DeliverEvent(CLASS_EXCEPTION, SPEC_SYSCALL);
        break;
    }
    ReturnFromException();
}

/* C(01h) */
void EnqueueSyscallHandler(int priority)
{
    syscall_element.verifier = syscall_verify;
    syscall_element.handler = syscall_handle;
    SysEnqIntRP(priority, &syscall_element);
}

/* Root counters 0-2 and VBlank (3): event F200000n spec 2; with automatic
 * acknowledge on, acknowledge and leave the exception. Pads are read on
 * VBlank before its event. */
static int rcnt_verify(int t) { return (I_STAT & I_MASK & rcnt_irq_bit(t)) != 0; }
static int rcnt0_verify(void) { return rcnt_verify(0); }
static int rcnt1_verify(void) { return rcnt_verify(1); }
static int rcnt2_verify(void) { return rcnt_verify(2); }
static int vblank_verify(void) { return rcnt_verify(3); }

static void rcnt_handle(int t)
{
    if (t == 3) pads_on_vblank();
    DeliverEvent(CLASS_RCNT(t), SPEC_INTERRUPTED);
    if (rcnt_autoack[t]) {
        I_STAT = ~rcnt_irq_bit(t);
        ReturnFromException();
    }
}
static void rcnt0_handle(int r) { (void)r; rcnt_handle(0); }
static void rcnt1_handle(int r) { (void)r; rcnt_handle(1); }
static void rcnt2_handle(int r) { (void)r; rcnt_handle(2); }
static void vblank_handle(int r) { (void)r; rcnt_handle(3); }

/* C(00h) */
void EnqueueTimerAndVblankIrqs(int priority)
{
    static int (*const verifiers[4])(void) = {rcnt0_verify, rcnt1_verify, rcnt2_verify,
                                               vblank_verify};
    static void (*const handlers[4])(int) = {rcnt0_handle, rcnt1_handle, rcnt2_handle,
                                              vblank_handle};
    for (int t = 3; t >= 0; t--) {
        rcnt_elements[t].verifier = verifiers[t];
        rcnt_elements[t].handler = handlers[t];
        rcnt_autoack[t] = 1;
        SysEnqIntRP(priority, &rcnt_elements[t]);
    }
}

/* C(0Ah) */
int ChangeClearRCnt(int t, int flag)
{
    if (t < 0 || t > 3) return 0;
    int old = rcnt_autoack[t];
    rcnt_autoack[t] = flag != 0;
    return old;
}

/* Event class of each interrupt line for the default handler. */
static u32 irq_class(int irq)
{
    static const u8 classes[11] = {1, 2, 3, 4, 5, 6, 6, 8, 0xB, 9, 0xA};
    return CLASS_IRQ(classes[irq]);
}

/* The default handler: every pending, enabled line becomes an event
 * F00000xx spec 1000h; lines with automatic acknowledge are acknowledged. */
static int defint_verify(void) { return (I_STAT & I_MASK & 0x7FF) != 0; }

static void defint_handle(int unused)
{
    (void)unused;
    for (int irq = 0; irq < 11; irq++) {
        u32 bit = 1u << irq;
        if (!(I_STAT & I_MASK & bit)) continue;
        DeliverEvent(irq_class(irq), SPEC_GENERAL_IRQ);
        if (irq_autoack & bit) I_STAT = ~bit;
    }
}

/* C(0Ch) */
void InitDefInt(int priority)
{
    defint_element.verifier = defint_verify;
    defint_element.handler = defint_handle;
    SysEnqIntRP(priority, &defint_element);
}

/* C(0Dh) */
int SetIrqAutoAck(int irq, int flag)
{
    if (irq < 0 || irq > 10) return 0;
    int old = (irq_autoack >> irq) & 1;
    if (flag) irq_autoack |= 1u << irq;
    else irq_autoack &= ~(1u << irq);
    return old;
}

/* B(18h) */
struct jmp_buf_ *SetDefaultExitFromException(void)
{
    memset(&default_exception_exit, 0, sizeof default_exception_exit);
    default_exception_exit.ra = (u32)ReturnFromException;
    default_exception_exit.sp = (u32)exception_stack_top;
    exception_exit = &default_exception_exit;
    return exception_exit;
}

/* B(19h) */
void SetCustomExitFromException(struct jmp_buf_ *buf)
{
    exception_exit = buf ? buf : &default_exception_exit;
}

/* The kernel's chains: syscalls first, root counters and VBlank, then the
 * default handler. Interrupts stay masked until programs enable them. */
void interrupts_init(void)
{
    I_MASK = 0;
    I_STAT = 0;
    SetDefaultExitFromException();
    irq_autoack = 0;
    EnqueueSyscallHandler(0);
    EnqueueTimerAndVblankIrqs(1);
    InitDefInt(3);
}

void SystemError(int type, int code)
{
    printf("SystemError %c %x\n", type, code);
    for (;;) {}
}

void SystemErrorUnresolvedException(void)
{
    struct tcb *t = current_tcb();
    printf("Unresolved exception: cause %08x epc %08x\n", t->cause, t->epc);
    for (;;) {}
}

/* B(02h) init_timer(t, reload, flags) */
void init_timer(int t, u32 reload, u32 flags)
{
    if (t < 0 || t > 2) return;
    u32 mode = 0x48;
    if (flags & 0x10) mode |= 0x01;
    if (flags & 0x1000) mode |= 0x10;
    if (flags & 0x01) mode |= 0x100;
    TIMER_MODE(t) = mode;
    TIMER_TARGET(t) = reload & 0xFFFF;
    TIMER_COUNT(t) = 0;
}

u32 get_timer(int t) { return t >= 0 && t <= 2 ? TIMER_COUNT(t) & 0xFFFF : 0; }

int enable_timer_irq(int t)
{
    if (t < 0 || t > 3) return 0;
    I_MASK |= rcnt_irq_bit(t);
    return 1;
}

int disable_timer_irq(int t)
{
    if (t < 0 || t > 3) return 0;
    I_MASK &= ~rcnt_irq_bit(t);
    return 1;
}

int restart_timer(int t)
{
    if (t < 0 || t > 2) return 0;
    TIMER_COUNT(t) = 0;
    return 1;
}
