/* The CPU's write queue, run translated and interpreted: stores to a slow
 * region cost their instruction cycle while the queue has room, a fifth
 * store in flight waits for the oldest, and a load from the bus waits until
 * every queued store is done. Each case is the counter's advance less that
 * of the same routine without the stores. */
#include "check.h"
#include "exc_vector.h"

u32 store_run_0(void);
u32 store_run_1(void);
u32 store_run_4(void);
u32 store_run_8(void);
u32 store_run_0_gap(void);
u32 store_run_1_gap(void);
u32 store_run_4_gap(void);
u32 store_run_8_gap(void);

#define T2_MODE GUEST_REG32(0x1F801124u)

int main(void) {
    set_sr(get_sr() & ~1u);
    T2_MODE = 0; /* system clock, free running */
    static const struct {
        const char* name;
        u32 (*run)(void);
        u32 (*base)(void);
        u32 extra;
    } cases[] = {
        /* The load waits out every store's bus time. */
        {"one store, then a load", store_run_1, store_run_0, 38},
        {"four stores, then a load", store_run_4, store_run_0, 4 * 38},
        {"eight stores, then a load", store_run_8, store_run_0, 8 * 38},
        /* Done before the load: up to four stores cost their cycle alone,
         * the fifth to eighth each wait for the oldest in the queue. */
        {"one store, a load later", store_run_1_gap, store_run_0_gap, 1},
        {"four stores, a load later", store_run_4_gap, store_run_0_gap, 4},
        {"eight stores, a load later", store_run_8_gap, store_run_0_gap, 4 * 38 + 1},
    };
    for (u32 i = 0; i < sizeof cases / sizeof cases[0]; i++)
        check_eq(cases[i].name, cases[i].run() - cases[i].base(), cases[i].extra);
    return check_done();
}
