/* The user heap of A(39h) InitHeap, A(33h) malloc and A(34h) free. Each block
 * starts with a header word: its size in bytes including the header, with
 * bit 0 set while the block is free (free() sets bit 0 of the word before
 * the pointer, as programs expect). */
#include "kernel.h"

static u32 *heap_start, *heap_end;

#define FREE_BIT 1u
#define HEADER 4u

void InitHeap(void *addr, u32 size)
{
    u32 start = ((u32)addr + 3) & ~3u;
    u32 end = ((u32)addr + size) & ~3u;
    if (end <= start + HEADER) {
        heap_start = heap_end = NULL;
        return;
    }
    heap_start = (u32 *)start;
    heap_end = (u32 *)end;
    heap_start[0] = (end - start) | FREE_BIT;
}

/* Joins a free block with the free blocks that follow it. */
static void coalesce(u32 *block)
{
    for (;;) {
        u32 *next = (u32 *)((u8 *)block + (*block & ~FREE_BIT));
        if (next >= heap_end || !(*next & FREE_BIT)) return;
        *block += *next & ~FREE_BIT;
    }
}

void *malloc(u32 size)
{
    if (!heap_start || size > 0x00800000u) return NULL;
    u32 need = ((size + 3) & ~3u) + HEADER;
    for (u32 *b = heap_start; b < heap_end; b = (u32 *)((u8 *)b + (*b & ~FREE_BIT))) {
        u32 bsize = *b & ~FREE_BIT;
        if (bsize < HEADER) return NULL; /* the heap was overwritten */
        if (!(*b & FREE_BIT)) continue;
        coalesce(b);
        bsize = *b & ~FREE_BIT;
        if (bsize < need) continue;
        if (bsize - need >= 2 * HEADER) {
            u32 *rest = (u32 *)((u8 *)b + need);
            *rest = (bsize - need) | FREE_BIT;
            bsize = need;
        }
        *b = bsize;
        return b + 1;
    }
    return NULL;
}

void free(void *ptr)
{
    if (!ptr) return;
    ((u32 *)ptr)[-1] |= FREE_BIT;
}

void *calloc(u32 n, u32 size)
{
    if (size && n > 0x00800000u / size) return NULL;
    void *p = malloc(n * size);
    if (p) memset(p, 0, n * size);
    return p;
}

void *realloc(void *ptr, u32 size)
{
    if (!ptr) return malloc(size);
    if (!size) {
        free(ptr);
        return NULL;
    }
    u32 old = (((u32 *)ptr)[-1] & ~FREE_BIT) - HEADER;
    if (old >= size) return ptr;
    void *p = malloc(size);
    if (p) {
        memcpy(p, ptr, old);
        free(ptr);
    }
    return p;
}
