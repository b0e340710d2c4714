/*
 * Sets up a temporary folder that plays the program's own: a BIOS image made from a seed,
 * registered as the module code's test row, and a tool chain whose python3 is a link to /bin/sh,
 * so that a test's builder text runs as a shell script. The test row and the progress callback are
 * settings of the whole process, so the destructors clear them and two live objects of one type
 * would disturb each other.
 */
#include "dispatch/bios_module/bios_module_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/disc/crc32.h"
#include "runtime/dispatch/bios_module_internal.h"

namespace fs = std::filesystem;

ModuleRoot::ModuleRoot() {
    std::string pattern = (fs::temp_directory_path() / "bx_bios_module_XXXXXX").string();
    // mkdtemp fills in the X's inside pattern and returns that same buffer, which root copies.
    root = ::mkdtemp(pattern.data());
}

ModuleRoot::~ModuleRoot() {
    // The row is static and outlives this object; left set, it would keep this image known to
    // later tests.
    psx_bios_module_set_test_image(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string ModuleRoot::write_known_image(const std::string& name, uint8_t seed, uint32_t* crc) {
    std::string bytes(524288, '\0');
    // Seed 1 gives 1, 8, 15 and so on, repeating every 256 bytes; another seed gives another
    // image.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char((i * 7 + seed) & 0xFF);
    const std::string path = root + "/" + name;
    write_file(path, bytes);
    *crc = crc32_of(bytes);
    // Static, so that the address handed over stays valid after the return; a later call
    // overwrites the same row.
    static PsxKnownBiosImage row;
    row = {"TESTBIOS", "TEST-1", *crc, 524288u};
    psx_bios_module_set_test_image(&row);
    return path;
}

void ModuleRoot::make_toolchain(const std::string& builder_body) {
    make_toolchain_in(root, builder_body);
}

void make_toolchain_in(const std::string& root, const std::string& builder_body) {
    const std::string tc = root + "/overlay_toolchain";
    fs::create_directories(tc + "/python");
    std::error_code ec;
    // create_symlink fails on an existing name, so the old link goes first and a test can replace
    // its builder.
    fs::remove(tc + "/python/python3", ec);
    fs::create_symlink("/bin/sh", tc + "/python/python3");
    write_file(tc + "/bios_module_build.py", builder_body);
    write_file(tc + "/brantovex-bios", "");
}

std::string ModuleRoot::cache_path(uint32_t crc) const {
    char path[1400];
    psx_bios_module_cache_path(root.c_str(), "TESTBIOS", crc, path, sizeof path);
    return path;
}

namespace {
void record(void* user, float fraction, const char* text) {
    static_cast<ProgressLog*>(user)->lines.emplace_back(fraction, text);
}
}  // namespace

ProgressLog::ProgressLog() { psx_bios_module_set_progress(record, this); }
ProgressLog::~ProgressLog() { psx_bios_module_set_progress(nullptr, nullptr); }

uint32_t crc32_of(const std::string& bytes) { return crc32_compute(bytes.data(), bytes.size()); }

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
