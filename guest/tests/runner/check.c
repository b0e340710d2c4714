/*
 * Sends text one character at a time through a BIOS call and keeps the score of a test run. Both
 * checks add to the same two counters, which start at zero. check_done prints and returns them as
 * they stand, so it belongs after the last check.
 */
#include "check.h"

static u32 s_passed, s_failed;

/* A(nn): jump to 0xA0 with the function number in t1. */
static void bios_a(u32 fn, u32 a0) {
    /* In-out operands tell the compiler that the call may change a0 and t1. */
    register u32 r_a0 __asm__("$4") = a0;
    register u32 r_t1 __asm__("$9") = fn;
    __asm__ volatile("li $t0, 0xA0\n\tjalr $t0\n\tnop"
                     : "+r"(r_a0), "+r"(r_t1)
                     :
                     : "$2", "$3", "$5", "$6", "$7", "$8", "$10", "$11", "$12", "$13", "$14",
                       "$15", "$24", "$25", "$31", "memory");
}

void tty_putc(int c) { bios_a(0x3C, (u32)c); }

void tty_puts(const char* s) {
    while (*s) tty_putc(*s++);
}

void tty_hex(u32 v) {
    tty_puts("0x");
    for (int i = 7; i >= 0; i--) tty_putc("0123456789ABCDEF"[(v >> (i * 4)) & 15]);
}

static void tty_dec(u32 v) {
    char buf[12];
    int n = 0;
    /* Digits come lowest first, so 305 is stored as 5, 0, 3 and printed backwards; testing v last
       makes zero print "0". */
    do {
        buf[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) tty_putc(buf[--n]);
}

void check_true(const char* name, int ok, const char* detail) {
    if (ok) {
        s_passed++;
        tty_puts("ok ");
        tty_puts(name);
    } else {
        s_failed++;
        tty_puts("FAIL ");
        tty_puts(name);
        tty_puts(": ");
        tty_puts(detail);
    }
    tty_putc('\n');
}

void check_eq(const char* name, u32 actual, u32 expected) {
    if (actual == expected) {
        check_true(name, 1, "");
        return;
    }
    /* Counted here, since check_true is reached only on a match. */
    s_failed++;
    tty_puts("FAIL ");
    tty_puts(name);
    tty_puts(": got ");
    tty_hex(actual);
    tty_puts(", want ");
    tty_hex(expected);
    tty_putc('\n');
}

int check_done(void) {
    tty_dec(s_passed);
    tty_puts(" passed, ");
    tty_dec(s_failed);
    tty_puts(" failed\n");
    return (int)s_failed;
}

void _exit(int code) {
    bios_a(0x06, (u32)code);
    for (;;) {
    }
}
