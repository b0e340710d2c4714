/* Block timing corners, run translated and interpreted: both runs must
 * print the same results and stop at the same guest cycle. */
#include "check.h"
#include "exc_vector.h"

u32 load_pending_loop(const u32* words, u32 n);
u32 credit_carry(const u32* words);
u32 own_page_store(u32 value);
u32 irq_by_store(u32 mask);
u32 patched_value(void);

#define I_STAT GUEST_REG32(0x1F801070u)
#define I_MASK GUEST_REG32(0x1F801074u)

static volatile u32 s_never;
static u32 s_words[64];

static void irq_test(void) {
    I_MASK = 0;
    set_sr(get_sr() | 0x401u);
    /* VBLANK raises its line while it is masked; the store unmasks it. */
    u32 waited = 0;
    while (!(I_STAT & 1u) && waited < 20000000u) waited++;
    const u32 taken_before = exc_log[1];
    const u32 r = irq_by_store(1u);
    set_sr(get_sr() & ~1u);
    I_MASK = 0;
    check_true("VBLANK was pending", waited < 20000000u, "no VBLANK");
    check_eq("the block ends as if not interrupted", r, 3);
    check_eq("the unmasked line interrupts once", exc_log[1] - taken_before, 1);
    check_eq("the handler saw VBLANK", exc_log[3] & 1u, 1);
}

int main(void) {
    if (s_never) {
        exc_handler();
        syscall_return();
    }
    install_vector();
    for (u32 i = 0; i < 64; i++) s_words[i] = i * 7 + 1;
    check_eq("loop entered with a load pending", load_pending_loop(s_words, 64), 14176);
    u32 sum = 0;
    for (u32 i = 0; i < 1000; i++) sum += load_pending_loop(s_words, 1 + (i & 31));
    check_eq("many entries with a load pending", sum, 1200944);
    check_eq("block entered with credit left", credit_carry(s_words), 1 + 3 + 4 + 5 + 8 * 6);
    check_eq("store into the routine's own page", own_page_store(0x00120034u), 0x00120069u);
    check_eq("a second store into that page", own_page_store(5), 11);
    check_eq("code before the patch", patched_value(), 1);
    volatile u32* slot = (volatile u32*)((u32)patched_value + 4);
    *slot = 0x24020000u | 77u; /* addiu v0, zero, 77 */
    check_eq("code after the patch", patched_value(), 77);
    irq_test();
    return check_done();
}
