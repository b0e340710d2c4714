/* The CD-ROM drive and the ISO 9660 file system behind the "cdrom:" device. */
#ifndef GUEST_BIOS_CDROM_H
#define GUEST_BIOS_CDROM_H

#include "kernel.h"

#define CD_SECTOR 2048

/* Drive (cdrom.c). Resets the controller's interrupt state; 1 when a disc
 * answers. */
int cdrom_reset(void);
/* Reads `count` 2048-byte sectors from disc block `lba` to dst; 0 or -1. */
int cdrom_read_sectors(u32 lba, u32 count, void *dst);
/* Sends a command with its parameters; the answer's interrupt number (3 =
 * acknowledged), the answer in cdrom_last_status() and after. */
int cdrom_command(u8 cmd, const u8 *params, int count);
/* Waits for the second answer of a command: 0 when it completed, -1. */
int cdrom_wait_complete(void);
/* The status byte of the last answer. */
u8 cdrom_last_status(void);
/* Reads `count` sectors of `size` bytes from where the head is (ReadN or
 * ReadS), then pauses; 0 or -1. */
int cdrom_read_here(u8 read_cmd, u32 count, u8 *dst, u32 size);

/* The CD-ROM events the kernel opens (cd_async.c). */
void cd_events_open(void);

/* File system (cdrom_fs.c). */
struct cd_file {
    u32 lba;
    u32 size;
};
/* The file part of "cdrom:\DIR\NAME;1" ("cdrom0:" too); NULL when the name
 * is not on the CD-ROM. */
const char *cdrom_parse_name(const char *name);
/* Finds a file by its path (backslash-separated, case-insensitive, ";1"
 * optional); 0 or an error number. */
int cdrom_find(const char *path, struct cd_file *out);
/* Makes a directory the one relative paths start from; 0 or an error. */
int cdrom_cd(const char *path);
/* Device operations of the file functions; 0 or an error number. */
int cdrom_open(struct fcb *f, const char *path);
/* Bytes read from f->pos (clipped to the file), or -1 with f->error set. */
int cdrom_transfer(struct fcb *f, u8 *dst, int length);
/* Whether the FCB is a CD-ROM file. */
int cdrom_is_file(const struct fcb *f);
struct direntry;
struct direntry *cdrom_firstfile(const char *path, struct direntry *entry);

#endif
