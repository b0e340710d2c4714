// Cue sheets: the FILE entries of a disc image and the tracks inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace BrantovexV4 {

struct CueFileRef {
    std::string name;            // as written in the sheet
    std::filesystem::path path;  // resolved against the sheet's folder
    bool is_binary = false;
    bool exists = false;
};

struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;  // FILE entry the track lies in
    int32_t index1 = 0;     // sectors into the file
    int32_t index0 = 0;     // valid when has_index0
    bool has_index0 = false;
    int32_t pregap = 0;   // synthesised sectors before the track
    int32_t postgap = 0;  // synthesised sectors after it
    // The type word begins with MODE1: raw sectors carry their user data at
    // byte 16 rather than 24.
    bool mode1 = false;
};

struct CueSheet {
    bool parsed = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrack> tracks;

    bool usable() const;
    bool has_non_binary_file() const;
    size_t data_file_index() const;
};

// Never throws for bad content; `parsed` is false only when the sheet could
// not be opened.
CueSheet parse_cue_sheet(const std::filesystem::path& cue);

// The same reader over text already in memory; FILE names resolve against
// `base_dir`.
CueSheet parse_cue_text(std::istream& in, const std::filesystem::path& base_dir);

bool path_has_extension_ci(const std::filesystem::path& p, const char* ext);

std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& base_dir,
                                                const std::string& name);

}  // namespace BrantovexV4
