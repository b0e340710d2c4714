/* The two library routines the compiler may call for block copies. */
#include "guest.h"

typedef __SIZE_TYPE__ size_t;

/* Kept as plain loops: the optimiser must not turn them into calls to themselves. */
#define PLAIN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))

PLAIN_LOOP void *memcpy(void *dst, const void *src, size_t n)
{
    u8 *d = dst;
    const u8 *s = src;
    while (n--)
        *d++ = *s++;
    return dst;
}

PLAIN_LOOP void *memset(void *dst, int c, size_t n)
{
    u8 *d = dst;
    while (n--)
        *d++ = (u8)c;
    return dst;
}
