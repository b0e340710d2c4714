/*
 * Drives the CD controller through its registers: the main program sends commands and an interrupt
 * handler collects the answers. command() clears reply_irq, sends, then spins until handle()
 * stores the answer, so cdrom_open must come first and interrupts must be on. Data interrupts go
 * to take_report in report mode, otherwise to the sector callback, which runs inside the interrupt
 * and can fetch the data with cdrom_get_sector.
 */
#include "cdrom.h"

#include "bios.h"
#include "dma.h"
#include "hw.h"

#define CD_INDEX HW8(0x1F801800)
#define CD_REG1 HW8(0x1F801801)
#define CD_REG2 HW8(0x1F801802)
#define CD_REG3 HW8(0x1F801803)
#define CD_STATUS_RESPONSE 0x20
#define CD_REQUEST_DATA 0x80
#define IRQ_CDROM_BIT (1u << 2)

#define CMD_SETLOC 0x02
#define CMD_PLAY 0x03
#define CMD_PAUSE 0x09
#define CMD_SETFILTER 0x0D
#define CMD_SETMODE 0x0E
#define CMD_READS 0x1B

/* Polls before a silent drive counts as gone: far longer than a seek. */
#define WAIT_LIMIT 0x800000u

#define INT_DATA 1
#define INT_COMPLETE 2
#define INT_ACK 3
#define INT_END 4
#define INT_ERROR 5

typedef struct IrqElement {
    struct IrqElement *next;
    void (*handler)(int);
    int (*verifier)(void);
    u32 unused;
} IrqElement;

static IrqElement element;
static volatile int reply_irq, complete_irq, data_end;
static volatile CdSectorCallback on_sector;
static volatile int reporting;
static volatile u32 reports;
static CdReport report;

/* The BIOS asks this first and runs the handler only on a nonzero answer. */
static int verify(void) { return (I_STAT & I_MASK & IRQ_CDROM_BIT) != 0; }

static u8 from_bcd(u8 b) { return (u8)((b >> 4) * 10 + (b & 15)); }
/* 59 becomes 0x59; two digits limit v to 99. */
static u8 to_bcd(u32 v) { return (u8)((v / 10) << 4 | v % 10); }

static void take_report(const u8 *r, int n)
{
    /* Absolute positions only: the relative ones have bit 7 in the seconds. */
    if (n < 8 || (r[4] & 0x80))
        return;
    report.track = from_bcd(r[1]);
    report.index = from_bcd(r[2]);
    report.minute = from_bcd(r[3]);
    report.second = from_bcd(r[4]);
    report.sector = from_bcd(r[5]);
    report.peak = (u16)(r[6] | r[7] << 8);
    reports++;
}

/* Takes one interrupt of the drive: its answer, then what it means. A
 * sector is taken before the interrupt is acknowledged, so the drive
 * cannot move on to the next one meanwhile. */
static void handle(int unused)
{
    (void)unused;
    CD_INDEX = 1;
    int irq = CD_REG3 & 7;
    u8 r[16];
    int n = 0;
    while (n < 16 && (CD_INDEX & CD_STATUS_RESPONSE))
        r[n++] = CD_REG1;
    if (irq == INT_DATA) {
        if (reporting)
            take_report(r, n);
        else if (on_sector)
            on_sector();
    }
    /* Selected again because the callback may have changed the index, as cdrom_get_sector does. */
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    /* Zero bits clear a request in I_STAT and ones leave it, so other pending interrupts survive. */
    I_STAT = ~IRQ_CDROM_BIT;
    if (irq == INT_ACK || irq == INT_ERROR)
        reply_irq = irq;
    else if (irq == INT_COMPLETE)
        complete_irq = irq;
    else if (irq == INT_END)
        data_end = 1;
}

void cdrom_open(void)
{
    bios_enter_critical();
    /* The element is filled in before it is queued, since the BIOS may call through it from then
       on. */
    element.verifier = verify;
    element.handler = handle;
    bios_enq_int_rp(0, &element);
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    CD_REG2 = 0x1F;                      /* every interrupt enabled */
    I_STAT = ~IRQ_CDROM_BIT;
    I_MASK |= IRQ_CDROM_BIT;
    reports = 0;
    bios_exit_critical();
    dma_enable(DMA_CDROM);
}

/* Waits until the handler stores a nonzero value in *flag; 0 on time-out. */
static int wait_for(volatile int *flag)
{
    for (u32 i = 0; i < WAIT_LIMIT; i++)
        if (*flag)
            return 1;
    return 0;
}

static int command(u8 cmd, const u8 *params, int count)
{
    /* Cleared before sending: an old answer would end the wait at once, and clearing later could
       wipe a quick new one. */
    reply_irq = 0;
    CD_INDEX = 0;
    for (int i = 0; i < count; i++)
        CD_REG2 = params[i];
    CD_REG1 = cmd;
    return wait_for(&reply_irq) && reply_irq == INT_ACK;
}

void cdrom_close(void)
{
    /* The pause waits for two interrupts, so it must come before the handler is removed. */
    cdrom_pause();
    bios_enter_critical();
    I_MASK &= ~IRQ_CDROM_BIT;
    bios_deq_int_rp(0, &element);
    bios_exit_critical();
    on_sector = 0;
    reporting = 0;
}

int cdrom_set_mode(u8 mode)
{
    reporting = (mode & CDM_PLAY_REPORT) != 0;
    return command(CMD_SETMODE, &mode, 1);
}

int cdrom_set_filter(u8 file, u8 channel)
{
    u8 p[2] = {file, channel};
    return command(CMD_SETFILTER, p, 2);
}

static int setloc(u32 lba)
{
    /* Disc time starts 150 sectors, two seconds, before block 0: lba 16 gives 166, which is
       00:02:16. */
    u32 a = lba + 150;
    u8 msf[3] = {to_bcd(a / 4500), to_bcd(a / 75 % 60), to_bcd(a % 75)};
    return command(CMD_SETLOC, msf, 3);
}

int cdrom_read_stream(u32 lba, CdSectorCallback callback)
{
    /* Set before the read starts, as sectors can arrive as soon as the drive accepts the command. */
    on_sector = callback;
    data_end = 0;
    return setloc(lba) && command(CMD_READS, 0, 0);
}

int cdrom_play_track(int track)
{
    u8 t = to_bcd((u32)track);
    data_end = 0;
    return command(CMD_PLAY, &t, 1);
}

int cdrom_pause(void)
{
    /* A pause is answered twice, first accepted and then complete; the second flag is cleared
       before sending so that it cannot be missed. */
    complete_irq = 0;
    return command(CMD_PAUSE, 0, 0) && wait_for(&complete_irq);
}

void cdrom_get_sector(void *dst, u32 words)
{
    CD_INDEX = 0;
    CD_REG3 = CD_REQUEST_DATA;
    dma_start(DMA_CDROM, dst, words, 0x11000000);
    dma_wait(DMA_CDROM);
}

u32 cdrom_report_count(void) { return reports; }

const CdReport *cdrom_last_report(void) { return &report; }

int cdrom_take_data_end(void)
{
    /* Reading clears the flag, so one end of data is reported once. */
    int e = data_end;
    data_end = 0;
    return e;
}
