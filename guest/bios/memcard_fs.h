/* The memory-card file system behind the "buXY:" device. */
#ifndef GUEST_BIOS_MEMCARD_FS_H
#define GUEST_BIOS_MEMCARD_FS_H

#include "kernel.h"

/* 40-byte directory entry of firstfile/nextfile. */
struct direntry {
    char name[20];
    u32 attr;
    u32 size;
    struct direntry *next;
    u32 head;
    u8 system[4];
};

/* The file part of "bu00:NAME" and the port (0x00 or 0x10); NULL when the
 * name is not on a card. */
const char *memcard_parse_name(const char *name, int *port);
/* 0 or an error number. */
int memcard_open(struct fcb *f, int port, const char *file, u32 mode);
/* Bytes moved or -1 (f->error set). */
int memcard_transfer(struct fcb *f, u8 *buf, int length, int writing);

#endif
