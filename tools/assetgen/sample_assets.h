// The sample game's data files, made from procedural sources: the splash
// picture (MDEC stream), the texture and font (4-bit with colour table), the
// level (mesh, ground grid, object places) and the sound effects (ADPCM).
#ifndef BRANTOVEX_TOOLS_ASSETGEN_SAMPLE_ASSETS_H
#define BRANTOVEX_TOOLS_ASSETGEN_SAMPLE_ASSETS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/assetgen/mdec_encode.h"

namespace assetgen {

constexpr int kSplashWidth = 320;
constexpr int kSplashHeight = 224;
constexpr int kSoundRate = 22050;
constexpr double kBeepHz = 880.0;
constexpr int kBeepSamples = kSoundRate * 15 / 100;
constexpr int kNoiseSamples = kSoundRate / 4;
constexpr int kToneSamples = 504;  // 437.5 Hz at kSoundRate, looped

// Little-endian fields of the data files.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v);
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v);

Picture splash_picture();
std::vector<uint8_t> splash_file();

// 4-bit indices, one byte a pixel, TEXTURE_WIDTH x TEXTURE_HEIGHT.
std::vector<uint8_t> texture_indices();
std::vector<uint16_t> texture_clut();
std::vector<uint8_t> texture_file();

std::vector<uint8_t> level_file();

// The sound before encoding.
std::vector<int16_t> sound_pcm(int which);
std::vector<uint8_t> sounds_file();

// Every file by its disc name, for the tool and the tests (TUNE.WAV is the
// source of the disc's CD audio track, not a file on it).
struct NamedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<NamedFile> sample_asset_files();

}  // namespace assetgen

#endif
