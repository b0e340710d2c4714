// Stand-in for XA-ADPCM decoding and CD audio playback until that part of
// the controller is written: no sector is taken as audio and CD audio never
// plays, so every sector goes on as data.
#include "runtime/devices/cdrom/cdrom_internal.h"

extern "C" {

int maybe_deliver_xa_audio(const uint8_t*, int32_t, const uint8_t*) { return 0; }
void process_cdda_stream(int32_t) {}
int cdrom_xa_stream_active(void) { return 0; }
void cdrom_xa_reset_stream(void) {}
void cdrom_cdda_start(int, int32_t) {}
void cdrom_cdda_stop(void) {}
int cdrom_cdda_playing(void) { return 0; }
int cdrom_cdda_track(void) { return 0; }
int32_t cdrom_cdda_lba(void) { return 0; }
void cdrom_audio_init(void) {}

void cdrom_audio_snapshot_get(CdromAudioSnapshot* out) {
    *out = CdromAudioSnapshot{};
    out->xa_stream_file = out->xa_stream_channel = out->xa_stream_coding = 255;
}

void cdrom_audio_snapshot_set(const CdromAudioSnapshot*) {}

}
