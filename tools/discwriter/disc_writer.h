// Builds raw disc images (.bin and .cue) from a folder or an ISO 9660 image:
// one data track of raw sectors, then optional CD-DA tracks from WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Brantovex::Tools {

struct DiscOptions {
    std::string folder;  // source folder, made into ISO 9660 by genisoimage
    std::string iso;     // or an existing 2,048-byte ISO image
    std::string volume_id = "BRANTOVEX";
    // Files of the folder (paths relative to it, "/" separated) whose sectors
    // are XA Form 2. Each holds 2,336-byte sector bodies: the 8-byte
    // subheader, 2,324 data bytes and 4 spare bytes.
    std::vector<std::string> xa_files;
    // XA files encoded from WAV files: each becomes a Form 2 file of the
    // folder at `path` (it need not exist there).
    struct XaEncoded {
        struct Stream {
            std::string wav;  // 16-bit PCM, mono or stereo, 37,800 or 18,900 Hz
            uint8_t file = 1, channel = 0;
        };
        std::string path;
        std::vector<Stream> streams;  // slot order in each interleave block
        std::string data;             // optional 2,048-byte blocks for the other slots
        uint32_t stride = 0;          // 0: the streams' own
    };
    std::vector<XaEncoded> xa_encoded;
    std::vector<std::string> audio_wavs;  // 44,100 Hz 16-bit stereo PCM
    bool mode1 = false;                   // Mode 1 data sectors instead of Mode 2 Form 1
    std::string out_bin;
    std::string out_cue;  // empty: beside out_bin with the extension .cue
};

struct DiscLayout {
    uint32_t data_sectors = 0;
    struct Audio {
        uint32_t index0 = 0;  // stored two-second pregap
        uint32_t index1 = 0;
        uint32_t sectors = 0;
    };
    std::vector<Audio> audio;
};

// Runs genisoimage over `folder` (argv, no shell).
bool make_iso(const std::string& folder, const std::string& volume_id, const std::string& iso_out,
              std::string* error);

struct WavPcm {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<uint8_t> bytes;  // 16-bit little-endian samples
};

// A 16-bit PCM WAV file's format and data chunk.
bool wav_read(const std::string& path, WavPcm& out, std::string* error);

// The PCM bytes of a 44,100 Hz stereo WAV file's data chunk.
bool wav_read_pcm(const std::string& path, std::vector<uint8_t>& pcm, std::string* error);

// The 2,336-byte sector bodies of one encoded XA file.
bool xa_encode_file(const DiscOptions::XaEncoded& spec, std::vector<uint8_t>& bodies,
                    std::string* error);

// Writes the .bin and the .cue; fills `layout` when given.
bool write_disc(const DiscOptions& options, DiscLayout* layout, std::string* error);

}  // namespace Brantovex::Tools
