/* Music from the disc: the title screen plays CD audio track TITLE_TRACK
 * with position reports; the level streams one channel of the interleaved
 * XA file MUSIC.XA, chosen with the drive's filter, and starts it again
 * when the drive reports its end. */
#include "asset_format.h"
#include "bios.h"
#include "cd.h"
#include "cdrom.h"
#include "media.h"

static u32 music_lba;

void title_music_start(void)
{
    cdrom_open();
    cdrom_set_mode(CDM_PLAY_REPORT);
    cdrom_play_track(TITLE_TRACK);
    bios_printf("sample: title, cd audio track %d\n", TITLE_TRACK);
}

void title_music_stop(void)
{
    u32 reports = cdrom_report_count();
    const CdReport *r = cdrom_last_report();
    cdrom_close();
    if (reports)
        bios_printf("sample: title cd audio %d reports, last track %d at %02d:%02d:%02d\n",
                    (int)reports, r->track, r->minute, r->second, r->sector);
    else
        bios_printf("sample: title cd audio no reports\n");
}

void music_start(int channel)
{
    BiosDirEntry entry;
    if (!music_lba) {
        if (!bios_firstfile("cdrom:\\MUSIC.XA;1", &entry)) {
            bios_printf("sample: error MUSIC.XA\n");
            return;
        }
        music_lba = entry.first_sector;
    }
    cdrom_open();
    /* Single speed: each of the four channels then plays without a gap. */
    cdrom_set_mode(CDM_XA_AUDIO | CDM_FILTER | CDM_AUTO_PAUSE);
    cdrom_set_filter(MUSIC_FILE, (u8)channel);
    cdrom_read_stream(music_lba, 0);
    bios_printf("sample: music channel %d\n", channel);
}

void music_poll(void)
{
    if (cdrom_take_data_end())
        cdrom_read_stream(music_lba, 0);
}

void music_stop(void) { cdrom_close(); }
