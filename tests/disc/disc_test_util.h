// Temporary folders and small files for the disc tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace disc_test {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/bx-disc-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file of `sectors` sectors of `size` bytes; every sector's bytes carry its
// index so a read shows which sector it came from.
inline void write_sectors(const std::string& path, uint32_t sectors, uint32_t size,
                          uint8_t salt = 0) {
    std::vector<uint8_t> bytes(size_t(sectors) * size);
    for (uint32_t s = 0; s < sectors; s++)
        for (uint32_t i = 0; i < size; i++) bytes[size_t(s) * size + i] = uint8_t(s * 7 + i + salt);
    write_bytes(path, bytes);
}

}  // namespace disc_test
