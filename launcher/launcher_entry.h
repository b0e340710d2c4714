/* The records of the launcher's entry interface that the program's host
 * callbacks fill: the BIOS check, the disc check and a memory-card summary.
 * The launcher clears each record before it calls the host. */
#ifndef BRANTOVEX_LAUNCHER_LAUNCHER_ENTRY_H
#define BRANTOVEX_LAUNCHER_LAUNCHER_ENTRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarvoLauncherCBiosVerify {
    int32_t usable;           /* the image can be used now */
    int32_t checksum_warning; /* its CRC-32 is not the one the build expects */
    char message[160];        /* one line for the player, NUL-terminated */
    int32_t needs_prepare;    /* an action (preparing, rebuilding) comes first */
    int32_t optional;         /* no BIOS needed at all; never set by this host */
} TarvoLauncherCBiosVerify;

typedef struct TarvoLauncherCDiscVerify {
    char serial[16];
    char region[8];       /* "NTSC-U", "PAL", "NTSC-J" or "" */
    int32_t identified;   /* an ISO 9660 volume header was found */
    int32_t verdict;      /* 0 none, 1 accepted, 2 with a warning, 3 rejected */
    int32_t netplay_info; /* the image's track count, with network play only */
    int32_t netplay_ok;
    char fingerprint[65]; /* table-of-contents SHA-256, network play only */
    char note[160];
} TarvoLauncherCDiscVerify;

typedef struct TarvoLauncherCMemcard {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t block_used[15]; /* entry i: block i + 1 in use */
} TarvoLauncherCMemcard;

#ifdef __cplusplus
}
#endif

#endif
