/* The CD-ROM drive driven by the game itself, as a streaming library does:
 * commands through the drive's ports, every interrupt taken by a handler
 * the game hooks into the BIOS's interrupt chain. Sectors of a ReadS
 * stream go to a callback, CD audio position reports are kept. While the
 * handler is hooked the BIOS's own CD-ROM calls must not run: close it
 * before loading files through the BIOS. */
#ifndef GUEST_SAMPLE_CDROM_H
#define GUEST_SAMPLE_CDROM_H

#include "guest.h"

#define CDM_AUTO_PAUSE 0x02    /* the stream stops at the end of the XA file */
#define CDM_PLAY_REPORT 0x04   /* position reports while CD audio plays */
#define CDM_FILTER 0x08        /* only the filtered file and channel's sound */
#define CDM_WHOLE_SECTOR 0x20  /* 2340-byte sectors: header and subheader first */
#define CDM_XA_AUDIO 0x40      /* XA-ADPCM sound sectors play */
#define CDM_DOUBLE_SPEED 0x80
#define CD_WHOLE_SECTOR_WORDS 585

/* Called from the interrupt handler for each data sector; it takes the
 * sector with cdrom_get_sector. */
typedef void (*CdSectorCallback)(void);

typedef struct CdReport {
    u8 track, index;
    u8 minute, second, sector;  /* absolute disc time, binary */
    u16 peak;
} CdReport;

void cdrom_open(void);
/* Pauses the drive and unhooks the handler. */
void cdrom_close(void);
int cdrom_set_mode(u8 mode);
int cdrom_set_filter(u8 file, u8 channel);
/* Starts a ReadS stream at disc sector lba; sectors go to `callback`. */
int cdrom_read_stream(u32 lba, CdSectorCallback callback);
/* Plays CD audio track `track` (1 = the data track). */
int cdrom_play_track(int track);
int cdrom_pause(void);
/* DMA of the next `words` words of the current sector to dst. */
void cdrom_get_sector(void *dst, u32 words);
/* Reports seen since the drive was opened; the last one. */
u32 cdrom_report_count(void);
const CdReport *cdrom_last_report(void);
/* Set when the drive said a stream or track ended; cleared by reading. */
int cdrom_take_data_end(void);

#endif
