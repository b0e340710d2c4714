/* Device register reads as the guest polls them, run translated and
 * interpreted: reads in delay slots, the root counter seeing every cycle
 * before its read, reads that take from the CD-ROM's response queue and
 * acknowledge its interrupt, and polls of the GPU, the interrupt controller
 * and the DMA while a transfer runs. */
#include "check.h"
#include "exc_vector.h"

u32 delay_slot_reads(u32* out);
u32 counter_over_loop(u32 passes);
u32 counter_after_store(void);
u32 base_joined(const u32* ram, u32 take_lui);
u32 base_after_call(const u32* ram);
u32 base_after_interrupt(u32 passes, u32 value);
u32 poll_istat(u32 most, u32 bits, u32* count);

#define I_STAT GUEST_REG32(0x1F801070u)
#define I_MASK GUEST_REG32(0x1F801074u)
#define GPUSTAT GUEST_REG32(0x1F801814u)
#define T2_COUNT GUEST_REG32(0x1F801120u)
#define T2_MODE GUEST_REG32(0x1F801124u)
#define T2_TARGET GUEST_REG32(0x1F801128u)
#define T1_COUNT GUEST_REG32(0x1F801110u)
#define T1_MODE GUEST_REG32(0x1F801114u)
#define T1_TARGET GUEST_REG32(0x1F801118u)
#define CD_INDEX (*(volatile u8*)0x1F801800u)
#define CD_REG1 (*(volatile u8*)0x1F801801u)
#define CD_REG2 (*(volatile u8*)0x1F801802u)
#define CD_REG3 (*(volatile u8*)0x1F801803u)
#define DPCR GUEST_REG32(0x1F8010F0u)
#define DICR GUEST_REG32(0x1F8010F4u)

#define IRQ_CDROM (1u << 2)
#define IRQ_DMA (1u << 3)

static void delay_slots(void) {
    I_MASK = 0x0D;
    u32 out[2];
    u32 in_slot = 0, after = 0;
    for (int pass = 0; pass < 2; pass++) { /* the second with the caller's code cached */
        in_slot = delay_slot_reads(out);
        after = T2_COUNT;
    }
    check_eq("GPUSTAT read in a taken branch's delay slot", out[0] & 0x1FFFFFFFu,
             GPUSTAT & 0x1FFFFFFFu);
    check_eq("I_MASK read in a not-taken branch's delay slot", out[1], 0x0D);
    check_eq("the counter read in a return's delay slot, to the next read",
             (after - in_slot) & 0xFFFFu, 11);
    I_MASK = 0;
}

static void counter_sees_cycles(void) {
    const u32 none = counter_over_loop(0);
    const u32 hundred = counter_over_loop(100);
    const u32 thousand = counter_over_loop(1000);
    check_eq("100 loop passes advance the counter by 300", hundred - none, 300);
    check_eq("1000 loop passes advance the counter by 3000", thousand - none, 3000);
    check_eq("a count read after a store to it", counter_after_store(), 8);
}

static void cdrom_side_effects(void) {
    I_STAT = ~IRQ_CDROM;
    CD_INDEX = 1;
    CD_REG3 = 0x1F; /* acknowledge anything left */
    CD_REG2 = 0x1F; /* enable every interrupt */
    CD_INDEX = 0;
    CD_REG1 = 0x01; /* GetStat */
    CD_INDEX = 1;
    check_eq("GetStat's flags", CD_REG3 & 7u, 3);
    u32 polls = 0;
    while ((I_STAT & IRQ_CDROM) == 0 && polls < 1000000u) polls++;
    check_true("I_STAT polled until the CD-ROM line rose", polls > 0 && polls < 1000000u,
               "the first poll saw it, or none did");
    check_eq("the response is ready", CD_INDEX & 0x20u, 0x20u);
    (void)CD_REG1; /* takes the status byte */
    check_eq("reading the response empties it", CD_INDEX & 0x20u, 0);
    CD_INDEX = 1;
    check_eq("the flags stay up until acknowledged", CD_REG3 & 7u, 3);
    CD_REG3 = 0x1F;
    check_eq("acknowledged flags read clear", CD_REG3 & 7u, 0);
    check_true("the line stays raised in I_STAT", (I_STAT & IRQ_CDROM) != 0, "cleared");
    I_STAT = ~IRQ_CDROM;
    check_eq("I_STAT's acknowledge clears the line", I_STAT & IRQ_CDROM, 0);
}

#define D4_MADR GUEST_REG32(0x1F8010C0u)
#define D4_BCR GUEST_REG32(0x1F8010C4u)
#define D4_CHCR GUEST_REG32(0x1F8010C8u)
#define SPU_ADDR (*(volatile u16*)0x1F801DA6u)
#define SPUCNT (*(volatile u16*)0x1F801DAAu)
#define SPUSTAT (*(volatile u16*)0x1F801DAEu)

static u32 samples[16 * 8];

/* A block written to sound RAM by channel 4, which ends the SPU's time per
 * word after the store that starts it while the CPU runs on: the CPU polls
 * the interrupt controller, the SPU and the GPU meanwhile. */
static void reads_while_dma_runs(void) {
    for (u32 i = 0; i < sizeof samples / sizeof samples[0]; i++) samples[i] = i * 0x01010101u;
    SPUCNT = 0xC020u; /* on, DMA write */
    SPU_ADDR = 0x0200u;
    DPCR = 0x08888888u;
    DICR = (1u << 23) | (1u << 20); /* master enable, channel 4's interrupt */
    I_STAT = ~IRQ_DMA;
    D4_MADR = (u32)samples;
    D4_BCR = (8u << 16) | 16u;
    D4_CHCR = 0x01000201u;
    u32 polls = 0, first_istat = 0xFFFFFFFFu, spustat_and = 0xFFFFu, dicr_and = 0xFFFFFFFFu;
    u32 gpustat_or = 0;
    while ((D4_CHCR & 0x01000000u) && polls < 1000000u) {
        const u32 s = I_STAT;
        if (polls == 0) first_istat = s;
        spustat_and &= SPUSTAT;
        gpustat_or |= GPUSTAT;
        dicr_and &= DICR;
        polls++;
    }
    check_true("the CPU polled while the block ran", polls > 0 && polls < 1000000u,
               "no poll saw it busy, or it never ended");
    check_eq("no DMA interrupt while it runs", first_istat & IRQ_DMA, 0);
    check_eq("no channel 4 flag while it runs", dicr_and & (1u << 28), 0);
    check_eq("SPUSTAT shows the transfer mode while it runs", spustat_and & 0x3Fu, 0x20u);
    check_true("GPUSTAT reads while it runs", (gpustat_or & (1u << 28)) != 0, "not ready for DMA");
    check_eq("the end raises the DMA line", I_STAT & IRQ_DMA, IRQ_DMA);
    check_eq("the end sets channel 4's flag", DICR & (1u << 28), 1u << 28);
    check_eq("the block moved MADR past its words", D4_MADR,
             ((u32)samples & 0xFFFFFFu) + sizeof samples);
    DICR = 1u << 28; /* acknowledge */
    DICR = 0;
    I_STAT = ~IRQ_DMA;
    SPUCNT = 0;
}

static const u32 s_ram_word = 0x5A5A1234u;
static volatile u32 s_never;

/* Loads whose base looked like a port's to the translator but held RAM
 * when they ran, and the one that did hold it. */
static void bases_that_change(void) {
    I_MASK = 0x0D;
    check_eq("a base that joins its load past the LUI reads RAM", base_joined(&s_ram_word, 0),
             s_ram_word);
    check_eq("a base that comes through its LUI reads the port",
             base_joined(&s_ram_word, 1) & 0x0Du, I_STAT & 0x0Du);
    check_eq("a base the callee overwrites reads RAM", base_after_call(&s_ram_word), s_ram_word);
    I_MASK = 0;
}

/* Counter 2 interrupts every 300 cycles while a loop polls I_MASK through
 * k0, which the handler uses too: the interrupt's return gives the loop its
 * base back. */
static void base_after_interrupts(void) {
    I_STAT = 0;
    I_MASK = 1u << 6;
    T2_MODE = 0;
    T2_TARGET = 300;
    T2_MODE = (1u << 3) | (1u << 4) | (1u << 6); /* reset, interrupt at the target, repeat */
    const u32 taken = exc_log[1];
    set_sr(get_sr() | 0x401u);
    const u32 found = base_after_interrupt(2000, 1u << 6);
    set_sr(get_sr() & ~1u);
    T2_MODE = 0;
    I_MASK = 0;
    I_STAT = 0;
    check_true("the poll was interrupted many times", exc_log[1] - taken > 20, "few interrupts");
    check_eq("every read after an interrupt returned found I_MASK", found, 2000);
}

/* A counter's target reached between polls of I_STAT: the poll that sees
 * the line is the first whose wait ends past the counter's event. */
static void read_as_a_device_falls_due(void) {
    I_STAT = 0;
    T1_MODE = 0;
    T1_TARGET = 0x0400u;
    T1_MODE = (1u << 3) | (1u << 4); /* reset and interrupt at the target, once */
    u32 count = 0;
    const u32 polls = poll_istat(100000u, 1u << 5, &count);
    check_true("the line rose while polled", polls > 1 && polls < 100000u, "at once, or never");
    check_true("the count just after is small", count < 0x40u, "the count ran on");
    const u32 first = T1_MODE, second = T1_MODE;
    check_eq("the mode read shows the target reached", first & (1u << 11), 1u << 11);
    check_eq("a second mode read finds it cleared", second & (1u << 11), 0);
    T1_MODE = 0;
    I_STAT = 0;
}

int main(void) {
    /* Direct call sites so translation finds these entries; never taken. */
    if (s_never) {
        exc_handler();
        syscall_return();
    }
    install_vector();
    set_sr(get_sr() & ~1u);
    T2_MODE = 0; /* system clock, free running */
    delay_slots();
    counter_sees_cycles();
    cdrom_side_effects();
    reads_while_dma_runs();
    bases_that_change();
    base_after_interrupts();
    read_as_a_device_falls_due();
    return check_done();
}
