// A folder beside a stand-in program: a BIOS image the module code knows
// (through the test row), and a tool chain whose builder is a shell script.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/dispatch/bios_module.h"

struct ModuleRoot {
    std::string root;  // the program's folder
    ModuleRoot();
    ~ModuleRoot();
    // A 524,288-byte image made from seed, known to the module code as
    // "TESTBIOS"; its CRC-32 in *crc.
    std::string write_known_image(const std::string& name, uint8_t seed, uint32_t* crc);
    // The tool chain under root: python/python3 is /bin/sh, so the builder
    // script is a shell script with this body.
    void make_toolchain(const std::string& builder_body);
    std::string cache_path(uint32_t crc) const;
};

// The progress the module code reports while this lives.
struct ProgressLog {
    std::vector<std::pair<float, std::string>> lines;
    ProgressLog();
    ~ProgressLog();
};

// The same tool chain under any folder.
void make_toolchain_in(const std::string& root, const std::string& builder_body);
std::string read_text(const std::string& path);
uint32_t crc32_of(const std::string& bytes);
void write_file(const std::string& path, const std::string& bytes);
