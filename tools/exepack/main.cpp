// bx-exepack: ELF to PS-X EXE or 512 KiB ROM image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/exepack/exe_pack.h"

using namespace Brantovex::Tools;

static int usage() {
    std::fprintf(stderr, "usage: bx-exepack [--rom] [--stack ADDR] [--region TEXT] IN.elf OUT\n");
    // Status 2 marks a bad command line; failures to read, convert or write return 1 from main.
    return 2;
}

// Base 0 lets the prefix choose the radix, so 0x10 gives 16, 010 gives 8 and 10 gives 10. `out` is
// written only on success.
static bool parse_u32(const char* text, uint32_t& out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 0);
    // Empty text also leaves `end` at the terminator, so it needs its own test. A number too big
    // for 64 bits comes back as the maximum and fails the range test.
    if (!*text || *end || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

int main(int argc, char** argv) {
    bool rom = false;
    ExeOptions options;
    const char* in = nullptr;
    const char* out_path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--rom")) {
            rom = true;
        } else if (!std::strcmp(argv[i], "--stack") && i + 1 < argc) {
            if (!parse_u32(argv[++i], options.stack_base)) return usage();
        } else if (!std::strcmp(argv[i], "--region") && i + 1 < argc) {
            options.region = argv[++i];
        } else if (!in) {
            in = argv[i];
        } else if (!out_path) {
            out_path = argv[i];
        } else {
            return usage();
        }
    }
    if (!in || !out_path) return usage();

    std::ifstream file(in, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "bx-exepack: cannot open %s\n", in);
        return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    ElfImage image;
    std::vector<uint8_t> packed;
    std::string error;
    // Packing runs only once loading succeeded, and either failure leaves its reason in `error`.
    // The ROM path takes no options, so --stack and --region have no effect with --rom.
    if (!elf_load(bytes, image, &error) ||
        !(rom ? rom_pack(image, packed, &error) : exe_pack(image, options, packed, &error))) {
        std::fprintf(stderr, "bx-exepack: %s: %s\n", in, error.c_str());
        return 1;
    }
    // Writing beside the target and renaming last keeps a failed write from leaving a partial file
    // under the output name.
    std::string tmp = std::string(out_path) + ".tmp";
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    // Closing flushes the buffer, so the test below also catches errors that surface only then.
    o.close();
    if (!o || std::rename(tmp.c_str(), out_path) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "bx-exepack: cannot write %s\n", out_path);
        return 1;
    }
    return 0;
}
