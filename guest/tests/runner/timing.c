/* Block timing corners, and code rewritten in RAM under the interpreter's
 * kept decodings, run translated and interpreted: both runs must print the
 * same results and stop at the same guest cycle. */
#include "check.h"
#include "exc_vector.h"

u32 load_pending_loop(const u32* words, u32 n);
u32 credit_carry(const u32* words);
u32 credit_chain(const u32* words, u32 n, u32 start);
u32 stall_after_load(const u32* words, u32 n);
u32 own_page_store(u32 value);
u32 irq_by_store(u32 mask);
u32 counter_by_store(u32* words);
u32 patched_value(void);
u32 io_poll_pending(const u32* words, u32 n);
u32 io_credit_entry(const u32* words);
u32 io_or_ram(const u32* base);
u32 gte_moves(const u32* words, const u32* scratch);
u32 gte_square_loop(u32 n);
u32 unaligned_sum(const void* bytes, u32 n);
u32 stall_under_port_credit(u32 value);
u32 muldiv_reads(u32 a, u32 b, const u32* words, u32 taken);
extern const u32 ram_code[], ram_code_end[];

#define I_STAT GUEST_REG32(0x1F801070u)
#define I_MASK GUEST_REG32(0x1F801074u)
#define T2_MODE GUEST_REG32(0x1F801124u)
#define T2_TARGET GUEST_REG32(0x1F801128u)
#define DPCR GUEST_REG32(0x1F8010F0u)

static volatile u32 s_never;
static u32 s_words[64];

static void irq_test(void) {
    I_MASK = 0;
    set_sr(get_sr() | 0x401u);
    /* VBLANK raises its line while it is masked; the store unmasks it. */
    u32 waited = 0;
    while (!(I_STAT & 1u) && waited < 20000000u) waited++;
    const u32 taken_before = exc_log[1];
    const u32 r = irq_by_store(1u);
    set_sr(get_sr() & ~1u);
    I_MASK = 0;
    check_true("VBLANK was pending", waited < 20000000u, "no VBLANK");
    check_eq("the block ends as if not interrupted", r, 3);
    check_eq("the unmasked line interrupts once", exc_log[1] - taken_before, 1);
    check_eq("the handler saw VBLANK", exc_log[3] & 1u, 1);
}

/* Port reads in blocks entered with a load pending or with credit left,
 * and reads whose base is the port page on one path and RAM or the
 * scratchpad on another. */
static void io_load_test(void) {
    const u32 dpcr = DPCR;
    const u32 lo = dpcr & 0xFFu, hi = (dpcr >> 8) & 0xFFu;
    check_eq("port polled with a load pending", io_poll_pending(s_words, 20), 20 * (lo + s_words[0]));
    check_eq("port read with credit left", io_credit_entry(s_words), lo + hi + s_words[0]);
    check_eq("port read through the port base", io_or_ram(0), dpcr + (dpcr & 0xFFFFu) + hi);
    s_words[0] = 0x12345678u;
    check_eq("the same reads from RAM", io_or_ram(s_words), 0x12345678u + 0x5678u + 0x56u);
    volatile u32* scratch = (volatile u32*)0x1F800010u;
    *scratch = 0xCAFE0102u;
    check_eq("the same reads from the scratchpad", io_or_ram((const u32*)scratch),
             0xCAFE0102u + 0x0102u + 0x01u);
    s_words[0] = 1;
}

/* The little-endian word at p, any alignment. */
static u32 word_at(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

/* GTE moves, commands and reads around loads, and LWL/LWR from RAM and
 * from the scratchpad. */
static void gte_test(void) {
    set_sr(get_sr() | 0x40000000u); /* COP2 usable */
    volatile u32* scratch = (volatile u32*)0x1F800020u;
    *scratch = 3;
    const u32 w0 = s_words[0], w1 = s_words[1], w2 = s_words[2];
    gte_moves(s_words, (const u32*)scratch); /* the first run fills the cache */
    check_eq("GTE moves and reads around loads", gte_moves(s_words, (const u32*)scratch),
             w0 * w0 + w1 * w1 + w2 * w2 + w0 * w0 - 3 - (w0 + w1));
    check_eq("GTE reads while the command runs", gte_square_loop(100), 100 * 101 * 201 / 6);
    const u8* bytes = (const u8*)s_words;
    u32 sum = 0;
    for (u32 i = 0; i < 40; i++) sum += word_at(bytes + i);
    check_eq("LWL and LWR from RAM", unaligned_sum(bytes, 40), sum);
    volatile u8* pad = (volatile u8*)0x1F800040u;
    for (u32 i = 0; i < 16; i++) pad[i] = (u8)(i * 37 + 5);
    sum = 0;
    for (u32 i = 0; i < 12; i++) sum += word_at((const u8*)pad + i);
    check_eq("LWL and LWR from the scratchpad", unaligned_sum((const void*)pad, 12), sum);
}

/* Dense cases: a jump table, so the loop below leaves blocks by branches,
 * jumps, calls, returns and a jump through the table. */
static __attribute__((noinline)) u32 mix_step(u32 k, u32 v) {
    switch (k) {
    case 0: return v + 0x3F;
    case 1: return v ^ 0x1234;
    case 2: return v * 5;
    case 3: return v >> 1 | v << 31;
    case 4: return v - 0x777;
    case 5: return ~v;
    case 6: return v << 3;
    case 7: return v | 0x80;
    case 8: return v & 0xFFFF0FFFu;
    default: return v + (v >> 5);
    }
}

/* A root counter interrupt every few hundred cycles lands on block exits
 * of every kind; the work comes out as without interrupts. */
static void irq_storm_test(void) {
    const u32 taken_before = exc_log[1];
    I_STAT = 0;
    I_MASK = 1u << 6;
    T2_TARGET = 347;
    T2_MODE = (1u << 3) | (1u << 4) | (1u << 6); /* reset and interrupt at the target, repeat */
    set_sr(get_sr() | 0x401u);
    u32 v = 1;
    for (u32 i = 0; i < 3000; i++) {
        v = mix_step((v + i) % 10, v);
        if (v & 1) v += i;
    }
    const u32 squares = gte_square_loop(1000);
    const u32 words = unaligned_sum(s_words, 60);
    set_sr(get_sr() & ~1u);
    T2_MODE = 0;
    I_MASK = 0;
    check_eq("work interrupted on every kind of block exit", v, 0x009E05E0u);
    check_eq("GTE waits with interrupts due", squares, 333833500u);
    u32 sum = 0;
    for (u32 i = 0; i < 60; i++) sum += word_at((const u8*)s_words + i);
    check_eq("LWL and LWR with interrupts due", words, sum);
    check_true("the root counter interrupted it many times", exc_log[1] - taken_before > 100,
               "few interrupts");
}

/* ram_code copied above the program, where only the interpreter runs it;
 * the written words alternate between two opcodes whose results (5 and
 * 0x10F with a3 = 0x10F) differ from either word run as the other. */
/* Small, middle and large second operands give a multiply's three
 * latencies; the divide is read on both ways of its branch. */
static void muldiv_test(void) {
    static const struct {
        u32 a, b, way, sum;
    } cases[] = {
        {0x000003E8u, 0x00000003u, 0, 0x0000C887u}, {0x000003E8u, 0x00000003u, 1, 0x0000C9D3u},
        {0x07654321u, 0x00001234u, 0, 0x93E9B9EFu}, {0x07654321u, 0x00001234u, 1, 0x93EA1103u},
        {0x89ABCDEFu, 0x00123456u, 0, 0xA608FE7Cu}, {0x89ABCDEFu, 0x00123456u, 1, 0xA609027Du},
        {0x00003039u, 0xFFFFFFF0u, 1, 0xFFCD23E1u}, {0xFFFFFFFFu, 0x7FFFFFFFu, 0, 0x80000011u},
    };
    for (u32 i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        muldiv_reads(cases[i].a, cases[i].b, s_words, cases[i].way); /* fills the cache */
        check_eq("HI and LO read at every distance",
                 muldiv_reads(cases[i].a, cases[i].b, s_words, cases[i].way), cases[i].sum);
    }
}

/* Blocks entered in the timing state the block before them left, on every
 * pass and at each of the chain's first three blocks; the counter restarted
 * and read inside the chain shows each block's cycles. */
static void credit_chain_test(void) {
    static const struct {
        u32 n, start, sum;
    } cases[] = {
        {1, 0, 0x1D}, {8, 0, 0x270}, {1, 1, 0x33}, {5, 1, 0x133}, {1, 2, 0x42}, {5, 2, 0x142},
    };
    for (u32 i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        credit_chain(s_words, cases[i].n, cases[i].start); /* fills the cache */
        check_eq("blocks entered in the state left before them",
                 credit_chain(s_words, cases[i].n, cases[i].start), cases[i].sum);
    }
}

static void ram_code_test(void) {
    typedef u32 (*ram_fn)(u32 first, u32 passes, u32 flip, u32 value);
    volatile u32* copy = (volatile u32*)0x80180000u;
    for (const u32* w = ram_code; w < ram_code_end; w++) *copy++ = *w;
    const ram_fn run = (ram_fn)0x80180000u;
    const u32 add5 = 0x24020005u; /* addiu v0, zero, 5 */
    const u32 or1 = 0x34E20001u;  /* ori v0, a3, 1 */
    check_eq("code rewritten ahead of the pc", run(add5, 3, add5 ^ or1, 0x10F), 5 + 0x10F + 5);
    check_eq("the same code run again", run(or1, 4, add5 ^ or1, 0x10F), 2 * (0x10F + 5));
}

int main(void) {
    if (s_never) {
        exc_handler();
        syscall_return();
    }
    install_vector();
    for (u32 i = 0; i < 64; i++) s_words[i] = i * 7 + 1;
    check_eq("loop entered with a load pending", load_pending_loop(s_words, 64), 14176);
    u32 sum = 0;
    for (u32 i = 0; i < 1000; i++) sum += load_pending_loop(s_words, 1 + (i & 31));
    check_eq("many entries with a load pending", sum, 1200944);
    check_eq("block entered with credit left", credit_carry(s_words), 1 + 3 + 4 + 5 + 8 * 6);
    credit_chain_test();
    u32 expected = 0;
    for (u32 i = 0; i < 64; i++) expected += s_words[i] + i % 7 + i / 7;
    check_eq("HI and LO read while a divide runs", stall_after_load(s_words, 64), expected);
    stall_under_port_credit(300); /* the first run fills the cache */
    check_eq("LO read under a port load's credit", stall_under_port_credit(300),
             300 * 300 + GUEST_REG32(0x1F801D80u));
    check_eq("store into the routine's own page", own_page_store(0x00120034u), 0x00120069u);
    check_eq("a second store into that page", own_page_store(5), 11);
    counter_by_store(s_words); /* the first run fills the cache */
    check_eq("root counter written with a load pending", counter_by_store(s_words), 13);
    check_eq("stores made with a load pending", s_words[3], 1 + 1 + 15 + 1);
    check_eq("code before the patch", patched_value(), 1);
    volatile u32* slot = (volatile u32*)((u32)patched_value + 4);
    *slot = 0x24020000u | 77u; /* addiu v0, zero, 77 */
    check_eq("code after the patch", patched_value(), 77);
    muldiv_test();
    ram_code_test();
    io_load_test();
    gte_test();
    irq_test();
    irq_storm_test();
    return check_done();
}
