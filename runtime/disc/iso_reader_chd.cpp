// CHD images as a source of the disc image reader.
#include "runtime/disc/chd_image.h"
#include "runtime/disc/iso_reader.h"

namespace PS1 {

// The deleter is defined here because deleting needs the complete CHDState type.
void CHDStateDeleter::operator()(CHDState* state) const noexcept { delete state; }

bool ISOReader::OpenCHD(const std::string& path) {
    std::vector<CHDTrack> chd_tracks;
    // The tracks go into a local list first, so a failed open leaves `tracks` alone.
    std::unique_ptr<CHDState> state = open_chd(path, chd_tracks);
    if (!state) return false;
    tracks.clear();
    for (const CHDTrack& t : chd_tracks) {
        CDTrack track;
        track.number = t.number;
        track.is_audio = t.is_audio;
        track.start_lba = t.start_lba;
        track.pregap_lba = t.pregap_lba;
        tracks.push_back(track);
    }
    // Ownership passes between two unique_ptr types with different deleters, hence the release and
    // reset.
    chd.reset(state.release());
    return true;
}

uint32_t ISOReader::CHDSectorCount() const { return chd ? chd->total_sectors : 0; }

// Without CHD state the read fails rather than following a null pointer.
bool ISOReader::ReadCHDSector(uint32_t lba, uint8_t* out) {
    return chd && read_chd_sector(*chd, lba, out);
}

bool ISOReader::ReadCHDRawSector(uint32_t lba, uint8_t* out) {
    return chd && read_chd_raw(*chd, lba, out, nullptr);
}

}  // namespace PS1
