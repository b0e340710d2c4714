// Where the capture file lives: the two environment variables, else the
// first location file (".brantovex.env", ".env") that names one, else the
// program's folder.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "overlays/overlay_launch_setup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaptureName = "overlay_captures.json";
constexpr int kMaxProgramFolders = 8;

// An unset variable and an empty one look the same to the caller.
std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string trim(const std::string& s) {
    const char* blanks = " \t\r\n\v\f";
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return "";
    // The first search found a character, so the last one exists too.
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// A relative explicit_path or root is resolved against base: the project root for environment
// values, the folder of the naming file otherwise.
struct CaptureLocation {
    std::string explicit_path, root;
    fs::path base;
};

// Reads one KEY=VALUE file; true when it opened.
bool read_location_file(const fs::path& file, CaptureLocation& loc) {
    std::ifstream in(file);
    if (!in) return false;
    for (std::string raw; std::getline(in, raw);) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // Only the first "=" splits the line, so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // One matching pair of quotes is removed, after trimming, so blanks inside the quotes
        // survive. The size test keeps a single quote character from being taken as both ends.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (key == "PSX_OVERLAY_CAPTURES") {
            loc.explicit_path = value;
        } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
            loc.root = value;
        } else {
            continue;
        }
        // Reached only for the two known keys. When a key is repeated, the last line wins.
        loc.base = file.parent_path();
    }
    return true;
}

// The project's files first, then the program's folder and its parents.
void search_location_files(const fs::path& project_root, const fs::path& program_folder,
                           CaptureLocation& loc) {
    std::vector<fs::path> files = {project_root / ".brantovex.env", project_root / ".env"};
    fs::path dir = program_folder;
    for (int i = 0; i < kMaxProgramFolders; i++) {
        files.push_back(dir / ".brantovex.env");
        // The root folder's own file is already queued when this stops the climb; otherwise it
        // ends after the program's folder and seven parents.
        if (!dir.has_relative_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    for (const fs::path& file : files) {
        // A file that opens but leaves both values empty does not end the search.
        if (!read_location_file(file, loc)) continue;
        if (!loc.explicit_path.empty() || !loc.root.empty()) {
            // A file outside the install may decide this: say which one.
            std::printf("brantovex: overlay capture location set by %s\n", file.c_str());
            return;
        }
    }
}

fs::path on_base(const std::string& p, const fs::path& base) {
    const fs::path path(p);
    return path.is_absolute() ? path : base / path;
}

// One path component that stays inside its parent folder.
bool plain_folder_name(const std::string& id) {
    return id != "." && id != ".." && id.find('/') == std::string::npos;
}

}  // namespace

fs::path resolve_overlay_capture_path(const fs::path& project_root, const fs::path& program_folder,
                                      const std::string& game_id) {
    const fs::path fallback = program_folder / kCaptureName;
    CaptureLocation loc{env_value("PSX_OVERLAY_CAPTURES"), env_value("PSX_OVERLAY_CAPTURE_ROOT"),
                        project_root};
    // If either variable is set, no location file is read, so the two sources never mix.
    if (loc.explicit_path.empty() && loc.root.empty())
        search_location_files(project_root, program_folder, loc);
    fs::path result = fallback;
    if (!loc.explicit_path.empty()) {
        // An explicit path names the file itself and wins over the root; the game id plays no
        // part.
        result = on_base(loc.explicit_path, loc.base);
    } else if (!loc.root.empty()) {
        if (plain_folder_name(game_id)) {
            // With root "caps" from /games/p/.env and id "ABC", the result is
            // /games/p/caps/ABC/overlay_captures.json.
            result = on_base(loc.root, loc.base) / game_id / kCaptureName;
        } else {
            std::printf(
                "brantovex: game id \"%s\" is not a plain folder name; overlay captures "
                "go to %s\n",
                game_id.c_str(), fallback.c_str());
        }
    }
    std::error_code ec;
    const fs::path parent = result.parent_path();
    // A bare file name has no parent, and so nothing to create.
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
        std::fprintf(stderr, "brantovex: cannot create overlay capture store %s: %s\n",
                     parent.c_str(), ec.message().c_str());
        return fallback;
    }
    // Normalizing works on the text alone, turning "a/../b" into "b" without looking at the disk
    // or following links.
    return result.lexically_normal();
}
