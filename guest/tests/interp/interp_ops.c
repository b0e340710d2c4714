/* Integer instruction cases: division edge cases, products, shifts by
 * register, sign extensions, unaligned loads and stores, compares, branch
 * delay slots and links, calls and memory traffic. Every result goes to
 * out[] in a fixed order. */
#include "interp_ops.h"

/* Runs MIPS instructions on chosen operands and records what they leave in registers and memory,
   so that an interpreter and a reference CPU can be compared word by word. interp_ops_run sets the
   shared output pointer and count, then calls the case groups, which append through put(). A
   result is known only by its position, so adding, dropping or reordering a case shifts all that
   follow, and both builds must change together. Inline assembly pins the exact instruction where
   the compiler could choose another or fold the result. */
typedef unsigned int u32;
typedef int s32;

static unsigned n_out;
static u32 *g_out;

/* Results past INTERP_OPS_MAX are dropped without a sign, and the count then stops at the limit.
   The present cases give 965 words. */
static void put(u32 v) { if (n_out < INTERP_OPS_MAX) g_out[n_out++] = v; }

/* The groups pick operands by index: div_cases relies on the only zero being first, and
   shift_cases takes entries 5 to 10. */
static const u32 operands[] = {
    0u, 1u, 2u, 3u, 7u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu,
    0x12345678u, 0x87654321u, 0x0000FFFFu, 0xFFFF0000u, 31u, 32u, 33u,
};
#define N_OPERANDS (sizeof operands / sizeof operands[0])

/* Division by zero is left out: the reference CPU answers differently from
 * the console, whose values the interpreter's own tests pin down. */
static void div_cases(void)
{
    /* j starts at 1 to skip the zero divisor and visits 1, 7, 0xFFFFFFFF, 0x87654321 and 31. With
       0x80000000 as dividend, the third gives the one signed quotient that overflows. */
    for (unsigned i = 0; i < N_OPERANDS; i++)
        for (unsigned j = 1; j < N_OPERANDS; j += 3) {
            u32 a = operands[i], b = operands[j], lo, hi;
            /* Naming $zero as destination makes the assembler emit the bare instruction; the
               two-operand macro form would add its own checks around it. The quotient lands in LO,
               the remainder in HI. */
            __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                             : "=r"(lo), "=r"(hi) : "r"(a), "r"(b));
            put(lo); put(hi);
            __asm__ volatile("divu $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                             : "=r"(lo), "=r"(hi) : "r"(a), "r"(b));
            put(lo); put(hi);
        }
}

static void mult_cases(void)
{
    /* Even entries times odd ones. 0xFFFFFFFE by 0xFFFFFFFF tells the two products apart: signed
       it is -2 * -1, HI 0 and LO 2; unsigned, HI is 0xFFFFFFFD with the same LO. */
    for (unsigned i = 0; i < N_OPERANDS; i += 2)
        for (unsigned j = 1; j < N_OPERANDS; j += 2) {
            u32 a = operands[i], b = operands[j], lo, hi;
            __asm__ volatile("mult %2, %3\n\tmflo %0\n\tmfhi %1"
                             : "=r"(lo), "=r"(hi) : "r"(a), "r"(b));
            put(lo); put(hi);
            __asm__ volatile("multu %2, %3\n\tmflo %0\n\tmfhi %1"
                             : "=r"(lo), "=r"(hi) : "r"(a), "r"(b));
            put(lo); put(hi);
        }
}

static void shift_cases(void)
{
    /* Only the low five bits of the register count: 32 shifts by 0, while 33 and 0xFFFFFFE1 shift
       by 1. 0x80000000 shifted right by 33 is 0x40000000 with srlv and 0xC0000000 with srav. */
    static const u32 amounts[] = {0, 1, 4, 31, 32, 33, 63, 0xFFFFFFE1u};
    for (unsigned i = 5; i < 11; i++)
        for (unsigned j = 0; j < 8; j++) {
            u32 v = operands[i], s = amounts[j], r1, r2, r3;
            /* The outputs are early-clobber because the first shift writes its result while v and
               s are still to be read by the others. */
            __asm__ volatile("sllv %0, %3, %4\n\tsrlv %1, %3, %4\n\tsrav %2, %3, %4"
                             : "=&r"(r1), "=&r"(r2), "=&r"(r3) : "r"(v), "r"(s));
            put(r1); put(r2); put(r3);
        }
}

/* Volatile, so the loads really happen instead of being folded into constants. */
static volatile unsigned char bytes[16] = {
    0x01, 0x80, 0x7F, 0xFF, 0x34, 0x12, 0x00, 0x80,
    0xEF, 0xBE, 0xAD, 0xDE, 0x55, 0xAA, 0x0F, 0xF0,
};

static void extend_cases(void)
{
    /* Each value is read sign-extended and zero-extended. The first half-word is 0x8001 in
       little-endian order, giving 0xFFFF8001 and then 0x00008001. */
    volatile signed char *sb = (volatile signed char *)bytes;
    volatile short *sh = (volatile short *)bytes;
    volatile unsigned short *uh = (volatile unsigned short *)bytes;
    for (unsigned i = 0; i < 16; i++) { put((u32)(s32)sb[i]); put(bytes[i]); }
    for (unsigned i = 0; i < 8; i++) { put((u32)(s32)sh[i]); put(uh[i]); }
}

static void unaligned_cases(void)
{
    for (unsigned off = 0; off < 4; off++) {
        /* The presets have distinct bytes, so the ones a partial load keeps can be seen. The
           aligned word here is 0x80001234; at off 1, lwl makes v 0x12343344 and lwr makes w
           0x55800012. */
        u32 v = 0x11223344u, w = 0x55667788u;
        const volatile unsigned char *p = bytes + 4 + off;
        __asm__ volatile("lwl %0, 0(%1)" : "+r"(v) : "r"(p));
        __asm__ volatile("lwr %0, 0(%1)" : "+r"(w) : "r"(p));
        put(v); put(w);
        u32 full = 0xA5A5A5A5u;
        /* The usual pair for an unaligned word. At off 1 it gathers bytes 0x12, 0x00, 0x80, 0xEF
           into 0xEF800012, so nothing of the preset may survive. */
        __asm__ volatile("lwl %0, 3(%1)\n\tlwr %0, 0(%1)" : "+r"(full) : "r"(p));
        put(full);
    }
    for (unsigned off = 0; off < 4; off++) {
        static volatile u32 buf[2];
        /* Refilled before each store, so that untouched bytes show the pattern. At off 1, swl
           leaves buf[0] as 0xCCCC0102 and swr leaves it as 0x020304CC; the pair spills over,
           giving 0x0B0C0DCC and 0xDDDDDD0A. */
        buf[0] = 0xCCCCCCCCu; buf[1] = 0xDDDDDDDDu;
        volatile unsigned char *p = (volatile unsigned char *)buf + off;
        __asm__ volatile("swl %0, 0(%1)" : : "r"(0x01020304u), "r"(p) : "memory");
        put(buf[0]); put(buf[1]);
        buf[0] = 0xCCCCCCCCu; buf[1] = 0xDDDDDDDDu;
        __asm__ volatile("swr %0, 0(%1)" : : "r"(0x01020304u), "r"(p) : "memory");
        put(buf[0]); put(buf[1]);
        buf[0] = 0xCCCCCCCCu; buf[1] = 0xDDDDDDDDu;
        __asm__ volatile("swl %0, 3(%1)\n\tswr %0, 0(%1)" : : "r"(0x0A0B0C0Du), "r"(p) : "memory");
        put(buf[0]); put(buf[1]);
    }
}

static void compare_cases(void)
{
    for (unsigned i = 0; i < N_OPERANDS; i += 2)
        for (unsigned j = 0; j < N_OPERANDS; j += 3) {
            u32 a = operands[i], b = operands[j], lt, ltu;
            __asm__ volatile("slt %0, %2, %3\n\tsltu %1, %2, %3" : "=&r"(lt), "=&r"(ltu) : "r"(a), "r"(b));
            /* Signed answer in bit 0, unsigned in bit 1: 0x80000000 against 0 gives 1, and 0
               against 0x80000000 gives 2. */
            put(lt | ltu << 1);
        }
    for (unsigned i = 0; i < N_OPERANDS; i++) {
        u32 a = operands[i], r1, r2, r3, r4;
        /* sltiu sign-extends its immediate before comparing unsigned, so -1 means 0xFFFFFFFF and
           only that operand fails the test. */
        __asm__ volatile("slti %0, %4, -1\n\tsltiu %1, %4, -1\n\tslti %2, %4, 0x7FFF\n\tsltiu %3, %4, 0x8000"
                         : "=&r"(r1), "=&r"(r2), "=&r"(r3), "=&r"(r4) : "r"(a));
        put(r1 | r2 << 1 | r3 << 2 | r4 << 3);
        u32 s1, s2, s3;
        /* addiu sign-extends its immediate, while andi and xori zero-extend theirs: xori turns
           0xFFFFFFFF into 0xFFFF0000, leaving the upper half alone. */
        __asm__ volatile("addiu %0, %3, -32768\n\tandi %1, %3, 0x8001\n\txori %2, %3, 0xFFFF"
                         : "=&r"(s1), "=&r"(s2), "=&r"(s3) : "r"(a));
        put(s1); put(s2); put(s3);
        u32 n1, n2;
        __asm__ volatile("nor %0, %2, $zero\n\tsubu %1, $zero, %2" : "=&r"(n1), "=&r"(n2) : "r"(a));
        put(n1); put(n2);
    }
}

/* Branch delay slots: the slot runs on both paths; links name pc + 8. */
static void branch_cases(void)
{
    for (unsigned i = 0; i < 4; i++) {
        s32 v = (s32)i - 2;
        u32 r, taken, link;
        /* noreorder keeps the assembler from moving or filling the slots. The sum records the
           path: v = -2 gives 1 + 256 + 4096, doubled in the last slot, plus 3, so 8709; v = 0
           gives 549 and v = 1 gives 1058. */
        __asm__ volatile(
            ".set noreorder\n\t"
            "move %0, $zero\n\t"
            "bltz %1, 1f\n\t"
            "addiu %0, %0, 1\n\t"
            "addiu %0, %0, 16\n"
            "1:\n\t"
            "bgez %1, 2f\n\t"
            "addiu %0, %0, 256\n\t"
            "addiu %0, %0, 4096\n"
            "2:\n\t"
            "blez %1, 3f\n\t"
            "nop\n\t"
            "addiu %0, %0, 0x100\n"
            "3:\n\t"
            "bgtz %1, 4f\n\t"
            "sll %0, %0, 1\n\t"
            "addiu %0, %0, 3\n"
            "4:\n\t"
            ".set reorder"
            : "=&r"(r) : "r"(v));
        put(r);
        /* The linking branches overwrite $ra even when not taken, so it is kept in $t8 and put
           back at the end. The first result is 10 for negative v and 3 otherwise. */
        __asm__ volatile(
            ".set noreorder\n\t"
            "move $t8, $ra\n\t"
            "move %0, $zero\n\t"
            "bltzal %2, 5f\n\t"
            "addiu %0, %0, 2\n\t"
            "addiu %0, %0, 1\n"
            "5:\n\t"
            "bgezal %2, 6f\n\t"
            "nop\n\t"
            "addiu %0, %0, 8\n"
            "6:\n\t"
            "bal 7f\n\t"
            "nop\n"
            "7:\n\t"
            "la $t9, 7b\n\t"
            "subu %1, $ra, $t9\n\t"
            "move $ra, $t8\n\t"
            ".set reorder"
            : "=&r"(taken), "=&r"(link) : "r"(v) : "t8", "t9");
        put(taken);
        /* Label 7 sits right after the slot, at pc + 8, so the difference is 0. Storing it rather
           than $ra keeps the result independent of the load address. */
        put(link);
    }
}

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static u32 traffic(void)
{
    /* Never cleared, so the hash depends on the zeros of the first run; a second run in the same
       process would answer differently. */
    static u32 table[256];
    u32 h = 2166136261u;
    for (u32 round = 0; round < 4; round++)
        for (u32 i = 0; i < 256; i++) {
            /* The source index jumps around the table, mixing entries already rewritten in this
               round with older ones. */
            table[i] = table[(i * 7 + round) & 255] * 16777619u + (h ^= i);
            h = (h ^ table[i]) * 16777619u;
        }
    return h;
}

static s32 cdiv(s32 a, s32 b) { return b ? a / b : 0; }

/* out needs room for INTERP_OPS_MAX words. Resetting the count makes each call start again at
   out[0]. */
unsigned interp_ops_run(unsigned *out)
{
    g_out = out;
    n_out = 0;
    div_cases();
    mult_cases();
    shift_cases();
    extend_cases();
    unaligned_cases();
    compare_cases();
    branch_cases();
    put(fib(18));
    put(traffic());
    /* C division truncates toward zero: -3 for both quotients, and -1 for the remainder below. */
    put((u32)cdiv(-7, 2));
    put((u32)cdiv(7, -2));
    put((u32)(-7 % 3));
    return n_out;
}
