/*
 * Remembers one path per sidecar file beside the executable. Writing stores the path as seen from
 * the executable's folder and reading anchors it there again, so both directions must be given the
 * same argv0.
 */
#include "host/startup/remembered_paths.h"

#include <fstream>
#include <string>

#include "config/user_settings.h"
#include "host/startup/disc_choice.h"
#include "platform/host_paths.h"
#include "host/startup/runtime_paths.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

fs::path sidecar_cfg_path(const char* argv0, const char* file_name) {
    return exe_dir_from_argv(argv0) / file_name;
}

fs::path read_cached_path(const char* argv0, const char* file_name) {
    // Binary mode can leave the carriage return of a CRLF file in the line, so the loop after
    // getline strips it.
    std::ifstream in(sidecar_cfg_path(argv0, file_name), std::ios::binary);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    return anchor_on_exe_dir(argv0, fs::path(line));
}

void write_cached_path(const char* argv0, const char* file_name, const fs::path& p) {
    const fs::path stored = BrantovexV4::relative_to_folder(p, exe_dir_from_argv(argv0));
    const std::string text = stored.generic_string() + "\n";
    // Written whole or not at all: a failed write keeps the old choice.
    psx_write_file_atomic(sidecar_cfg_path(argv0, file_name).c_str(), text.data(), text.size());
}

fs::path resolve_persisted_disc_path(const fs::path& stored, const fs::path& base) {
    if (stored.empty()) return {};
    return normalize_disc_path_for_launch(BrantovexV4::host_resolve(base, stored));
}
