/* Kernel heap (0xE000-0xFFFF) holding the control blocks. The blocks are
 * made once at start-up and again by SetConf, which starts the heap over. */
#include "kernel.h"

static u8 *kheap_next, *kheap_end;

/* C(08h) */
void SysInitMemory(void *addr, u32 size)
{
    kheap_next = addr;
    kheap_end = (u8 *)addr + size;
}

/* B(00h): word-aligned blocks; NULL when the heap is exhausted. */
void *alloc_kernel_memory(u32 size)
{
    size = (size + 3) & ~3u;
    if (!kheap_next || size > (u32)(kheap_end - kheap_next)) return NULL;
    void *p = kheap_next;
    kheap_next += size;
    return p;
}

/* B(01h): blocks are released all at once by SysInitMemory. */
int free_kernel_memory(void *ptr)
{
    (void)ptr;
    return 0;
}
