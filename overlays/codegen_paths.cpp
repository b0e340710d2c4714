// Texts and paths of the code-generation host: fixed buffers that count a
// path too long as not found, joins that accept "/" and "\", and the line
// files (sidecars, stamp, pointer file) it reads and writes.
#include <strings.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "overlays/codegen_host_internal.h"
#include "platform/atomic_file.h"
#include "platform/exe_dir.h"

namespace BrantovexV4 {

namespace {

// Moves paths between std::string and the fixed char buffers of one shared CodegenHostState.
// Results enter those buffers through codegen_copy_fit, so a text that does not fit leaves an
// empty string, which the host's code reads as unset. Folder and file tests go through stat, and
// one-line files go through read_line_file and write_line_file, where an empty value means that
// there is no file. absolutize_existing_file also searches the project root and the program's
// folder, so those state fields must be filled before a relative path can be found there.
bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

// realpath resolves symbolic links but needs an existing path. A path that does not exist yet is
// made absolute and cleaned of "." and ".." as text, with its links unresolved. Empty means that
// both ways failed.
std::string codegen_full_path(const char* path) {
    char buf[4096];
    if (realpath(path, buf) != nullptr) return buf;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return {};
    return p.lexically_normal().string();
}

// Built on the first call; every caller reads and changes the same instance.
CodegenHostState& codegen_host_state() {
    static CodegenHostState state;
    return state;
}

bool codegen_copy_fit(char* out, size_t capacity, const std::string& text) {
    if (capacity == 0) return false;
    // The terminator needs one byte: capacity 4 takes "abc" and refuses "abcd". A refused text is
    // emptied, not cut, since a cut path could name some other file.
    if (text.size() + 1 > capacity) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool codegen_config_complete(const CodegenHostConfig* config) {
    return config != nullptr && config->cmake_target != nullptr && config->cmake_target[0] != 0 &&
           config->exe_basename != nullptr && config->exe_basename[0] != 0;
}

const char* codegen_entry(const char* value, const char* fallback) {
    return value != nullptr && value[0] != 0 ? value : fallback;
}

std::string join_path(const std::string& a, const std::string& b) {
    // An empty folder returns b unchanged, so the result is then relative to the working
    // directory.
    if (a.empty() || is_sep(a.back())) return a + b;
    return a + "/" + b;
}

int dirname_copy(char* out, size_t capacity, const char* path) {
    const std::string p = path != nullptr ? path : "";
    // Three passes from the end drop trailing separators, then the last name, then the separators
    // before it: "/a/b/" becomes "/a/b", "/a/", then "/a". With nothing left, "/file" gives "/"
    // and "file" gives ".".
    size_t end = p.size();
    while (end > 0 && is_sep(p[end - 1])) --end;
    while (end > 0 && !is_sep(p[end - 1])) --end;
    while (end > 0 && is_sep(p[end - 1])) --end;
    // The parent of a folder at the file-system root is the root, not ".".
    const char* none = !p.empty() && is_sep(p[0]) ? "/" : ".";
    return codegen_copy_fit(out, capacity, end > 0 ? p.substr(0, end) : std::string(none)) ? 1 : 0;
}

int mkdir_p(const char* path) {
    if (path == nullptr || path[0] == 0 || std::strlen(path) >= 1400) return 0;
    std::string p = path;
    // Starts at 1 so that a leading "/" does not yield an empty prefix. The mkdir results are
    // ignored because a folder that already exists also makes the call fail; the folder test at
    // the end decides.
    for (size_t i = 1; i < p.size(); ++i) {
        if (!is_sep(p[i])) continue;
        const std::string prefix = p.substr(0, i);
        mkdir(prefix.c_str(), 0777);
    }
    mkdir(p.c_str(), 0777);
    return codegen_is_dir(p) ? 1 : 0;
}

int read_line_file(const char* path, char* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    // Emptied before the file is opened, so every failure leaves a valid empty string.
    buffer[0] = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::strchr("\t\n\r ", line.back()) != nullptr) line.pop_back();
    // Just the first line counts: if it is blank, the result is 0 even when later lines hold text.
    if (line.empty()) return 0;
    // Truncates like the fixed buffers it fills.
    if (line.size() >= capacity) line.resize(capacity - 1);
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    return 1;
}

void write_line_file(const char* path, const char* value) {
    // An empty value deletes the file, which is how callers clear a setting.
    if (value == nullptr || value[0] == 0) {
        std::remove(path);
        return;
    }
    const std::string text = std::string(value) + "\n";
    // Whole or not at all; a failed write keeps the old file and is ignored.
    psx_write_file_atomic(path, text.data(), text.size());
}

bool path_is_under_dir(const char* path, const char* dir) {
    if (path == nullptr || dir == nullptr || std::strlen(path) >= 1400 || std::strlen(dir) >= 1400)
        return false;
    // Both sides are resolved first, so a link or ".." in either does not hide that one lies
    // inside the other.
    std::string p = codegen_full_path(path), d = codegen_full_path(dir);
    if (p.empty() || d.empty()) return false;
    while (d.size() > 1 && is_sep(d.back())) d.pop_back();
    if (p.size() < d.size() || strncasecmp(p.c_str(), d.c_str(), d.size()) != 0) return false;
    // The prefix must end at a folder border: "/tmp/game" is under "/tmp", but "/tmpgame" is not.
    // "/" needs its own case, as its separator is already part of the prefix.
    return p.size() == d.size() || is_sep(p[d.size()]) || d == "/";
}

bool codegen_is_file(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool codegen_is_dir(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string codegen_program_dir() { return exe_dir_from_argv(nullptr).string(); }

int absolutize_existing_file(char* out, size_t capacity, const char* path) {
    if (capacity > 0) out[0] = 0;
    if (path == nullptr || path[0] == 0) return 0;
    const CodegenHostState& s = codegen_host_state();
    std::string found;
    // The path as given comes first, relative to the working directory, then the project root,
    // then the program's folder. An absolute path that names no file fails without a search.
    if (codegen_is_file(path)) {
        found = path;
    } else if (!is_sep(path[0])) {
        char exe_dir[1100];
        if (s.g_project_root[0] != 0 && codegen_is_file(join_path(s.g_project_root, path)))
            found = join_path(s.g_project_root, path);
        else if (s.g_exe_path[0] != 0 && dirname_copy(exe_dir, sizeof exe_dir, s.g_exe_path) &&
                 codegen_is_file(join_path(exe_dir, path)))
            found = join_path(exe_dir, path);
    }
    if (found.empty()) return 0;
    return codegen_copy_fit(out, capacity, codegen_full_path(found.c_str())) ? 1 : 0;
}

void write_sidecar_near_exe(const char* exe_path, const char* name, const char* value) {
    char dir[1100];
    if (exe_path == nullptr || exe_path[0] == 0 || !dirname_copy(dir, sizeof dir, exe_path)) return;
    write_line_file(join_path(dir, name).c_str(), value);
}

void codegen_log(const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "brantovex-codegen: %s\n", line);
    std::fflush(stderr);
}

}  // namespace BrantovexV4
