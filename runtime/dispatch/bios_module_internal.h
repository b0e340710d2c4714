// What the parts of the user-BIOS module code share: notes, reasons, the
// image read and identification, the tool chain beside the program and the
// build through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dispatch/bios_module.h"

namespace bios_module {

constexpr uint32_t kImageSize = 524288;
constexpr size_t kReadLimit = 8u << 20;
constexpr size_t kCachePathLimit = 1400;

// Formats into the last-note buffer and prints "psx_bios_module: <note>".
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies text into err (truncated to err_size - 1, always terminated).
void give_reason(char* err, int err_size, const char* text);
// The whole file when it holds 1 byte to 8 MiB.
bool read_image(const char* path, std::vector<uint8_t>* bytes);
// The known row of an image, or null.
const PsxKnownBiosImage* known_image(uint32_t crc, uint32_t size);
bool is_regular_file(const std::string& path);

// The tool chain under "<root>/overlay_toolchain".
struct Toolchain {
    std::string folder, python, script, translator, tcc;
    std::string gcc;       // the compiler compiler.txt names, when it names one
    std::string compiler;  // "gcc", "tcc", or empty when none is usable
};
// The tool chain as found; usable when python, script and translator exist
// and compiler is set.
Toolchain find_toolchain(const std::string& root);
bool toolchain_usable(const Toolchain& t);

// The builder's argument vector and the line printed for it (each path in
// double quotes); false when that line would exceed 6,143 characters.
bool build_command(const Toolchain& t, const std::string& bios, const std::string& stem,
                   const std::string& module, std::vector<std::string>* argv, std::string* printed);
// Runs the builder, echoing its output and reporting its lines; its exit
// code, -1 when it could not be started.
int run_builder(const std::vector<std::string>& argv);
// One line of the builder's output to the progress callback.
void report_builder_line(const std::string& line);
// The callback set by psx_bios_module_set_progress.
void progress(float fraction, const char* text);

}  // namespace bios_module

// Tests add a known image with it (null removes it): no retail dump exists
// here to build a real row's module from.
void psx_bios_module_set_test_image(const PsxKnownBiosImage* row);
