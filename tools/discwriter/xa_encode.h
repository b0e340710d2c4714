// XA-ADPCM encoder: PCM (mono or stereo, 37,800 or 18,900 Hz) becomes 4-bit
// XA audio sectors, optionally interleaved with other channels and data.
// Sectors are 2,336-byte bodies (8-byte subheader, 2,324 data bytes, 4 spare)
// as the disc writer's --xa files hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brantovex::Tools {

constexpr size_t kXaBodySize = 2336;
constexpr size_t kXaGroupsPerSector = 18;
constexpr size_t kXaGroupSize = 128;
constexpr uint8_t kXaSubmodeAudio = 0x64;  // real-time, Form 2, audio
constexpr uint8_t kXaSubmodeData = 0x08;
constexpr uint8_t kXaSubmodeEnd = 0x81;  // end of file and of record, on a stream's last sector

struct XaAudio {
    std::vector<int16_t> pcm;  // interleaved left, right when stereo
    int channels = 2;          // 1 or 2
    uint32_t rate = 37800;     // 37,800 or 18,900
    uint8_t file = 1;
    uint8_t channel = 0;  // 0-31
};

// The subheader's coding byte: bit 0 stereo, bit 2 the half rate.
uint8_t xa_coding(int channels, uint32_t rate);

// PCM frames one sector holds: 2,016 stereo or 4,032 mono.
size_t xa_frames_per_sector(int channels);

// Encodes the whole stream (the last sector padded with silence and marked
// end of file). Fails on a channel count, rate or channel number it cannot hold.
bool xa_encode_audio(const XaAudio& audio, std::vector<uint8_t>& bodies, std::string* error);

// The 18 sound groups of one sector from `frames` PCM frames (fewer than a
// sector's worth are padded with silence), carrying `hist` (per channel: last
// sample, the one before) from sector to sector as the decoder does.
void xa_encode_sector(const int16_t* pcm, size_t frames, int channels, int hist[2][2],
                      uint8_t* groups);

// Sectors between two of the same channel at double speed: 8 for stereo at
// 37,800 Hz, 16 for mono or 18,900 Hz, 32 for mono at 18,900 Hz.
uint32_t xa_default_stride(int channels, uint32_t rate);

// Lays streams out in blocks of `stride` sectors: stream k takes slot k of
// each block; the other slots (and those of streams already ended) take the
// next 2,048-byte block of `data` as a data sector, or a zero data sector.
// `stride` 0 chooses the smallest default stride of the streams.
bool xa_interleave(const std::vector<std::vector<uint8_t>>& streams,
                   const std::vector<uint8_t>& data, uint32_t stride, uint8_t data_file,
                   std::vector<uint8_t>& bodies, std::string* error);

}  // namespace Brantovex::Tools
