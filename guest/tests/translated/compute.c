/*
 * Runs a fixed mix of integer routines and folds their results into words that can be compared
 * between builds. One entry point fills the result array from constant inputs, and the other
 * chains rounds through an accumulator, so each round's data depends on the one before. Both share
 * the static work arrays but refill what they read first, so neither depends on an earlier call.
 * The shared arrays also mean that two calls must not overlap.
 */
#include "compute.h"

typedef unsigned int u32;
typedef int s32;
typedef unsigned char u8;
typedef unsigned long long u64;
typedef long long s64;

#define NOINLINE __attribute__((noinline))

static u32 scratch[64];
static u8 bytes[80];

static NOINLINE u32 sum_loop(u32 n) {
    u32 s = 0;
    for (u32 i = 0; i < n; i++) s += i * i + (s >> 3);
    return s;
}

static NOINLINE u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static NOINLINE u32 ackermann_small(u32 m, u32 n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann_small(m - 1, 1);
    return ackermann_small(m - 1, ackermann_small(m, n - 1));
}

/* Dense cases: gcc builds a jump table and a `jr` through a register. */
static NOINLINE u32 switch_step(u32 k, u32 v) {
    switch (k) {
    case 0: return v + 17;
    case 1: return v ^ 0x5A5A;
    case 2: return v * 3;
    case 3: return v >> 1;
    case 4: return v - 99;
    case 5: return ~v;
    case 6: return v << 2;
    case 7: return v | 0x100;
    case 8: return v & 0xFFFF00FF;
    case 9: return v + (v >> 7);
    case 10: return v * 7 + 1;
    default: return v;
    }
}

static NOINLINE u32 switch_calc(u32 seed) {
    u32 v = seed;
    for (u32 i = 0; i < 200; i++) v = switch_step((i * 7 + v) % 12, v);
    return v;
}

/* Unaligned word loads and stores: packed fields give lwl/lwr, swl/swr. */
struct __attribute__((packed)) unaligned_word {
    u8 pad;
    u32 w;
};

/* Word i covers bytes i+1 to i+4 of base, because the field sits after the pad byte. The 80-byte
   array therefore allows a count of at most 76. */
static NOINLINE u32 unaligned_sum(const u8* base, u32 count) {
    u32 s = 0;
    for (u32 i = 0; i < count; i++) {
        const struct unaligned_word* p = (const struct unaligned_word*)(base + i);
        s = s * 31 + p->w;
    }
    return s;
}

static NOINLINE void unaligned_store(u8* base, u32 offset, u32 value) {
    struct unaligned_word* p = (struct unaligned_word*)(base + offset);
    p->w = value;
}

static NOINLINE void sort_words(u32* a, u32 n) {
    /* After pass i the largest i+1 words are in place at the end, so the inner loop stops at n -
       i. That difference is at least 1 here, so the unsigned subtraction cannot wrap. */
    for (u32 i = 0; i < n; i++)
        for (u32 j = 0; j + 1 < n - i; j++)
            if (a[j] > a[j + 1]) {
                u32 t = a[j];
                a[j] = a[j + 1];
                a[j + 1] = t;
            }
}

static NOINLINE u32 op_add(u32 a, u32 b) { return a + b; }
static NOINLINE u32 op_mul(u32 a, u32 b) { return a * b; }
static NOINLINE u32 op_xor(u32 a, u32 b) { return a ^ (b << 3); }
static u32 (*const ops[3])(u32, u32) = {op_add, op_mul, op_xor};

static NOINLINE u32 indirect_calls(u32 seed) {
    u32 v = seed;
    for (u32 i = 0; i < 30; i++) v = ops[i % 3](v, i + 1);
    return v;
}

/* A zero b skips both divisions and leaves their terms 0. The pair 0x80000000 and 0xFFFFFFFF must
   not be passed, as the signed remainder would overflow. */
static NOINLINE u32 wide_math(u32 a, u32 b) {
    s64 p = (s64)(s32)a * (s64)(s32)b;
    u64 q = (u64)a * (u64)b;
    u32 d = b ? a / b : 0;
    s32 m = (s32)b != 0 ? (s32)a % (s32)b : 0;
    return (u32)(p >> 32) ^ (u32)q ^ (u32)(q >> 32) ^ d ^ (u32)m;
}

static NOINLINE u32 halves_and_bytes(void) {
    /* Volatile forces real narrow loads with sign or zero extension: -5 - 3702 + 244395 + 240 =
       240928. */
    volatile signed char sb = -5;
    volatile short sh = -1234;
    volatile unsigned short uh = 0xBEEF;
    volatile u8 ub = 0xF0;
    return (u32)(s32)sb + (u32)(s32)sh * 3 + uh * 5u + ub;
}

void compute_all(u32* out) {
    for (u32 i = 0; i < sizeof bytes; i++) bytes[i] = (u8)(i * 37 + 11);
    for (u32 i = 0; i < 64; i++) scratch[i] = (i * 2654435761u) >> 7;
    out[0] = sum_loop(1000);
    out[1] = fib(18);
    out[2] = ackermann_small(2, 3);
    out[3] = switch_calc(12345);
    out[4] = unaligned_sum(bytes, 60);
    /* These write bytes 6 to 9 and 11 to 14, inside the 23 bytes the next sum reaches, so out[4]
       must be taken before them. */
    unaligned_store(bytes, 5, 0xA1B2C3D4u);
    unaligned_store(bytes, 10, 0x01020304u);
    out[5] = unaligned_sum(bytes, 20);
    sort_words(scratch, 64);
    out[6] = scratch[0] ^ scratch[31] ^ scratch[63];
    out[7] = indirect_calls(77);
    out[8] = wide_math(0x89ABCDEFu, 0x12345u);
    out[9] = wide_math(0xFFFFFFF0u, 0x7FFFFFFFu);
    out[10] = wide_math(12345u, 0);
    out[11] = halves_and_bytes();
    u32 h = 0;
    for (u32 i = 0; i < 64; i++) h = h * 33 + scratch[i];
    out[12] = h;
    /* Selectors 11 and 40 both take the default, one just past the last case and one far beyond
       it. */
    out[13] = switch_step(5, 0x1234) + switch_step(11, 3) + switch_step(40, 9);
    out[14] = fib(1) + fib(0);
    out[15] = 0xC0DEC0DEu;
}

u32 compute_workload(u32 rounds) {
    u32 acc = 0;
    for (u32 r = 0; r < rounds; r++) {
        for (u32 i = 0; i < 64; i++) scratch[i] = (i + r) * 2654435761u ^ acc;
        sort_words(scratch, 32);
        acc += sum_loop(50) + switch_calc(r) + indirect_calls(acc) + fib(8);
        /* The sixth smallest of the 32 sorted words, so a wrong sort changes every later round. */
        acc ^= scratch[5];
    }
    return acc;
}
