/* A first guest program: integer work over data, BSS and 64-bit helpers
 * from libgcc, its verdict left in `smoke_result` (1 when every check held). */
#include "guest.h"

static const u32 primes[8] = {2, 3, 5, 7, 11, 13, 17, 19};
static u32 table[64];            /* BSS */
u32 smoke_seed = 0x12345678u;    /* data */
volatile u32 smoke_result;

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(void)
{
    u32 ok = 1;
    for (u32 i = 0; i < 64; i++)
        table[i] = smoke_seed * (i + 1) + primes[i & 7];
    u64 wide = (u64)table[3] * (u64)table[60];
    ok &= (u32)(wide / 1000003u) == (u32)(((u64)table[3] * table[60]) / 1000003u);
    ok &= fib(15) == 610;
    ok &= (s32)(-7) / 2 == -3;
    smoke_result = ok;
    return 0;
}
