/* CPU-bound guest work for the interpreter benchmark: integer loops, memory
 * traffic and calls. One pass ends by jumping to 0x80000100; its checksum is
 * left at 0x80007FF8. */
#include "guest.h"

static u32 buffer[1024];

static u32 mix(u32 a, u32 b) { return (a ^ (b << 5)) + (b >> 3) * 2654435761u; }

static __attribute__((noinline)) u32 sum_range(const u32 *p, u32 n)
{
    u32 s = 0;
    for (u32 i = 0; i < n; i++) s += p[i] ^ (s >> 7);
    return s;
}

void _exit(int code)
{
    (void)code;
    __asm__ volatile("lui $t0, 0x8000\n\tori $t0, $t0, 0x0100\n\tjr $t0\n\tnop");
    for (;;) {}
}

int main(void)
{
    u32 h = 0x9E3779B9u;
    for (u32 round = 0; round < 8; round++) {
        for (u32 i = 0; i < 1024; i++) {
            h = mix(h, i + round);
            buffer[i] = buffer[(i * 13) & 1023] + h;
        }
        h ^= sum_range(buffer, 1024);
        u16 *half = (u16 *)buffer;
        for (u32 i = 0; i < 2048; i += 3) h += half[i] * (i | 1);
    }
    GUEST_REG32(0x80007FF8u) = h;
    return 0;
}
