/* Files on the disc, read whole through the BIOS file functions. */
#ifndef GUEST_SAMPLE_CD_H
#define GUEST_SAMPLE_CD_H

#include "guest.h"

/* Reads "cdrom:\NAME;1" into dst (room for `capacity` bytes, a multiple of
 * 2048). Returns the file's size, or -1 when it is missing or too large. */
int cd_load_file(const char *name, void *dst, u32 capacity);

#endif
