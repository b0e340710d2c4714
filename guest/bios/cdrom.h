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
/* Device operations of the file functions; 0 or an error number. */
int cdrom_open(struct fcb *f, const char *path);
/* Bytes read from f->pos (clipped to the file), or -1 with f->error set. */
int cdrom_transfer(struct fcb *f, u8 *dst, int length);
/* Whether the FCB is a CD-ROM file. */
int cdrom_is_file(const struct fcb *f);
struct direntry;
struct direntry *cdrom_firstfile(const char *path, struct direntry *entry);

#endif
