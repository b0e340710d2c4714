/* A-table library functions that take callbacks or give floating-point
 * results: qsort, lsearch, bsearch and atof. */
#include "kernel.h"

typedef int (*compare_fn)(const void *, const void *);

static void swap_bytes(u8 *a, u8 *b, u32 width)
{
    for (u32 i = 0; i < width; i++) {
        u8 t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

/* Moves the element at `at` down the heap of n elements. */
static void sift_down(u8 *base, u32 at, u32 n, u32 width, compare_fn cmp)
{
    for (;;) {
        u32 child = 2 * at + 1;
        if (child >= n) return;
        if (child + 1 < n && cmp(base + child * width, base + (child + 1) * width) < 0) child++;
        if (cmp(base + at * width, base + child * width) >= 0) return;
        swap_bytes(base + at * width, base + child * width, width);
        at = child;
    }
}

/* A(31h) qsort(base, n, width, cmp): a heap sort, so that neither the
 * kernel stack nor the caller's grows with n. */
void qsort(void *base, u32 n, u32 width, compare_fn cmp)
{
    u8 *b = base;
    if (!b || !cmp || width == 0 || n < 2) return;
    for (u32 i = n / 2; i-- > 0;) sift_down(b, i, n, width, cmp);
    for (u32 end = n - 1; end > 0; end--) {
        swap_bytes(b, b + end * width, width);
        sift_down(b, 0, end, width, cmp);
    }
}

/* A(35h) lsearch(key, base, n, width, cmp): the first element cmp finds
 * equal to the key (cmp(key, element) == 0), or NULL. */
void *lsearch(const void *key, void *base, u32 n, u32 width, compare_fn cmp)
{
    u8 *b = base;
    if (!b || !cmp) return NULL;
    for (u32 i = 0; i < n; i++)
        if (cmp(key, b + i * width) == 0) return b + i * width;
    return NULL;
}

/* A(36h) bsearch(key, base, n, width, cmp) over elements sorted by cmp. */
void *bsearch(const void *key, void *base, u32 n, u32 width, compare_fn cmp)
{
    u8 *b = base;
    if (!b || !cmp) return NULL;
    u32 lo = 0, hi = n;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        int c = cmp(key, b + mid * width);
        if (c == 0) return b + mid * width;
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return NULL;
}

static int is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* A binary number mant x 2^exp, mant kept with its top bit set. */
struct wide {
    u64 mant;
    int exp;
};

static void normalise(struct wide *w)
{
    while (!(w->mant >> 63)) {
        w->mant <<= 1;
        w->exp--;
    }
}

static void times_ten(struct wide *w)
{
    /* 10/16 of the mantissa fits in 64 bits: 2^4 goes to the exponent. */
    w->mant = (w->mant >> 4) * 10;
    w->exp += 4;
    normalise(w);
}

/* n / 10 with shifts and adds: the kernel links no 64-bit division. */
static u64 div10(u64 n)
{
    u64 q = (n >> 1) + (n >> 2);
    q += q >> 4;
    q += q >> 8;
    q += q >> 16;
    q += q >> 32;
    q >>= 3;
    u64 r = n - ((q << 3) + (q << 1));
    return q + (r > 9);
}

static void over_ten(struct wide *w)
{
    w->mant = div10(w->mant);
    normalise(w);
}

/* A(0Bh) atof(s): [space][sign]digits[.digits][(e|E)[sign]digits]. The
 * kernel has no floating-point unit: the result is built as the bits of an
 * IEEE double, which the calling convention returns in v0/v1. Results too
 * small for a normal double are 0, too large are infinity. */
u64 atof(const char *s)
{
    if (!s) return 0;
    while (is_space(*s)) s++;
    u64 sign = *s == '-' ? 1ull << 63 : 0;
    if (*s == '-' || *s == '+') s++;
    u64 mantissa = 0;
    int exponent = 0, digits = 0;
    for (; *s >= '0' && *s <= '9'; s++, digits++) {
        if (mantissa < 100000000000000000ull) mantissa = mantissa * 10 + (u32)(*s - '0');
        else exponent++;
    }
    if (*s == '.') {
        for (s++; *s >= '0' && *s <= '9'; s++, digits++) {
            if (mantissa < 100000000000000000ull) {
                mantissa = mantissa * 10 + (u32)(*s - '0');
                exponent--;
            }
        }
    }
    if (digits && (*s == 'e' || *s == 'E')) {
        const char *e = s + 1;
        int minus = *e == '-';
        if (*e == '-' || *e == '+') e++;
        int v = 0;
        for (; *e >= '0' && *e <= '9'; e++)
            if (v < 10000) v = v * 10 + (*e - '0');
        exponent += minus ? -v : v;
    }
    if (mantissa == 0) return sign;
    if (exponent > 400) return sign | 0x7FF0000000000000ull;
    if (exponent < -400) return sign;
    struct wide w = {mantissa, 63};
    normalise(&w);
    for (; exponent > 0; exponent--) times_ten(&w);
    for (; exponent < 0; exponent++) over_ten(&w);
    /* 53 bits rounded to nearest; a carry out of them moves the exponent. */
    u64 bits = (w.mant >> 11) + ((w.mant >> 10) & 1);
    int biased = w.exp - 63 + 1023 + 63;
    if (bits >> 53) {
        bits >>= 1;
        biased++;
    }
    if (biased >= 0x7FF) return sign | 0x7FF0000000000000ull;
    if (biased <= 0) return sign;
    return sign | (u64)biased << 52 | (bits & 0x000FFFFFFFFFFFFFull);
}
