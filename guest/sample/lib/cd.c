/*
 * Loads a named disc file whole through the BIOS and returns its size in bytes, or -1 on failure.
 */
#include "cd.h"

#include "bios.h"

static void make_path(char *out, const char *name)
{
    const char *prefix = "cdrom:\\";
    while (*prefix)
        *out++ = *prefix++;
    while (*name)
        *out++ = *name++;
    *out++ = ';';
    *out++ = '1';
    *out = 0;
}

int cd_load_file(const char *name, void *dst, u32 capacity)
{
    /* Leaves room for a name of up to 30 characters. */
    char path[40];
    BiosDirEntry entry;
    make_path(path, name);
    if (!bios_firstfile(path, &entry))
        return -1;
    /* Reads move whole 2048-byte sectors, so dst must hold the rounded size: 5000 bytes need 6144. */
    u32 rounded = (entry.size + 2047) & ~2047u;
    if (rounded > capacity)
        return -1;
    int fd = bios_open(path, BIOS_O_RDONLY);
    if (fd < 0)
        return -1;
    int got = bios_read(fd, dst, (int)rounded);
    bios_close(fd);
    return got < (int)entry.size ? -1 : (int)entry.size;
}
