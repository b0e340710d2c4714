// bx-assetgen <folder>: writes the sample game's data files into the folder.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/assetgen/sample_assets.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bx-assetgen <output folder>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const auto& file : assetgen::sample_asset_files()) {
        const std::filesystem::path path = dir / file.name;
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
