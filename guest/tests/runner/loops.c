/* Loops run translated and interpreted: both runs must print the same
 * results and stop at the same guest cycle, however the iterations meet a
 * cache miss, a port, the scratchpad, an interrupt or a maintenance exit. */
#include "check.h"
#include "exc_vector.h"

u32 bubble_pass(u32* words, u32 n);
u32 pick_sum(const u32* records, u32 n);
void evict_bubble(void);
u32 table_pick(u32 k);
extern u32 table_cases[4];
extern const u32 table_elsewhere[2];

#define I_STAT GUEST_REG32(0x1F801070u)
#define I_MASK GUEST_REG32(0x1F801074u)
#define T2_MODE GUEST_REG32(0x1F801124u)
#define T2_TARGET GUEST_REG32(0x1F801128u)
#define DPCR 0x1F8010F0u
#define SCRATCH 0x1F800040u

static volatile u32 s_never;
static u32 s_words[256];
static u32 s_vals[64];
static u32 s_records[2 * 64];
static u32 s_sink[64];

/* Sorts n words by bubble passes; answers the swaps. */
static u32 bubble_sort(u32* w, u32 n) {
    u32 swaps = 0;
    for (u32 left = n; left >= 2; left--) swaps += bubble_pass(w, left);
    return swaps;
}

static u32 sorted(const u32* w, u32 n) {
    for (u32 i = 1; i < n; i++)
        if (w[i - 1] > w[i]) return 0;
    return 1;
}

static void late_words(u32 last) {
    for (u32 i = 0; i < 64; i++) s_words[i] = i + 10;
    s_words[63] = last;
}

/* Sorted words but the last: only the pass's last iteration swaps, after
 * many in the loop's copies, its line evicted or not. */
static void late_swap_test(void) {
    late_words(1);
    evict_bubble();
    check_eq("a late swap whose line was evicted", bubble_pass(s_words, 64), 1);
    check_eq("the swap made", s_words[62] + (s_words[63] << 8), 1 + (72 << 8));
    late_words(2);
    check_eq("a late swap from the cache", bubble_pass(s_words, 64), 1);
    late_words(3);
    evict_bubble();
    check_eq("a pass with no swap after the eviction", bubble_pass(s_words, 63), 0);
}

/* Records reading RAM, a port and the scratchpad and storing to RAM and
 * the scratchpad, mixed with skipped ones; answers their sum. */
static u32 fill_records(void) {
    volatile u32* scratch = (volatile u32*)SCRATCH;
    *scratch = 0x00010203u;
    const u32 dpcr = GUEST_REG32(DPCR);
    u32 sum = 0;
    for (u32 i = 0; i < 64; i++) {
        s_vals[i] = i * 3 + 1;
        u32 src = 0, dst = (u32)&s_sink[i];
        switch (i % 5) {
        case 0: src = (u32)&s_vals[i]; break;
        case 1: src = DPCR; break;
        case 2: src = SCRATCH; dst = SCRATCH + 4; break;
        case 3: break;
        default: src = (u32)&s_vals[i]; dst = SCRATCH + 8; break;
        }
        s_records[2 * i] = src;
        s_records[2 * i + 1] = dst;
        if (src != 0) sum += src == DPCR ? dpcr : src == SCRATCH ? 0x00010203u : s_vals[i];
    }
    return sum;
}

static void leaving_test(void) {
    const u32 sum = fill_records();
    pick_sum(s_records, 64); /* the first run fills the cache */
    check_eq("loads and stores leaving RAM inside iterations", pick_sum(s_records, 64), sum);
    const u32 first61 = pick_sum(s_records, 61);
    check_eq("the store to RAM", s_sink[60], first61);
    const u32 first5 = pick_sum(s_records, 5);
    check_eq("the store to the scratchpad", GUEST_REG32(SCRATCH + 8), first5);
}

/* A switch through a jump table, also once its entries point at words no
 * case names. */
static void table_test(void) {
    u32 sum = 0;
    for (u32 round = 0; round < 50; round++)
        for (u32 k = 0; k < 6; k++) sum += table_pick(k);
    check_eq("the cases of a jump table", sum, 50 * (10 + 20 + 30 + 40 + 99 + 99));
    const u32 second = table_cases[1], third = table_cases[2];
    table_cases[1] = table_elsewhere[1];
    table_cases[2] = table_elsewhere[0];
    check_eq("an entry between two cases", table_pick(1), 50);
    check_eq("an entry below the lowest case", table_pick(2), 7);
    check_eq("the entries left as they were", table_pick(0) + table_pick(3), 50);
    table_cases[1] = second;
    table_cases[2] = third;
    check_eq("the entries put back", table_pick(1) + table_pick(2), 50);
}

/* A long sort, once quiet (its exits cross maintenance exits) and once
 * with a root counter interrupt every few hundred cycles. */
static void long_sort_test(int storm) {
    const u32 taken_before = exc_log[1];
    for (u32 i = 0; i < 256; i++) s_words[i] = (i * 0x9E3779B1u) >> 20;
    u32 inversions = 0;
    for (u32 i = 0; i < 256; i++)
        for (u32 j = i + 1; j < 256; j++) inversions += s_words[i] > s_words[j];
    const u32 sum = fill_records();
    if (storm) {
        I_STAT = 0;
        I_MASK = 1u << 6;
        T2_TARGET = 347;
        T2_MODE = (1u << 3) | (1u << 4) | (1u << 6);
        set_sr(get_sr() | 0x401u);
    }
    const u32 swaps = bubble_sort(s_words, 256);
    u32 picked = 0;
    for (u32 i = 0; i < 20; i++) picked += pick_sum(s_records, 64);
    if (storm) {
        set_sr(get_sr() & ~1u);
        T2_MODE = 0;
        I_MASK = 0;
    }
    check_true(storm ? "sorted with interrupts due" : "sorted", sorted(s_words, 256), "unsorted");
    check_eq(storm ? "one swap per inversion with interrupts due" : "one swap per inversion",
             swaps, inversions);
    check_eq(storm ? "records summed with interrupts due" : "records summed", picked, 20 * sum);
    if (storm)
        check_true("the root counter interrupted it many times", exc_log[1] - taken_before > 100,
                   "few interrupts");
}

int main(void) {
    if (s_never) {
        exc_handler();
        syscall_return();
    }
    install_vector();
    late_swap_test();
    leaving_test();
    table_test();
    long_sort_test(0);
    long_sort_test(1);
    return check_done();
}
