/* COP0 and exceptions: the program installs its own handler at the vector
 * (there is no BIOS), then takes a SYSCALL, a thousand more in a loop, a
 * VBLANK interrupt and a root counter interrupt. */
#include "check.h"
#include "exc_vector.h"

u32 do_syscall(u32 code);

#define I_STAT GUEST_REG32(0x1F801070u)
#define I_MASK GUEST_REG32(0x1F801074u)
#define T2_MODE GUEST_REG32(0x1F801124u)
#define T2_TARGET GUEST_REG32(0x1F801128u)

static volatile u32 s_never;

static void syscall_test(void) {
    /* Interrupts enabled but none unmasked: the handler sees them pushed. */
    I_MASK = 0;
    set_sr((get_sr() & ~0x3Fu) | 1u);
    const u32 after = do_syscall(0x10);
    check_eq("SYSCALL reaches the handler", exc_log[2], 1);
    check_eq("SYSCALL cause code", exc_log[0] & 0x7Cu, 0x20u);
    check_eq("SYSCALL EPC is its own address", exc_log[5], (u32)do_syscall);
    check_eq("exception entry pushes the SR mode stack", exc_log[6] & 0x3Fu, 0x04u);
    check_eq("RFE pops the SR mode stack", get_sr() & 0x3Fu, 0x01u);
    check_eq("SYSCALL returns past itself", after, 1);
    set_sr(get_sr() & ~1u);
}

/* Waits with interrupts on until the handler saw `line`; 0 on a timeout. */
static int wait_line(u32 line) {
    for (u32 i = 0; i < 20000000u; i++)
        if (exc_log[3] & (1u << line)) return 1;
    return 0;
}

static void vblank_test(void) {
    I_STAT = 0;
    I_MASK = 1u << 0;
    set_sr(get_sr() | 0x401u);
    const int seen = wait_line(0);
    set_sr(get_sr() & ~1u);
    check_true("VBLANK interrupt reaches the handler", seen, "no VBLANK interrupt");
    check_eq("interrupt cause code", exc_log[0] & 0x7Cu, 0);
}

/* A program's own handler serving many syscalls: each one returns past
 * itself, and none may leave anything behind in the host. */
static void syscall_loop_test(void) {
    const u32 before = exc_log[2];
    u32 returned = 0;
    for (u32 i = 0; i < 1000; i++) returned += do_syscall(0x10);
    check_eq("1000 SYSCALLs reach the handler", exc_log[2] - before, 1000);
    check_eq("1000 SYSCALLs return past themselves", returned, 1000);
}

static void timer_test(void) {
    I_MASK = 1u << 6;
    T2_TARGET = 2000;
    T2_MODE = (1u << 3) | (1u << 4); /* reset and interrupt at the target */
    set_sr(get_sr() | 0x401u);
    const int seen = wait_line(6);
    set_sr(get_sr() & ~1u);
    T2_MODE = 0;
    I_MASK = 0;
    check_true("root counter 2 interrupt reaches the handler", seen, "no timer interrupt");
}

int main(void) {
    /* Direct call sites so translation finds these entries; never taken. */
    if (s_never) {
        exc_handler();
        syscall_return();
    }
    install_vector();
    syscall_test();
    vblank_test();
    timer_test();
    syscall_loop_test();
    return check_done();
}
