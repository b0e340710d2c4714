// bx-assetgen <folder> [<track folder>]: writes the sample game's data files
// into the folder; the sources of CD audio tracks (.WAV) go to the track
// folder when one is given, so they stay off the disc's file system.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/assetgen/sample_assets.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bx-assetgen <output folder> [<track folder>]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1], tracks = argc == 3 ? argv[2] : argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::create_directories(tracks, ec);
    for (const auto& file : assetgen::sample_asset_files()) {
        const bool track = std::filesystem::path(file.name).extension() == ".WAV";
        const std::filesystem::path path = (track ? tracks : dir) / file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  std::streamsize(file.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "bx-assetgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
