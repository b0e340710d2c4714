// The disc as the CD-ROM controller sees it: a flat C interface over one open
// image, with a committed mod's appended sectors and sector patches applied.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct iso_handle iso_handle;  // a PS1::ISOReader; null means no disc

iso_handle* iso_open(const char* path);
void iso_close(iso_handle* handle);
int iso_read_sector(iso_handle* handle, uint32_t lba, char* dst, int len);
int iso_read_raw_sector(iso_handle* handle, uint32_t lba, char* dst, int len);
int iso_read_subq(iso_handle* handle, uint32_t lba, uint8_t* out, int len, int* q_valid);
uint32_t iso_sector_count(iso_handle* handle);
int iso_track_count(iso_handle* handle);
uint32_t iso_track_start_lba(iso_handle* handle, int track);
uint32_t iso_track_pregap_lba(iso_handle* handle, int track);
int iso_track_is_audio(iso_handle* handle, int track);

#ifdef __cplusplus
}

namespace PS1 {
class ISOReader;
}
/* The handle of a reader already open (null: no disc); the handle owns the
 * reader from then on, and iso_close destroys it. */
iso_handle* iso_adopt(PS1::ISOReader* reader);
#endif
