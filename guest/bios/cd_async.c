/* The Cd functions of the A table and the CD-ROM events the kernel opens
 * for them. The driver polls the drive, so an "asynchronous" call has done
 * its work when it returns; it then delivers its event (class F0000003)
 * the way the interrupt-driven functions report the end of a command. */
#include "cdrom.h"

#define CLASS_CDROM CLASS_IRQ(3)
#define SPEC_ACKNOWLEDGED 0x0010
#define SPEC_COMPLETE 0x0020
#define SPEC_DATA_READY 0x0040
#define SPEC_DATA_END 0x0080

#define CMD_GETSTAT 0x01
#define CMD_SETLOC 0x02
#define CMD_READN 0x06
#define CMD_SETMODE 0x0E
#define CMD_READS 0x1B
#define CMD_SEEKL 0x15
#define INT_ACK 3
#define MODE_WHOLE_SECTOR 0x20
#define WHOLE_SECTOR 2340

/* Delivers the command's event, or the error event; 1 when it went well. */
static int report(int ok, u32 spec)
{
    DeliverEvent(CLASS_CDROM, ok ? spec : SPEC_ERROR);
    return ok;
}

static const u16 cd_specs[] = {SPEC_ACKNOWLEDGED, SPEC_COMPLETE, SPEC_DATA_READY, SPEC_DATA_END,
                               SPEC_ERROR};
#define CD_EVENTS (sizeof cd_specs / sizeof cd_specs[0])
static u32 cd_events[CD_EVENTS];

/* Whether handle ev still names the kernel's event for spec (SetConf
 * re-creates the control blocks, a program may close it). */
static int cd_event_open(u32 ev, u32 spec)
{
    u32 count;
    struct evcb *t = evcb_table(&count);
    if ((ev & 0xFFFF0000u) != 0xF1000000u || (ev & 0xFFFFu) >= count) return 0;
    const struct evcb *e = &t[ev & 0xFFFFu];
    return e->status != EV_FREE && e->class_ == CLASS_CDROM && e->spec == spec;
}

/* The events the kernel opens for the CD-ROM functions, enabled and
 * answering by becoming ready (mode 2000h); each once. */
void cd_events_open(void)
{
    for (u32 i = 0; i < CD_EVENTS; i++) {
        if (cd_event_open(cd_events[i], cd_specs[i])) continue;
        cd_events[i] = OpenEvent(CLASS_CDROM, cd_specs[i], EV_MODE_READY, NULL);
        if (cd_events[i] != 0xFFFFFFFFu) EnableEvent(cd_events[i]);
    }
}

/* A(78h) CdAsyncSeekL(msf): msf points at minute, second, sector in BCD. */
int CdAsyncSeekL(const u8 *msf)
{
    if (!msf) return 0;
    int ok = cdrom_command(CMD_SETLOC, msf, 3) == INT_ACK &&
             cdrom_command(CMD_SEEKL, NULL, 0) == INT_ACK && cdrom_wait_complete() == 0;
    return report(ok, SPEC_COMPLETE);
}

/* A(7Ch) CdAsyncGetStatus(dst): the drive's status byte. */
int CdAsyncGetStatus(u8 *dst)
{
    int ok = cdrom_command(CMD_GETSTAT, NULL, 0) == INT_ACK;
    if (ok && dst) *dst = cdrom_last_status();
    return report(ok, SPEC_COMPLETE);
}

/* A(81h) CdAsyncSetMode(mode) */
int CdAsyncSetMode(u32 mode)
{
    u8 m = (u8)mode;
    return report(cdrom_command(CMD_SETMODE, &m, 1) == INT_ACK, SPEC_COMPLETE);
}

/* A(7Eh) CdAsyncReadSector(count, dst, mode): count sectors from the last
 * seek position; mode bits 0-7 are the drive mode (bit 5: 2340-byte
 * sectors), bit 8 reads with ReadS. */
int CdAsyncReadSector(u32 count, u8 *dst, u32 mode)
{
    if (!dst) return 0;
    u8 m = (u8)mode;
    int ok = cdrom_command(CMD_SETMODE, &m, 1) == INT_ACK &&
             cdrom_read_here(mode & 0x100 ? CMD_READS : CMD_READN, count, dst,
                             m & MODE_WHOLE_SECTOR ? WHOLE_SECTOR : CD_SECTOR) == 0;
    return report(ok, SPEC_DATA_READY);
}

/* A(A4h) CdGetLbn(name): the first sector of a file ("cdrom:" may be left
 * out), -1 when it is not on the disc. */
int CdGetLbn(const char *name)
{
    struct cd_file f;
    if (!name) return -1;
    const char *path = cdrom_parse_name(name);
    return cdrom_find(path ? path : name, &f) ? -1 : (int)f.lba;
}

/* A(A5h) CdReadSector(count, lba, dst): 2048-byte sectors; count or -1. */
int CdReadSector(u32 count, u32 lba, void *dst)
{
    if (!dst) return -1;
    return cdrom_read_sectors(lba, count, dst) ? -1 : (int)count;
}

/* A(A6h) CdGetStatus(): the status byte, -1 when the drive does not answer. */
int CdGetStatus(void)
{
    return cdrom_command(CMD_GETSTAT, NULL, 0) == INT_ACK ? cdrom_last_status() : -1;
}
