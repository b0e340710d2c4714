// The game project as the code-generation host finds it: the project root,
// the tool script, the build folder and product, the disc roster of
// game.toml, whether generated sources are missing, the loop-breaker note
// and the preflight before a generate.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "overlays/codegen_host_internal.h"
#include "platform/dir_files.h"

namespace fs = std::filesystem;

namespace BrantovexV4 {

namespace {

// Finds the game project on disk and fills the shared state from it. discover_project_root comes
// first: each folder it tries passes through looks_like_project_root, which also records the tool
// script, and the accepted one becomes g_project_root. Build paths, disc roster, source checks,
// stamp and preflight then build their paths from that root. host_loop_breaker_note joins a recent
// stamp with the source checks to tell a generate that did not help from one that was never run.
constexpr const char* kStampName = ".brantovex_last_generate";
constexpr const char* kProbeName = ".brantovex_write_probe";
constexpr int64_t kLoopBreakerWindow = 21600;  // 6 hours

// Null until a configuration is set, so the readers here test it and fall back to built-in names.
const CodegenHostConfig* cfg() { return codegen_host_state().g_cfg; }

const char* dispatch_marker() {
    return codegen_entry(cfg() != nullptr ? cfg()->dispatch_marker : nullptr,
                         "generated/SLUS_044.21_dispatch.c");
}

std::string current_dir() {
    char buf[4096];
    // Empty when the folder cannot be read, which ends the searches below before their first step.
    return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

std::string parent_of(const std::string& folder) {
    const fs::path p(folder);
    // "/" has no relative part and is returned unchanged; the loops below compare parent and
    // folder to see that they reached the top. A single relative name gives an empty parent, which
    // ends them too.
    return p.has_relative_path() ? p.parent_path().string() : folder;
}

std::string base_name(const std::string& folder) { return fs::path(folder).filename().string(); }

bool try_root(const std::string& folder) {
    if (!looks_like_project_root(folder)) return false;
    // A root too long for the buffer counts as no match, so the search goes on with the next
    // folder.
    return codegen_copy_fit(codegen_host_state().g_project_root, folder);
}

// The folder itself and up to 9 parents, stopping at the file-system root.
bool walk_up_for_project_root(const std::string& start) {
    std::string folder = start;
    for (int i = 0; i < 10 && !folder.empty(); ++i) {
        if (try_root(folder)) return true;
        const std::string up = parent_of(folder);
        if (up == folder) break;
        folder = up;
    }
    return false;
}

// A release layout: beside a "releases" folder at or above `start` (or
// above its parent), the folder "src/current".
bool release_layout_root(const std::string& start) {
    std::string folder = start;
    for (int i = 0; i <= 8 && !folder.empty(); ++i) {
        const std::string parent = parent_of(folder);
        // Case where the folder itself is "releases": from "/g/releases" it tries
        // "/g/src/current".
        if (strcasecmp(base_name(folder).c_str(), "releases") == 0 &&
            try_root(join_path(parent, "src/current")))
            return true;
        // Case where the parent is "releases": from "/g/releases/v1" it tries "/g/src/current" in
        // the first round.
        if (parent != folder && strcasecmp(base_name(parent).c_str(), "releases") == 0 &&
            try_root(join_path(parent_of(parent), "src/current")))
            return true;
        if (parent == folder) break;
        folder = parent;
    }
    return false;
}

bool file_has_line_with(const std::string& path, const std::string& needle) {
    // A file that cannot be opened yields no lines and so counts as not containing the text.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

bool is_relative_path(const char* p) {
    if (p[0] == '/' || p[0] == '\\') return false;
    // A drive prefix such as "C:" counts as absolute. p[1] may be read because p[0] is known to be
    // a letter, not the terminator.
    return !(std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':');
}

}  // namespace

// Records the script in g_cli_path as well as answering, and clears the field when no candidate
// exists. The field therefore belongs to the folder tested last.
bool resolve_cli_path(const std::string& root) {
    CodegenHostState& s = codegen_host_state();
    const char* script =
        codegen_entry(cfg() != nullptr ? cfg()->cli_script : nullptr, "brantovex/brantovex_cli.py");
    for (const std::string& candidate :
         {join_path(root, script), join_path(root, "brantovex/brantovex_cli.py")}) {
        // The first existing candidate decides: if its path is too long, the result is false and
        // the second is not tried.
        if (codegen_is_file(candidate)) return codegen_copy_fit(s.g_cli_path, candidate);
    }
    s.g_cli_path[0] = 0;
    return false;
}

// Not a pure test: once the marker is found, resolve_cli_path overwrites g_cli_path. Calling this
// for another folder after discovery can swap or clear the script of the current root.
bool looks_like_project_root(const std::string& folder) {
    const char* marker =
        codegen_entry(cfg() != nullptr ? cfg()->root_marker : nullptr, "game.toml");
    return !folder.empty() && codegen_is_file(join_path(folder, marker)) &&
           resolve_cli_path(folder);
}

bool discover_project_root() {
    CodegenHostState& s = codegen_host_state();
    s.g_project_root[0] = 0;
    const char* env_name = codegen_entry(cfg() != nullptr ? cfg()->project_root_env : nullptr,
                                         "BRANTOVEX_PROJECT_ROOT");
    const char* env = std::getenv(env_name);
    // A variable that names no valid project is passed over and the search continues, so a stale
    // setting does not block discovery.
    if (env != nullptr && env[0] != 0 && try_root(env)) return true;
    const std::string cwd = current_dir();
    // The working directory wins over the program's own folder, and in both the plain walk upwards
    // comes before the release layout.
    if (walk_up_for_project_root(cwd) || release_layout_root(cwd)) return true;
    const std::string exe_dir = codegen_program_dir();
    return walk_up_for_project_root(exe_dir) || release_layout_root(exe_dir);
}

bool resolve_build_paths() {
    CodegenHostState& s = codegen_host_state();
    const CodegenHostConfig* c = cfg();
    const char* env_name =
        codegen_entry(c != nullptr ? c->build_dir_env : nullptr, "BRANTOVEX_BUILD_DIR");
    const char* env = std::getenv(env_name);
    std::string build;
    if (env != nullptr && env[0] != 0) {
        // Taken as it stands, with no check that the folder exists.
        build = env;
    } else {
        const char* preferred = codegen_entry(c != nullptr ? c->build_dir_name : nullptr, "build");
        // The first existing folder wins. The preferred name may appear twice in the list, which
        // costs just one more test.
        for (const char* name : {preferred, "build-release", "build", "build-ci"}) {
            if (codegen_is_dir(join_path(s.g_project_root, name))) {
                build = join_path(s.g_project_root, name);
                break;
            }
        }
        // With no existing folder, a path is still chosen so that a first build has a place to go.
        // Without a configured name this is "build-release", although the search above starts with
        // "build".
        if (build.empty())
            build = join_path(
                s.g_project_root,
                codegen_entry(c != nullptr ? c->build_dir_name : nullptr, "build-release"));
    }
    if (!codegen_copy_fit(s.g_build_dir, build)) return false;
    std::string base = s.g_exe_basename;
    if (s.g_cmake_target[0] != 0) {
        char name[300], published[256];
        // For target "game" the build folder may hold "brantovex_exe_name-game.txt"; its first
        // line then replaces the configured base name. If the file is absent or blank, the base
        // name stays.
        std::snprintf(name, sizeof name, "brantovex_exe_name-%s.txt", s.g_cmake_target);
        if (read_line_file(join_path(build, name).c_str(), published, sizeof published))
            base = published;
    }
    // The build writes its programs to the "bin" folder of the build tree.
    return codegen_copy_fit(s.g_exe_path, join_path(join_path(build, "bin"), base));
}

// A small line scanner for the "discs" array of the [game] table, not a full TOML reader. It has
// two states: looking for the key, then collecting quoted strings until "]", which may be several
// lines further down.
void load_game_toml_disc_roster() {
    CodegenHostState& s = codegen_host_state();
    s.g_num_discs = 0;
    std::FILE* f = std::fopen(s.g_game_toml, "rb");
    if (f == nullptr) return;
    char line[1600];
    bool in_game = false, in_list = false, done = false;
    while (!done && std::fgets(line, sizeof line, f) != nullptr) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (!in_list) {
            if (*p == 0 || *p == '\n' || *p == '\r' || *p == '#') continue;
            if (*p == '[') {
                // Each header switches the state, so a "discs" key in another table is ignored.
                // The closing bracket is part of the comparison, which keeps "[game.extra]" out.
                in_game = std::strncmp(p, "[game]", 6) == 0;
                continue;
            }
            if (!in_game || std::strncmp(p, "discs", 5) != 0) continue;
            const char* q = p + 5;
            while (*q == ' ' || *q == '\t') ++q;
            // Refuses longer keys that begin alike: in "discs_extra = " the character after the
            // prefix is "_", not "=".
            if (*q != '=') continue;
            p = q + 1;
            in_list = true;
        }
        for (; *p != 0 && *p != '\n'; ++p) {
            if (*p == ']') {
                done = true;
                break;
            }
            // A comment ends this line but not the list. "#" and "]" inside quotes are not seen
            // here, because p jumps from the opening to the closing quote.
            if (*p == '#') break;
            if (*p != '"') continue;
            const char* end = std::strchr(p + 1, '"');
            if (end == nullptr) break;  // no closing quote on this line: dropped
            const size_t len = size_t(end - (p + 1));
            // Paths of 1024 characters or more, and discs beyond the table's size, are skipped
            // without a message.
            if (len < 1024 && s.g_num_discs < kCodegenMaxDiscs) {
                std::memcpy(s.g_disc_paths[s.g_num_discs], p + 1, len);
                s.g_disc_paths[s.g_num_discs][len] = 0;
                s.g_num_discs++;
            }
            p = end;
        }
    }
    std::fclose(f);
    for (int i = 0; i < s.g_num_discs; ++i) {
        if (!is_relative_path(s.g_disc_paths[i])) continue;
        const std::string full = join_path(s.g_project_root, s.g_disc_paths[i]);
        // When the joined path would not fit, the relative one is kept; codegen_copy_fit would
        // otherwise empty the entry.
        if (full.size() < 1024) codegen_copy_fit(s.g_disc_paths[i], full);
    }
    // A list of one disc counts as no roster. With two or more, the numbers follow the order of
    // the list, starting at 1.
    if (s.g_num_discs == 1) s.g_num_discs = 0;
    for (int i = 0; i < s.g_num_discs; ++i)
        s.g_disc_roster[i] = TarvoLauncherCDisc{i + 1, nullptr, s.g_disc_paths[i]};
}

bool dispatch_marker_present() {
    return codegen_is_file(join_path(codegen_host_state().g_project_root, dispatch_marker()));
}

// A backend's generated sources are in "generated/<stem in lower case>",
// where the build and the command-line tool put them; its dispatch file names
// the backend descriptor "<stem>_psx_bios_backend".
bool bios_backends_missing() {
    const std::string generated = join_path(codegen_host_state().g_project_root, "generated");
    // One backend is enough. For "SCPH1001" the file "generated/scph1001/scph1001_dispatch.c" must
    // also contain "SCPH1001_psx_bios_backend"; its mere presence does not count.
    for (const char* stem : {"OpenBIOS", "SCPH1001"}) {
        std::string lower = stem;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const std::string dispatch = join_path(join_path(generated, lower), lower + "_dispatch.c");
        if (file_has_line_with(dispatch, std::string(stem) + "_psx_bios_backend")) return false;
    }
    return true;
}

bool codegen_sources_missing() { return !dispatch_marker_present() || bios_backends_missing(); }

std::string codegen_list_dispatch_sources() {
    const std::string generated = join_path(codegen_host_state().g_project_root, "generated");
    struct Listing {
        std::string text, prefix;
    } listing;
    // The lambda captures nothing and gets its listing through ctx.
    auto add = [](const char* name, void* ctx) {
        Listing* l = static_cast<Listing*>(ctx);
        std::string item = (l->text.empty() ? "" : ", ") + l->prefix + name;
        // A name that would take the text past 511 characters is left out whole, separator
        // included; a shorter one after it may still be added.
        if (l->text.size() + item.size() <= 511) l->text += item;
    };
    psx_list_files(generated.c_str(), "*_dispatch.c", add, &listing);
    std::error_code ec;
    std::vector<std::string> folders;
    // With the error code, a missing "generated" folder gives an empty range instead of an
    // exception.
    for (const fs::directory_entry& e : fs::directory_iterator(generated, ec))
        if (e.is_directory(ec)) folders.push_back(e.path().filename().string());
    // Directory order is not defined; sorting keeps the message the same from run to run.
    std::sort(folders.begin(), folders.end());
    for (const std::string& sub : folders) {
        listing.prefix = sub + "/";
        psx_list_files(join_path(generated, sub).c_str(), "*_dispatch.c", add, &listing);
    }
    return listing.text.empty() ? "no *_dispatch.c at all" : listing.text;
}

// Returns null when there is nothing to warn about. Otherwise the text lies in the shared state
// and lasts until the next call, which clears it first.
const char* host_loop_breaker_note(int64_t now) {
    CodegenHostState& s = codegen_host_state();
    s.g_loop_breaker_note[0] = 0;
    char stamp[64];
    if (!read_line_file(join_path(s.g_project_root, kStampName).c_str(), stamp, sizeof stamp))
        return nullptr;
    char* end = nullptr;
    const long long when = std::strtoll(stamp, &end, 10);
    // Text without a number parses as 0 and is refused, as is a stamp from the future. With now at
    // 100000, a stamp of 78400 is exactly 21600 seconds old and still counts; 78399 does not.
    if (when <= 0 || when > now || now - when > kLoopBreakerWindow) return nullptr;
    const bool game_missing = !dispatch_marker_present();
    const bool backends_missing = bios_backends_missing();
    if (!game_missing && !backends_missing) return nullptr;
    std::snprintf(
        s.g_loop_breaker_note, sizeof s.g_loop_breaker_note,
        "A Generate completed here recently, yet the launcher still cannot find %s%s%s. "
        "generated/ contains: %s. Running Generate again will very likely loop \u2014 %s.",
        game_missing ? dispatch_marker() : "", game_missing && backends_missing ? " and " : "",
        backends_missing ? "the BIOS backends under brantovex/generated/" : "",
        codegen_list_dispatch_sources().c_str(),
        game_missing
            ? "please report this to the port maintainer: the project's boot-EXE names disagree"
            : "Generate produced the game code but no BIOS backend, which normally means it had "
              "no retail BIOS to work from. Select the PlayStation BIOS dump this port requires "
              "(named in the README; it must be exactly 512 KB) in the launcher, then run "
              "Generate again");
    codegen_log("%s", s.g_loop_breaker_note);
    return s.g_loop_breaker_note;
}

void host_clear_generate_stamp() {
    const CodegenHostState& s = codegen_host_state();
    // Without a root the joined path would be the bare name, and a file in the working directory
    // would be deleted.
    if (s.g_project_root[0] != 0) std::remove(join_path(s.g_project_root, kStampName).c_str());
}

std::string codegen_temp_dir() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] != 0 ? std::string(tmp) : std::string("/tmp");
}

int host_preflight_project_root(char* message, size_t capacity) {
    const CodegenHostState& s = codegen_host_state();
    if (capacity > 0) message[0] = 0;
    // Tested before the write probe, because a temporary folder is usually writable and would pass
    // it.
    if (path_is_under_dir(s.g_project_root, codegen_temp_dir().c_str())) {
        std::snprintf(message, capacity,
                      "This game is running from a temporary folder (%s), usually because the "
                      "downloaded ZIP was opened without extracting it. Extract the whole ZIP to a "
                      "normal folder, then run the game from there.",
                      s.g_project_root);
        return 0;
    }
    const std::string probe = join_path(s.g_project_root, kProbeName);
    // Creating a real file also catches a read-only file system, which permission bits alone would
    // not show. The probe is removed again on success.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::snprintf(message, capacity,
                      "The install folder is not writable: %s. Move the game folder somewhere "
                      "writable (e.g. your user folder) or fix its permissions, then retry.",
                      s.g_project_root);
        return 0;
    }
    close(fd);
    unlink(probe.c_str());
    return 1;
}

}  // namespace BrantovexV4
