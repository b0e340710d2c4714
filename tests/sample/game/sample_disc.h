// Reading the sample game's files from its built disc.
#ifndef BRANTOVEX_TESTS_SAMPLE_SAMPLE_DISC_H
#define BRANTOVEX_TESTS_SAMPLE_SAMPLE_DISC_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/disc/iso_reader.h"

namespace sample_test {

// The file's bytes, empty when the disc or the file cannot be read.
inline std::vector<uint8_t> disc_file(const std::string& name) {
    PS1::ISOReader r;
    if (!r.Open(BX_SAMPLE_DISC)) return {};
    std::vector<uint8_t> bytes(r.GetFileSize(name));
    if (bytes.empty() || r.ReadFile(name, bytes.data(), bytes.size()) != bytes.size()) return {};
    return bytes;
}

inline std::vector<uint8_t> host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8;
}
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

}  // namespace sample_test

#endif
