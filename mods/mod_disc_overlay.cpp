// The disc overlay: the committed plan's disc writes and overlay payloads
// applied to every sector the disc reader returns, and whole Mode 2 sectors
// that plugins append after the disc's last sector.
#include "mods/mod_disc_overlay.h"

#include <stdio.h>
#include <string.h>

#include "mods/mod_plugin_services.h"
#include "mods/mod_runtime_state.h"
#include "runtime/disc/iso_reader.h"

namespace BrantovexV4 {
namespace {

constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserSector = 2048;
// A raw sector without its 12 sync and 4 header bytes: 8 bytes of subheader, then 2,048 of user
// data and the 280 that follow.
constexpr uint32_t kExtentBody = 2336;
// 100 minutes of 75 sectors a second make 450,000, less the 150 that the header time adds to an
// LBA.
constexpr uint32_t kLastSectors = 449850;  // LBA 449,849 is 99:59:74
constexpr uint32_t kMaxTracks = 98;

// One pass over `buf` as the raw or the user stream. False when a guard
// failed: the overlay is then off for the run.
bool patch_pass(RuntimeMods& s, uint32_t lba, bool raw, uint8_t* buf, uint32_t len) {
    const ModResolution& c = s.committed;
    const ModPatchTarget kind = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    // Plan addresses are byte offsets into a stream of len-byte sectors, so len must be the full
    // sector size of the view. User LBA 16 starts at 32,768.
    const uint64_t start = uint64_t(lba) * len;
    const uint64_t end = start + len;

    const ModSectorIndex& writes = raw ? s.raw_write_index : s.user_write_index;
    auto w = writes.find(lba);
    if (w != writes.end()) {
        // Both loops use this one test, so the writes applied are exactly those whose guards were
        // checked.
        auto considered = [&](const ModResolution::Write& write) {
            return write.target == kind && write.address >= start &&
                   write.guard.size() <= end - write.address;
        };
        // All guards are checked before the first write. A mismatch therefore leaves the buffer as
        // this pass found it, and no guard sees bytes that another write of the same pass has put
        // there.
        for (uint64_t i : w->second) {
            if (i >= c.writes.size()) continue;
            const ModResolution::Write& write = c.writes[i];
            if (!considered(write)) continue;
            const size_t at = size_t(write.address - start);
            for (size_t k = 0; k < write.guard.size(); ++k) {
                if (buf[at + k] == write.guard[k]) continue;
                fprintf(stderr,
                        "brantovex: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard "
                        "failed; disc overlay disabled)\n",
                        c.fingerprint.c_str(), lba, at);
                // Nothing in this file clears the flag; while it is set,
                // patch_committed_disc_sector returns at once.
                s.disc_overlay_rejected = true;
                return false;
            }
        }
        for (uint64_t i : w->second) {
            if (i >= c.writes.size()) continue;
            const ModResolution::Write& write = c.writes[i];
            if (!considered(write)) continue;
            const size_t at = size_t(write.address - start);
            // Without fields the whole replacement goes in. With fields only their bytes change,
            // and the rest of the guarded range stays as it is.
            if (write.fields.empty()) {
                memcpy(buf + at, write.replace.data(), write.replace.size());
                continue;
            }
            // Fields lie inside the guard (the resolver checks it); a field
            // that did not is left out rather than written past the sector.
            for (const ModResolution::Write::Field& f : write.fields)
                if (f.offset <= write.guard.size() &&
                    f.bytes.size() <= write.guard.size() - f.offset)
                    memcpy(buf + at + f.offset, f.bytes.data(), f.bytes.size());
        }
    }

    // Overlays have no guard and come after the writes, so they win where both touch a byte; among
    // overlays the later in the list wins.
    const ModSectorIndex& overlays = raw ? s.raw_overlay_index : s.user_overlay_index;
    auto o = overlays.find(lba);
    if (o != overlays.end()) {
        for (uint64_t i : o->second) {
            if (i >= c.overlays.size()) continue;
            const ModResolution::Overlay& ov = c.overlays[i];
            if (ov.target != kind) continue;
            // An overlay may span sectors, so only its part in this one is copied. For user LBA 16
            // (32,768 to 34,816), 2,000 bytes at 34,000 give 816 bytes at buffer offset 1,232; the
            // other 1,184 belong to LBA 17.
            const uint64_t from = ov.offset > start ? ov.offset : start;
            const uint64_t ov_end = ov.offset + ov.payload.size();
            const uint64_t to = ov_end < end ? ov_end : end;
            if (from >= to) continue;
            memcpy(buf + (from - start), ov.payload.data() + (from - ov.offset), size_t(to - from));
        }
    }
    return true;
}

uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

}  // namespace

// Works in place and does not ask whether patches are enabled for the CD-ROM, so file reads can
// use it earlier; mod_runtime_patch_disc_sector adds that test.
void patch_committed_disc_sector(uint32_t lba, int raw, void* buffer, uint32_t length) {
    RuntimeMods& s = state();
    if (!s.initialized || s.disc_overlay_rejected || !buffer || length == 0) return;
    uint8_t* buf = static_cast<uint8_t*>(buffer);
    // The raw pass goes first: it may change the mode and submode bytes tested below, and the user
    // pass checks its guards against the result.
    if (!patch_pass(s, lba, raw != 0, buf, length)) return;
    // A raw Mode 2 Form 1 sector also carries user-stream bytes at offset 24.
    if (raw && length > 2071 && buf[15] == 2 && !(buf[18] & 0x20))
        patch_pass(s, lba, false, buf + 24, kUserSector);
}

}  // namespace BrantovexV4

using namespace BrantovexV4;

extern "C" {

// The result is 0 whether or not a byte changed.
int mod_runtime_patch_disc_sector(uint32_t lba, int raw_view, void* buf, uint32_t len) {
    if (!state().disc_patches_enabled) return 0;
    patch_committed_disc_sector(lba, raw_view, buf, len);
    return 0;
}

uint32_t mod_runtime_disc_extent_start(void) {
    const RuntimeMods& s = state();
    return s.disc_patches_enabled && !s.extents.empty() ? s.extent_start : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t base_count) {
    const RuntimeMods& s = state();
    if (!s.disc_patches_enabled || s.extents.empty() || s.extent_start == 0) return base_count;
    // Extents are appended end to end, so the last one's end is the end of them all.
    const DiscExtent& last = s.extents.back();
    const uint32_t end = last.start_lba + last.sector_count;
    return end > base_count ? end : base_count;
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, void* dst, uint32_t len) {
    const RuntimeMods& s = state();
    if (!dst || len < (raw ? kRawSector : kUserSector)) return 0;
    if (!s.disc_patches_enabled || s.extents.empty() || s.extent_start == 0) return 0;
    for (const DiscExtent& e : s.extents) {
        // Testing the lower bound first keeps the unsigned subtraction from wrapping.
        if (lba < e.start_lba || lba - e.start_lba >= e.sector_count) continue;
        const uint8_t* body = e.payload + uint64_t(lba - e.start_lba) * kExtentBody;
        uint8_t* out = static_cast<uint8_t*>(dst);
        if (!raw) {
            // Skips the two 4-byte copies of the subheader.
            memcpy(out, body + 8, kUserSector);
            return 1;
        }
        static const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        memcpy(out, kSync, sizeof kSync);
        // The header holds minute, second and frame in BCD, 150 sectors ahead of the LBA. LBA
        // 300,000 becomes 300,150, which is 66:42:00, stored as 66 42 00 in hex.
        const uint32_t t = lba + 150;
        out[12] = bcd(t / 4500);
        out[13] = bcd(t / 75 % 60);
        out[14] = bcd(t % 75);
        out[15] = 2;
        memcpy(out + 16, body, kExtentBody);
        return 1;
    }
    return 0;
}

int psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count,
                               uint32_t* out_start_lba) {
    if (!out_start_lba) return 0;
    *out_start_lba = 0;
    try {
        RuntimeMods& s = state();
        // Extents can be added only during activation.
        if (!s.activating || sector_count == 0 || !resource_id || !*resource_id) return 0;
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        if (!psx_mod_current_resource_bytes(resource_id, &data, &size) || !data) return 0;
        const uint64_t need = uint64_t(sector_count) * kExtentBody;
        // Comparing with what is left after offset avoids a sum that could overflow.
        if (offset > size || size - offset < need) return 0;

        uint32_t start;
        // The first extent starts where the disc in force ends, which needs the disc opened; later
        // ones follow the list.
        if (s.extents.empty()) {
            const std::filesystem::path& disc =
                s.effective_disc_path.empty() ? s.stock_disc_path : s.effective_disc_path;
            if (disc.empty()) return 0;
            PS1::ISOReader reader;
            if (!reader.Open(disc.string())) return 0;
            if (reader.TrackCount() > kMaxTracks || reader.GetSectorCount() == 0) return 0;
            start = reader.GetSectorCount();
        } else {
            start = s.extents.back().start_lba + s.extents.back().sector_count;
        }
        if (uint64_t(start) + sector_count > kLastSectors) return 0;

        const uint8_t* payload = data + offset;
        // Mode 2 sectors store the subheader twice, so unequal copies mean the data is not laid
        // out in 2,336-byte bodies. One bad sector refuses the whole extent before any state
        // changes.
        for (uint32_t i = 0; i < sector_count; ++i) {
            const uint8_t* body = payload + uint64_t(i) * kExtentBody;
            if (memcmp(body, body + 4, 4) != 0) return 0;
        }
        if (s.extents.empty()) s.extent_start = start;
        // The payload is kept as a pointer into the resource, not copied, so those bytes must stay
        // in place as long as the extent is served.
        s.extents.push_back({start, sector_count, payload});
        *out_start_lba = start;
        return 1;
    } catch (...) {  // nothing may escape into plugin code
        return 0;
    }
}

}  // extern "C"
