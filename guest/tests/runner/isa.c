/* The integer instruction set: loads and stores of every width, the load
 * delay slot, branches and jumps with their delay slots, multiply and divide
 * corners. */
#include "check.h"

/* Loads read words 0 and 1, which nothing here writes; stores go to words 2 to 4. The expected
   values assume little-endian order: byte 0 is 0xEF and byte 3 is 0x89. The array is volatile so
   that the compiler really performs each access at its stated width. */
static volatile u32 s_words[6] = {0x89ABCDEFu, 0x01234567u, 0, 0, 0, 0};

static void loads_and_stores(void) {
    volatile u8* b = (volatile u8*)s_words;
    volatile u16* h = (volatile u16*)s_words;
    check_eq("lb sign-extends", (u32)(s32)(s8)b[0], 0xFFFFFFEFu);
    check_eq("lbu zero-extends", (u32)b[3], 0x89u);
    check_eq("lh sign-extends", (u32)(s32)(s16)h[1], 0xFFFF89ABu);
    check_eq("lhu zero-extends", (u32)h[0], 0xCDEFu);
    check_eq("lw", s_words[1], 0x01234567u);
    /* Cleared first because sb and sh must leave the neighbouring bytes alone: 0x11 lands in byte
       0, 0x2233 in bytes 2 and 3, and byte 1 has to stay 0. */
    s_words[2] = 0;
    b[8] = 0x11;
    h[5] = 0x2233;
    check_eq("sb and sh", s_words[2], 0x22330011u);
    /* All ones, so a byte that neither half of the unaligned load fills shows up as FF. lwr at
       offset 1 brings bytes 1 to 3 in as the low 0x89ABCD, and lwl at offset 4 puts byte 4, 0x67,
       on top. */
    u32 v = 0xFFFFFFFFu;
    /* Unaligned word at byte 1: lwr then lwl, as compilers emit them. */
    __asm__ volatile("lwr %0, 1(%1)\n\tlwl %0, 4(%1)\n\tnop" : "+r"(v) : "r"(s_words));
    check_eq("lwl and lwr", v, 0x6789ABCDu);
    s_words[3] = 0;
    s_words[4] = 0;
    /* The mirror of the unaligned load, storing at byte 13, which is byte 1 of word 3. swr puts
       B2C3D4 in that word's upper three bytes, and swl puts the remaining A1 in the lowest byte of
       word 4. */
    __asm__ volatile("swr %0, 13(%1)\n\tswl %0, 16(%1)" : : "r"(0xA1B2C3D4u), "r"(s_words) : "memory");
    check_eq("swr stores the low bytes", s_words[3], 0xB2C3D400u);
    check_eq("swl stores the high byte", s_words[4], 0xA1u);
}

/* Code built by C compilers never reads a register in its load delay slot,
 * and translated code does not model the slot's stale value: only the result
 * after the slot is checked. */
static void load_delay(void) {
    /* The register holds 5 before the load, so a load that never lands is visible. The
       early-clobber output keeps it apart from the address register, which li would otherwise
       overwrite before lw uses it. */
    u32 after;
    __asm__ volatile(".set noreorder\n\t"
                     "li %0, 5\n\t"
                     "lw %0, 0(%1)\n\t"
                     "nop\n\t"
                     ".set reorder"
                     : "=&r"(after)
                     : "r"(&s_words[1]));
    check_eq("load result after the slot", after, 0x01234567u);
}

static void branches(void) {
    u32 slot = 0, taken = 0;
    /* noreorder stops the assembler from filling or moving delay slots, so the addiu stays
       directly behind the branch. The 99 is reached only if the branch falls through. */
    __asm__ volatile(".set noreorder\n\t"
                     "li %1, 0\n\t"
                     "beq $zero, $zero, 1f\n\t"
                     "addiu %0, $zero, 7\n\t"
                     "li %1, 99\n"
                     "1:\n\t"
                     ".set reorder"
                     : "=&r"(slot), "=&r"(taken));
    check_eq("taken branch runs its delay slot", slot, 7);
    check_eq("taken branch skips the fall-through", taken, 0);
    u32 n = 0;
    /* The counter tells the paths apart: 1 from the slot plus 2 from the fall-through gives 3,
       while a branch wrongly taken would give 1. */
    __asm__ volatile(".set noreorder\n\t"
                     "li %0, 0\n\t"
                     "bne $zero, $zero, 1f\n\t"
                     "addiu %0, %0, 1\n\t"
                     "addiu %0, %0, 2\n"
                     "1:\n\t"
                     ".set reorder"
                     : "=&r"(n));
    check_eq("untaken branch runs slot and fall-through", n, 3);
    s32 neg = -3;
    u32 flags = 0;
    if (neg < 0) flags |= 1;
    if (neg <= 0) flags |= 2;
    if (neg > 0) flags |= 4;
    if (neg >= -3) flags |= 8;
    check_eq("signed compare branches", flags, 0xB);
    u32 ra_seen = 0, ret = 0;
    /* bal links to the "b 2f" behind its slot, and jr returns there. ret is set to 1 in bal's slot
       and raised to 2 in jr's, so 2 proves that both slots ran, in order. $31 is listed as
       clobbered because bal overwrites it. */
    __asm__ volatile(".set noreorder\n\t"
                     "bal 1f\n\t"
                     "li %1, 1\n\t"
                     "b 2f\n\t"
                     "nop\n"
                     "1:\n\t"
                     "move %0, $ra\n\t"
                     "jr $ra\n\t"
                     "addiu %1, %1, 1\n"
                     "2:\n\t"
                     ".set reorder"
                     : "=&r"(ra_seen), "=&r"(ret)
                     :
                     : "$31");
    check_true("bal links past its delay slot", ra_seen != 0 && ret == 2, "wrong link or slot");
}

/* Shifts and compares the compiler might fold: operands come through volatile. */
static volatile u32 s_ops[3] = {0x80000001u, 3u, 0xFFFFFFFEu};

static void alu(void) {
    const u32 a = s_ops[0], n = s_ops[1], m = s_ops[2];
    u32 r;
    __asm__ volatile("sra %0, %1, 4" : "=r"(r) : "r"(a));
    check_eq("sra keeps the sign", r, 0xF8000000u);
    /* The shift amount is 35, whose low five bits are 3. */
    __asm__ volatile("srlv %0, %1, %2" : "=r"(r) : "r"(a), "r"(n + 32));
    check_eq("srlv uses the low five bits", r, 0x10000000u);
    __asm__ volatile("sllv %0, %1, %2" : "=r"(r) : "r"(a), "r"(n));
    check_eq("sllv", r, 0x00000008u);
    __asm__ volatile("slt %0, %1, %2" : "=r"(r) : "r"(m), "r"(n));
    check_eq("slt is signed", r, 1);
    __asm__ volatile("sltu %0, %1, %2" : "=r"(r) : "r"(m), "r"(n));
    check_eq("sltu is unsigned", r, 0);
    /* The immediate becomes 0xFFFFFFFF and is then compared unsigned, so 0xFFFFFFFE is below it. */
    __asm__ volatile("sltiu %0, %1, -1" : "=r"(r) : "r"(m));
    check_eq("sltiu sign-extends its immediate", r, 1);
    __asm__ volatile("addiu %0, %1, -4" : "=r"(r) : "r"(n));
    check_eq("addiu wraps", r, 0xFFFFFFFFu);
    __asm__ volatile("nor %0, %1, %2" : "=r"(r) : "r"(a), "r"(n));
    check_eq("nor", r, 0x7FFFFFFCu);
    __asm__ volatile("lui %0, 0x8000\n\tori %0, %0, 0xFFFF" : "=r"(r));
    check_eq("lui and ori", r, 0x8000FFFFu);
    __asm__ volatile("xori %0, %1, 0xFFFF" : "=r"(r) : "r"(m));
    check_eq("xori zero-extends its immediate", r, 0xFFFF0001u);
}

static void link_branches(void) {
    /* $ra is kept in $t9 around the test, because the link overwrites it even though zero is not
       negative and the branch falls through. */
    u32 ra_val = 0, hit = 0;
    /* bltzal links even when it is not taken. */
    __asm__ volatile(".set noreorder\n\t"
                     "move $t9, $ra\n\t"
                     "li %1, 0\n\t"
                     "bltzal $zero, 1f\n\t"
                     "nop\n\t"
                     "move %0, $ra\n\t"
                     "b 2f\n\t"
                     "nop\n"
                     "1:\n\t"
                     "li %1, 1\n"
                     "2:\n\t"
                     "move $ra, $t9\n\t"
                     ".set reorder"
                     : "=&r"(ra_val), "=&r"(hit)
                     :
                     : "$25", "$31");
    check_true("bltzal not taken still links", ra_val != 0 && hit == 0, "no link or taken");
    s32 zero = (s32)s_words[2] * 0;
    u32 flags = 0;
    if (zero >= 0) flags |= 1;   /* bgez */
    if (zero > 0) flags |= 2;    /* bgtz */
    if (zero <= 0) flags |= 4;   /* blez */
    if (zero < 0) flags |= 8;    /* bltz */
    check_eq("compare-with-zero branches at zero", flags, 5);
}

/* noinline keeps the body out of jumps, so that the call and return remain. */
static u32 __attribute__((noinline)) twice(u32 x) { return x * 2; }

static void jumps(void) {
    check_eq("jal and jr", twice(21), 42);
}

/* Each case reads both halves of the result: LO has the low product or the quotient, HI the high
   product or the remainder. Naming $zero as the destination of div makes the assembler emit the
   bare instruction, without its own checks for zero and overflow, which would trap the cases
   below. */
static void mul_div(void) {
    u32 lo, hi;
    __asm__ volatile("mult %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(-3), "r"(7));
    check_eq("mult lo", lo, (u32)-21);
    check_eq("mult hi", hi, 0xFFFFFFFFu);
    __asm__ volatile("multu %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(0xFFFFFFFFu), "r"(2));
    check_eq("multu hi", hi, 1);
    /* Division by zero does not trap on this CPU: LO becomes -1 for a dividend of zero or more and
       1 for a negative one, and HI keeps the dividend. */
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(7), "r"(0));
    check_eq("div by zero positive lo", lo, 0xFFFFFFFFu);
    check_eq("div by zero positive hi", hi, 7);
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(-7), "r"(0));
    check_eq("div by zero negative lo", lo, 1);
    /* The true quotient, 2 to the 31st, does not fit in a signed word, so LO keeps 0x80000000 and
       the remainder is 0. */
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(0x80000000u), "r"(-1));
    check_eq("div overflow lo", lo, 0x80000000u);
    check_eq("div overflow hi", hi, 0);
    __asm__ volatile("divu $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(5), "r"(0));
    check_eq("divu by zero lo", lo, 0xFFFFFFFFu);
    /* -7 = 2 * -3 - 1, so the quotient is -3 rather than the -4 that rounding down would give. */
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(-7), "r"(2));
    check_eq("div rounds toward zero", lo, (u32)-3);
    check_eq("div remainder takes the dividend's sign", hi, (u32)-1);
}

int main(void) {
    loads_and_stores();
    load_delay();
    alu();
    branches();
    link_branches();
    jumps();
    mul_div();
    return check_done();
}
