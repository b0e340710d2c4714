/* The CD-ROM drive through its four banked byte ports. Commands and sector
 * reads are polled on the controller's interrupt flags, so they work inside
 * critical sections and before any event exists; line 2 of I_STAT is
 * acknowledged with each answer so an enabled mask never sees it stale. */
#include "cdrom.h"

#define CD_INDEX HW8(0x1F801800u)
#define CD_REG1 HW8(0x1F801801u)
#define CD_REG2 HW8(0x1F801802u)
#define CD_REG3 HW8(0x1F801803u)

#define STATUS_RESPONSE 0x20
#define REQUEST_DATA 0x80
#define ACK_ALL 0x1F
#define ACK_CLEAR_PARAMS 0x40
#define IRQ_CDROM 2

#define CMD_GETSTAT 0x01
#define CMD_SETLOC 0x02
#define CMD_READN 0x06
#define CMD_PAUSE 0x09
#define CMD_SETMODE 0x0E
#define MODE_DOUBLE_SPEED 0x80

#define INT_DATA 1
#define INT_COMPLETE 2
#define INT_ACK 3
#define INT_ERROR 5

#define STAT_SHELL_OPEN 0x10

/* Polls before a silent drive counts as gone: far longer than a seek. */
#define POLL_LIMIT 0x800000u

static u8 response[16];

/* The next interrupt's number (0 on time-out) with its answer in
 * `response`; not yet acknowledged. */
static int cd_poll(void)
{
    CD_INDEX = 1;
    for (u32 i = 0; i < POLL_LIMIT; i++) {
        int irq = CD_REG3 & 7;
        if (!irq) continue;
        for (int n = 0; n < 16 && (CD_INDEX & STATUS_RESPONSE); n++) response[n] = CD_REG1;
        return irq;
    }
    return 0;
}

static void cd_ack(void)
{
    CD_INDEX = 1;
    CD_REG3 = ACK_ALL | ACK_CLEAR_PARAMS;
    I_STAT = ~(1u << IRQ_CDROM);
}

/* Waits for an answer other than a data interrupt (late sectors of a read
 * being stopped are dropped). */
static int cd_wait(void)
{
    for (;;) {
        int irq = cd_poll();
        cd_ack();
        if (irq != INT_DATA) return irq;
    }
}

int cdrom_command(u8 cmd, const u8 *params, int count)
{
    CD_INDEX = 0;
    for (int i = 0; i < count; i++) CD_REG2 = params[i];
    CD_REG1 = cmd;
    return cd_wait();
}

static u8 bcd(u32 v) { return (u8)((v / 10) << 4 | (v % 10)); }

int cdrom_reset(void)
{
    CD_INDEX = 1;
    CD_REG2 = ACK_ALL; /* interrupt enable */
    cd_ack();
    CD_INDEX = 0;
    CD_REG3 = 0;
    /* The first status after the lid closed may still show it open. */
    cdrom_command(CMD_GETSTAT, NULL, 0);
    return cdrom_command(CMD_GETSTAT, NULL, 0) == INT_ACK && !(response[0] & STAT_SHELL_OPEN);
}

/* The sector just announced by a data interrupt, `size` bytes into dst. */
static void take_sector(u8 *dst, u32 size)
{
    CD_INDEX = 0;
    CD_REG3 = REQUEST_DATA;
    for (u32 i = 0; i < size; i++) dst[i] = CD_REG2;
    CD_INDEX = 0;
    CD_REG3 = 0;
}

static void cd_pause(void)
{
    if (cdrom_command(CMD_PAUSE, NULL, 0) == INT_ACK) cd_wait();
}

int cdrom_wait_complete(void) { return cd_wait() == INT_COMPLETE ? 0 : -1; }

u8 cdrom_last_status(void) { return response[0]; }

int cdrom_read_here(u8 read_cmd, u32 count, u8 *dst, u32 size)
{
    if (cdrom_command(read_cmd, NULL, 0) != INT_ACK) return -1;
    for (u32 i = 0; i < count; i++) {
        int irq = cd_poll();
        if (irq == INT_DATA) take_sector(dst + i * size, size);
        cd_ack();
        if (irq != INT_DATA) {
            cd_pause();
            return -1;
        }
    }
    cd_pause();
    return 0;
}

int cdrom_read_sectors(u32 lba, u32 count, void *dst)
{
    if (count == 0) return 0;
    u8 mode = MODE_DOUBLE_SPEED;
    if (cdrom_command(CMD_SETMODE, &mode, 1) != INT_ACK) return -1;
    u32 a = lba + 150;
    u8 msf[3] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
    if (cdrom_command(CMD_SETLOC, msf, 3) != INT_ACK) return -1;
    return cdrom_read_here(CMD_READN, count, dst, CD_SECTOR);
}
