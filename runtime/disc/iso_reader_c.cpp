/*
 * Wraps a disc reader in C functions and lays the mod services over it. A handle is the reader's
 * own pointer under another type, so there is no separate object to keep in step. Sector reads ask
 * the mod services first, fall back to the image, and then pass the result through the patch hook.
 * Appended sectors show up as one more data track after the image's own, which the sub-channel and
 * track queries answer for without consulting the image's track list.
 */
#include "runtime/disc/iso_reader_c.h"

#include <cassert>

#include "runtime/disc/iso_reader.h"
#include "runtime/disc/mod_disc_services.h"

namespace {

PS1::ISOReader* reader(iso_handle* h) { return reinterpret_cast<PS1::ISOReader*>(h); }

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

// The extra data track of a mod's appended sectors, from E up to its end.
bool in_extent(uint32_t lba, uint32_t* start) {
    uint32_t E = g_disc_mod_services.extent_start();
    // Without an extent `*start` is left untouched.
    if (E == 0) return false;
    // The extent's start serves as the base count, so the count returned is taken as the LBA just
    // past its end.
    uint32_t end = g_disc_mod_services.sector_count(E);
    *start = E;
    return lba >= E && lba < end;
}

}  // namespace

// Returns null when the image cannot be opened. A handle that is returned must be given back
// through iso_close.
extern "C" iso_handle* iso_open(const char* path) {
    assert(path);
    auto* r = new PS1::ISOReader();
    if (!r->Open(path)) {
        delete r;
        return nullptr;
    }
    return reinterpret_cast<iso_handle*>(r);
}

iso_handle* iso_adopt(PS1::ISOReader* r) { return reinterpret_cast<iso_handle*>(r); }

extern "C" void iso_close(iso_handle* handle) {
    if (!handle) return;
    reader(handle)->Close();
    delete reader(handle);
}

// Returns 1 on success and 0 on failure. A buffer shorter than one sector is refused before
// anything is written.
extern "C" int iso_read_sector(iso_handle* handle, uint32_t lba, char* dst, int len) {
    if (!dst || len < 2048 || !handle) return 0;
    auto* out = reinterpret_cast<uint8_t*>(dst);
    // An appended sector is taken from the mod services, and the image is not read for it.
    if (!g_disc_mod_services.read_extent(lba, 0, dst, uint32_t(len)) &&
        !reader(handle)->ReadSector(lba, out))
        return 0;
    // Patches go on last, since either source would overwrite them.
    g_disc_mod_services.patch_sector(lba, 0, dst, 2048);
    return 1;
}

// Same order as the 2,048-byte read, with the raw flag set to 1 so that the services work on whole
// 2,352-byte sectors.
extern "C" int iso_read_raw_sector(iso_handle* handle, uint32_t lba, char* dst, int len) {
    if (!dst || len < 2352 || !handle) return 0;
    auto* out = reinterpret_cast<uint8_t*>(dst);
    if (!g_disc_mod_services.read_extent(lba, 1, dst, uint32_t(len)) &&
        !reader(handle)->ReadRawSector(lba, out))
        return 0;
    g_disc_mod_services.patch_sector(lba, 1, dst, 2352);
    return 1;
}

extern "C" int iso_read_subq(iso_handle* handle, uint32_t lba, uint8_t* out, int len,
                             int* q_valid) {
    // On failure `*q_valid` is not written, so the caller must look at the return value first.
    if (!handle || !out || !q_valid || len < 12) return 0;
    uint32_t E = 0;
    if (in_extent(lba, &E)) {
        // Track time counts from the start of the extent, disc time from 150 sectors before LBA 0.
        uint32_t rel = lba - E, abs = lba + 150;
        out[0] = 0x41;
        // The appended track takes the number after the image's last: 2 for an image with one
        // track.
        out[1] = bcd(uint32_t(reader(handle)->TrackCount() + 1));
        out[2] = 0x01;
        out[3] = bcd(rel / 4500);
        out[4] = bcd((rel / 75) % 60);
        out[5] = bcd(rel % 75);
        out[6] = bcd(abs / 4500);
        out[7] = bcd((abs / 75) % 60);
        out[8] = bcd(abs % 75);
        out[9] = 0;
        // Same check word as the image reader's Q data, over the ten bytes just filled.
        uint16_t reg = 0;
        for (int i = 0; i < 10; i++) {
            reg ^= uint16_t(out[i] << 8);
            for (int k = 0; k < 8; k++)
                reg = (reg & 0x8000) ? uint16_t((reg << 1) ^ 0x1021) : uint16_t(reg << 1);
        }
        reg = uint16_t(~reg);
        out[10] = uint8_t(reg);
        out[11] = uint8_t(reg >> 8);
        *q_valid = 1;
        return 1;
    }
    bool valid = false;
    if (!reader(handle)->ReadSubChannelQ(lba, out, &valid)) return 0;
    *q_valid = 1;
    return 1;
}

extern "C" uint32_t iso_sector_count(iso_handle* handle) {
    if (!handle) return 0;
    // The image's count is the base on which the services add their sectors.
    return g_disc_mod_services.sector_count(reader(handle)->GetSectorCount());
}

extern "C" int iso_track_count(iso_handle* handle) {
    // No disc still reports one track.
    if (!handle) return 1;
    return int(reader(handle)->TrackCount()) + (g_disc_mod_services.extent_start() != 0 ? 1 : 0);
}

extern "C" uint32_t iso_track_start_lba(iso_handle* handle, int track) {
    if (!handle) return 0;
    uint32_t E = g_disc_mod_services.extent_start();
    // Only the number one past the image's track count means the appended track.
    if (E != 0 && track == int(reader(handle)->TrackCount()) + 1) return E;
    return reader(handle)->TrackStartLBA(track);
}

extern "C" uint32_t iso_track_pregap_lba(iso_handle* handle, int track) {
    if (!handle) return 0;
    uint32_t E = g_disc_mod_services.extent_start();
    // The appended track has no pregap, so this equals its start.
    if (E != 0 && track == int(reader(handle)->TrackCount()) + 1) return E;
    return reader(handle)->TrackPregapLBA(track);
}

extern "C" int iso_track_is_audio(iso_handle* handle, int track) {
    if (!handle) return 0;
    // A number missing from the image's list counts as data.
    return reader(handle)->TrackIsAudio(track) ? 1 : 0;
}
