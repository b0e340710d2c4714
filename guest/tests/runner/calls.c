/* Calls between routines where translated code calls its callees itself:
 * recursion deeper than the host's level bound, a callee that never returns
 * (a longjmp out of a deep recursion), calls through a table of functions,
 * the same work again while a root counter interrupts every few hundred
 * cycles, a callee that rewrites its caller's code, first and last, so
 * that more work follows it, and short leaves their calls take in line. The
 * expected values are what the same C gives on the host. */
#include "check.h"
#include "exc_vector.h"

#define NOINLINE __attribute__((noinline))

#define I_STAT GUEST_REG32(0x1F801070u)
#define I_MASK GUEST_REG32(0x1F801074u)
#define T2_MODE GUEST_REG32(0x1F801124u)
#define T2_TARGET GUEST_REG32(0x1F801128u)

__attribute__((returns_twice)) u32 calls_setjmp(u32* buf);
__attribute__((noreturn)) void calls_longjmp(u32* buf, u32 value);
u32 calls_rewritten_caller(void);
u32 calls_cop0_moves(const u32* word);
u32 calls_loop_reads_setup(u32 base);
u32 calls_leaf_conflicts(u32 rounds);

static volatile u32 s_never;
static volatile u32 s_sink;
static u32 s_jump_buffer[12];

/* Not a tail call and no accumulator: every level keeps its frame. */
static NOINLINE u32 depth_sum(u32 n) {
    if (n == 0) return 1;
    const u32 r = depth_sum(n - 1);
    return (r ^ (n * 7u)) + (r >> 3);
}

static NOINLINE void dive(u32 n) {
    if (n > 1000u) return;
    if (n == 0) calls_longjmp(s_jump_buffer, 1);
    dive(n - 1);
    s_sink++;
}

static NOINLINE u32 op_a(u32 x) { return x * 3u + 1u; }
static NOINLINE u32 op_b(u32 x) { return (x >> 2) ^ op_a(x); }
static NOINLINE u32 op_c(u32 x) { return x + depth_sum(x & 7u); }
static NOINLINE u32 op_d(u32 x) { return op_b(x) - op_c(x >> 5); }

/* A short leaf, taken in line by its direct call and reached through a
 * pointer too. */
static NOINLINE u32 leaf_mix(u32 x) { return (x ^ 0x9E37u) + (x >> 4); }
static u32 (*volatile s_leaf)(u32) = leaf_mix;

static NOINLINE u32 leaf_rounds(u32 rounds) {
    u32 v = 1;
    for (u32 i = 0; i < rounds; i++) v = leaf_mix(v + i) + s_leaf(v ^ i);
    return v;
}

typedef u32 (*op_fn)(u32);
static op_fn const s_ops[4] = {op_a, op_b, op_c, op_d};

static NOINLINE u32 through_table(u32 rounds) {
    u32 v = 1;
    for (u32 i = 0; i < rounds; i++) v = s_ops[(v + i) & 3u](v);
    return v;
}

/* The work, with the values the host computes for it. */
static void run_all(const char* when) {
    tty_puts(when);
    tty_putc('\n');
    check_eq("recursion 100 deep", depth_sum(100), 0x000358EEu);
    check_eq("recursion 300 deep", depth_sum(300), 0x3DA19811u);
    volatile u32 landed = 0;
    for (volatile u32 i = 0; i < 20; i++) {
        if (calls_setjmp(s_jump_buffer) == 0)
            dive(40u + i);
        else
            landed++;
    }
    check_eq("a callee that never returns lands at the setjmp", landed, 20);
    check_eq("calls through a table", through_table(500), 0x9EE4FE6Cu);
    /* 2 * (0 + ... + 199) + 200 * (base + 100), with two bases: the second
     * call runs with its lines in the cache. */
    check_eq("a loop's callee reads what its caller set",
             calls_loop_reads_setup(3) + calls_loop_reads_setup(7), 121600u);
    check_eq("a short leaf called directly and through a pointer", leaf_rounds(400), 0xBCC19AF7u);
    check_eq("a short leaf in its caller's cache lines", calls_leaf_conflicts(300), 0x0005A04Au);
}

int main(void) {
    /* Direct call sites so translation finds these entries; never taken. */
    if (s_never) {
        exc_handler();
        syscall_return();
    }
    install_vector();

    /* The rewrite first, so that all the work below follows it. */
    check_eq("a callee rewrites its caller's code", calls_rewritten_caller(), 2);
    /* After the first round every line is cached: no miss forfeits the
     * load's credit, and only the moves decide what the nops cost. */
    static const u32 word = 0x1234u;
    u32 moved = 0;
    for (u32 i = 0; i < 4; i++) moved += calls_cop0_moves(&word);
    check_eq("moves from COP0 under a load", moved, 4 * 0x2468u);

    run_all("quiet");
    I_STAT = 0;
    I_MASK = 1u << 6;
    T2_TARGET = 300;
    T2_MODE = (1u << 3) | (1u << 4) | (1u << 6); /* reset and interrupt at every target */
    set_sr(get_sr() | 0x401u);
    const u32 before = exc_log[1];
    run_all("interrupted");
    const u32 taken = exc_log[1] - before;
    set_sr(get_sr() & ~1u);
    T2_MODE = 0;
    I_MASK = 0;
    check_true("the root counter interrupted the calls", taken > 100, "too few interrupts");
    check_eq("a callee rewrites its caller's code", calls_rewritten_caller(), 2);
    return check_done();
}
