// The portable tool chain: where packs are looked for, how the found one is
// put on the children's PATH, the choice of cmake and Python, the version
// manifest and minimum, and the health probe. A pack is a folder with
// bin/cmake, bin/clang, bin/ld.lld or bin/lld, an optional "python" folder and
// the manifest "zeltrin-toolchain.json".
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "overlays/codegen_host_internal.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace BrantovexV4 {

namespace {

constexpr const char* kManifest = "zeltrin-toolchain.json";
// Joined to a data folder, with or without a vendor folder between. codegen_repair.cpp spells the
// same path out for legacy and sandboxed packs, so the two must be changed together.
constexpr const char* kCacheLeaf = "toolchains/cmake-clang-v1";

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string parent_of(const std::string& path) {
    char out[1400];
    return dirname_copy(out, sizeof out, path.c_str()) ? std::string(out) : std::string();
}

bool bin_has_cmake(const std::string& bin) { return codegen_is_file(join_path(bin, "cmake")); }

// A usable Python inside a pack's "python" folder.
std::string python_exe_under_py_root(const std::string& folder) {
    for (const char* name : {"python", "python3", "bin/python3", "bin/python"}) {
        const std::string candidate = join_path(folder, name);
        if (codegen_is_file(candidate)) return candidate;
    }
    return {};
}

bool quiet_run_ok(const std::vector<std::string>& argv, const std::string& path_prefix = "") {
    ChildOptions options;
    options.quiet = true;
    options.path_prefix = path_prefix;
    int code = 1;
    return platform_spawn_and_wait(argv, options, &code) && code == 0;
}

// Starting the program catches what a file test cannot, such as a binary for another architecture
// or one with a missing shared library.
bool version_query_ok(const std::string& program) { return quiet_run_ok({program, "--version"}); }

bool minimum_switched_off(const std::string& min) {
    return min == "0" || strcasecmp(min.c_str(), "off") == 0 ||
           strcasecmp(min.c_str(), "none") == 0;
}

}  // namespace

// Compares number by number, not as text: in "v1.0.14" against "1.0.9" the last parts are 14 and
// 9, so the first is greater. A missing part ranks below a zero, making "1.2" less than "1.2.0",
// and a suffix such as "-beta" after equal numbers is ignored.
int version_cmp(const char* a, const char* b) {
    const char* p = a != nullptr ? a : "";
    const char* q = b != nullptr ? b : "";
    auto skip_v = [](const char*& s) {
        if ((s[0] == 'v' || s[0] == 'V') && std::isdigit(static_cast<unsigned char>(s[1]))) ++s;
    };
    skip_v(p);
    skip_v(q);
    for (;;) {
        const bool pa = std::isdigit(static_cast<unsigned char>(*p)) != 0;
        const bool qb = std::isdigit(static_cast<unsigned char>(*q)) != 0;
        if (!pa && !qb) return 0;
        if (!qb) return 1;
        if (!pa) return -1;
        // Numbers of any length: compare without leading zeros, then by digits.
        while (*p == '0' && std::isdigit(static_cast<unsigned char>(p[1]))) ++p;
        while (*q == '0' && std::isdigit(static_cast<unsigned char>(q[1]))) ++q;
        size_t la = 0, lb = 0;
        while (std::isdigit(static_cast<unsigned char>(p[la]))) ++la;
        while (std::isdigit(static_cast<unsigned char>(q[lb]))) ++lb;
        // With leading zeros gone, the number with more digits is the larger one. At equal length,
        // comparing the digits as text gives the numeric order, and no conversion can overflow.
        if (la != lb) return la > lb ? 1 : -1;
        const int c = std::strncmp(p, q, la);
        if (c != 0) return c > 0 ? 1 : -1;
        p += la;
        q += lb;
        if (*p == '.') ++p;
        if (*q == '.') ++q;
    }
}

// A plain text search over the first 4095 bytes, not a JSON parser: the first "version" key
// counts, wherever it is nested. Returns 0 with an empty `out` when the manifest, the key or its
// value is missing; a long value is cut to fit.
int read_pack_version(const char* root, char* out, size_t capacity) {
    if (capacity > 0) out[0] = 0;
    std::ifstream in(join_path(root, kManifest), std::ios::binary);
    if (!in) return 0;
    char text[4096];
    in.read(text, sizeof text - 1);
    // gcount() gives the true length; a manifest shorter than the buffer puts the stream in a
    // failed state although its text was read.
    text[in.gcount()] = 0;
    const char* key = std::strstr(text, "\"version\"");
    if (key == nullptr) return 0;
    // Skips the nine characters of the quoted key, so the next quotation mark opens the value:
    // {"version": "1.0.14"} yields 1.0.14.
    const char* open = std::strchr(key + 9, '"');
    if (open == nullptr) return 0;
    const char* close = std::strchr(open + 1, '"');
    if (close == nullptr) return 0;
    std::string value(open + 1, std::min<size_t>(size_t(close - open - 1), 63));
    if (value.empty()) return 0;
    if (value.size() >= capacity) value.resize(capacity > 0 ? capacity - 1 : 0);
    if (capacity > 0) std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

int pack_root_has_cmake_direct(const char* folder) {
    return bin_has_cmake(join_path(folder, "bin")) ? 1 : 0;
}

// Yields the bin folder, not the pack root. A pack directly in `folder` wins over those in
// sub-folders, and the search goes no deeper than one level.
int resolve_toolchain_bin_under(const char* folder, char* out, size_t capacity) {
    if (capacity > 0) out[0] = 0;
    if (!codegen_is_dir(folder)) return 0;
    if (pack_root_has_cmake_direct(folder))
        return codegen_copy_fit(out, capacity, join_path(folder, "bin")) ? 1 : 0;
    // Sub-folders in name order, so the choice does not depend on the file system.
    std::error_code ec;
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (!name.empty() && name[0] != '.' && e.is_directory(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // The first name with a cmake is taken, and name order is not version order: "pack-1.0.14"
    // sorts before "pack-1.0.9" because "1" precedes "9". Health is not considered here.
    for (const std::string& name : names) {
        const std::string bin = join_path(join_path(folder, name), "bin");
        if (bin_has_cmake(bin)) return codegen_copy_fit(out, capacity, bin) ? 1 : 0;
    }
    return 0;
}

int unwrap_toolchain_pack_root(const char* folder, char* out, size_t capacity) {
    char bin[1400];
    if (!resolve_toolchain_bin_under(folder, bin, sizeof bin)) {
        if (capacity > 0) out[0] = 0;
        return 0;
    }
    return codegen_copy_fit(out, capacity, parent_of(bin)) ? 1 : 0;
}

// The order is the order of precedence for the searches that walk this list. Bases are built from
// variables alone, without a look at the disk, so they need not exist.
std::vector<std::string> collect_toolchain_cache_bases() {
    std::vector<std::string> bases;
    // Keeps the first of two equal bases. With HOME=/home/u and XDG_DATA_HOME=/home/u/.local/share
    // the four additions below leave two entries, so no folder is searched twice.
    auto add = [&bases](const std::string& base) {
        for (const std::string& b : bases)
            if (strcasecmp(b.c_str(), base.c_str()) == 0) return;
        bases.push_back(base);
    };
    if (const std::string v = env_text("ZELTRIN_TOOLCHAIN_CACHE"); !v.empty()) add(v);
    if (const std::string v = env_text("ZELTRIN_DATA_HOME"); !v.empty())
        add(join_path(v, kCacheLeaf));
    if (const std::string v = env_text("XDG_DATA_HOME"); !v.empty()) {
        add(join_path(v, std::string("zeltrin/") + kCacheLeaf));
        add(join_path(v, std::string("brantovex/") + kCacheLeaf));
    }
    if (const std::string v = env_text("HOME"); !v.empty()) {
        add(join_path(v, std::string(".local/share/zeltrin/") + kCacheLeaf));
        add(join_path(v, std::string(".local/share/brantovex/") + kCacheLeaf));
    }
    return bases;
}

// The first source that yields a bin folder with a cmake file wins: g_cli_toolchain_bin, the
// variables, the pointer file, the project's "toolchain" folder, then the caches. The pack is not
// run, so callers must probe its health themselves.
int resolve_toolchain_bin(char* out, size_t capacity) {
    const CodegenHostState& s = codegen_host_state();
    if (capacity > 0) out[0] = 0;
    if (s.g_cli_toolchain_bin[0] != 0 && codegen_is_dir(s.g_cli_toolchain_bin) &&
        bin_has_cmake(s.g_cli_toolchain_bin))
        return codegen_copy_fit(out, capacity, s.g_cli_toolchain_bin) ? 1 : 0;
    for (const char* name : {"ZELTRIN_TOOLCHAIN_DIR", "BRANTOVEX_TOOLCHAIN_DIR", "TOOLCHAIN_DIR",
                             "KVX_TOOLCHAIN_DIR"}) {
        const std::string v = env_text(name);
        if (!v.empty() && resolve_toolchain_bin_under(v.c_str(), out, capacity)) return 1;
    }
    if (s.g_project_root[0] != 0) {
        // The pointer file: only line feed, carriage return and space are trimmed.
        std::ifstream in(join_path(s.g_project_root, "toolchain/.brantovex-bin"), std::ios::binary);
        std::string line;
        if (in && std::getline(in, line)) {
            while (!line.empty() && std::strchr("\n\r ", line.back()) != nullptr) line.pop_back();
            // The pointer file names the bin folder itself, so sub-folders are not searched. If
            // the folder has gone, the search simply carries on with the next source.
            if (!line.empty() && codegen_is_dir(line) && bin_has_cmake(line))
                return codegen_copy_fit(out, capacity, line) ? 1 : 0;
        }
        const std::string folder = join_path(s.g_project_root, "toolchain");
        if (resolve_toolchain_bin_under(folder.c_str(), out, capacity)) return 1;
    }
    for (const std::string& base : collect_toolchain_cache_bases()) {
        // The base itself comes last, which also finds packs kept in a sub-folder under some other
        // name.
        for (const std::string& folder :
             {join_path(base, "latest"), join_path(base, "offline"), base}) {
            if (resolve_toolchain_bin_under(folder.c_str(), out, capacity)) return 1;
        }
    }
    return 0;
}

void activate_toolchain_path() {
    const CodegenHostState& s = codegen_host_state();
    if (s.g_toolchain_bin[0] == 0) return;
    const std::string bin = s.g_toolchain_bin;
    const std::string root = parent_of(bin);
    std::string py_folder, py_exe;
    if (!root.empty() && codegen_is_dir(join_path(root, "python"))) {
        py_exe = python_exe_under_py_root(join_path(root, "python"));
        if (!py_exe.empty()) py_folder = join_path(root, "python");
    }
    // The pack's folders go in front of the old PATH, so its programs are found before the
    // system's.
    std::string path = py_folder.empty() ? bin : py_folder + ":" + bin;
    if (const char* old = std::getenv("PATH"); old != nullptr) path += std::string(":") + old;
    setenv("PATH", path.c_str(), 1);
    // find_python looks at this variable first, so activation makes it pick the pack's Python. A
    // pack without one leaves an existing setting alone.
    if (!py_exe.empty()) setenv("ZELTRIN_PYTHON", py_exe.c_str(), 1);
    if (root.empty()) return;
    setenv("ZELTRIN_TOOLCHAIN_DIR", root.c_str(), 1);
    setenv("ZLIB_ROOT", root.c_str(), 1);
    const std::string prefix = env_text("CMAKE_PREFIX_PATH");
    // The root goes in front of existing entries, and only if it does not occur there yet, so
    // repeated activation does not lengthen the variable.
    if (prefix.empty())
        setenv("CMAKE_PREFIX_PATH", root.c_str(), 1);
    else if (prefix.find(root) == std::string::npos)
        setenv("CMAKE_PREFIX_PATH", (root + ":" + prefix).c_str(), 1);
}

void codegen_resolve_and_activate_toolchain() {
    CodegenHostState& s = codegen_host_state();
    // Emptied first, so a failed search does not leave the previous pack active. In that case the
    // environment stays as it was.
    s.g_toolchain_bin[0] = 0;
    if (resolve_toolchain_bin(s.g_toolchain_bin, sizeof s.g_toolchain_bin))
        activate_toolchain_path();
}

// A file named by CMAKE comes first, then the active pack, then the bare name "cmake" if PATH has
// one. Nothing is run, so the result still has to pass cmake_path_runs.
int find_cmake() {
    CodegenHostState& s = codegen_host_state();
    s.g_cmake[0] = 0;
    if (const std::string v = env_text("CMAKE"); codegen_is_file(v))
        return codegen_copy_fit(s.g_cmake, v) ? 1 : 0;
    if (s.g_toolchain_bin[0] == 0)
        resolve_toolchain_bin(s.g_toolchain_bin, sizeof s.g_toolchain_bin);
    if (s.g_toolchain_bin[0] != 0 && bin_has_cmake(s.g_toolchain_bin))
        return codegen_copy_fit(s.g_cmake, join_path(s.g_toolchain_bin, "cmake")) ? 1 : 0;
    if (!platform_find_on_path("cmake").empty())
        return codegen_copy_fit(s.g_cmake, "cmake") ? 1 : 0;
    return 0;
}

int find_toolchain_python() {
    CodegenHostState& s = codegen_host_state();
    if (s.g_toolchain_bin[0] == 0)
        resolve_toolchain_bin(s.g_toolchain_bin, sizeof s.g_toolchain_bin);
    if (s.g_toolchain_bin[0] == 0) return 0;
    const std::string exe =
        python_exe_under_py_root(join_path(parent_of(s.g_toolchain_bin), "python"));
    return !exe.empty() && codegen_copy_fit(s.g_python, exe) ? 1 : 0;
}

// A variable counts only if its value is an existing file; otherwise the next choice is tried: the
// pack's own Python, then python3 on PATH.
int find_python() {
    CodegenHostState& s = codegen_host_state();
    s.g_python[0] = 0;
    for (const char* name : {"ZELTRIN_PYTHON", "PYTHON"}) {
        if (const std::string v = env_text(name); codegen_is_file(v))
            return codegen_copy_fit(s.g_python, v) ? 1 : 0;
    }
    if (find_toolchain_python()) return 1;
    // Kept by its bare name: the children find it along PATH as execvp would.
    if (!platform_find_on_path("python3").empty())
        return codegen_copy_fit(s.g_python, "python3") ? 1 : 0;
    return 0;
}

int active_toolchain_meets_min() {
    CodegenHostState& s = codegen_host_state();
    std::string min = env_text("ZELTRIN_TOOLCHAIN_MIN_VERSION");
    if (min.empty()) min = "1.0.14";
    if (minimum_switched_off(min)) return 1;
    if (s.g_toolchain_bin[0] == 0)
        resolve_toolchain_bin(s.g_toolchain_bin, sizeof s.g_toolchain_bin);
    if (s.g_toolchain_bin[0] == 0) return 0;
    char version[64];
    if (!read_pack_version(parent_of(s.g_toolchain_bin).c_str(), version, sizeof version)) return 0;
    return version_cmp(version, min.c_str()) >= 0 ? 1 : 0;
}

int cmake_path_runs(const char* path) {
    return path != nullptr && path[0] != 0 && version_query_ok(path) ? 1 : 0;
}

// Files are checked and programs started before the full probe, so an obviously incomplete pack
// fails early. Either ld.lld or lld satisfies the linker check, but only ld.lld is used for the
// probe's link.
int toolchain_bin_is_healthy(const char* bin) {
    if (bin == nullptr || bin[0] == 0) return 0;
    const std::string cmake = join_path(bin, "cmake"), clang = join_path(bin, "clang");
    if (!codegen_is_file(cmake) || !version_query_ok(cmake)) return 0;
    if (!codegen_is_file(clang)) return 0;
    const bool has_ld_lld = codegen_is_file(join_path(bin, "ld.lld"));
    if (!has_ld_lld && !codegen_is_file(join_path(bin, "lld"))) return 0;
    if (!version_query_ok(clang)) return 0;
    // Compile and link a probe program; clang takes the pack's ld.lld (found
    // first on PATH) only when asked, its default being the system linker.
    const std::string stem =
        join_path(codegen_temp_dir(), "brantovex-tc-probe-" + std::to_string(long(getpid())));
    // The process number in the name keeps two running instances from overwriting each other's
    // probe files.
    const std::string source = stem + ".c", program = stem;
    bool ok = false;
    if (std::FILE* f = std::fopen(source.c_str(), "wb")) {
        const char text[] = "int main(void){return 0;}\n";
        ok = std::fwrite(text, 1, sizeof text - 1, f) == sizeof text - 1;
        // fclose stands first so that the file is closed even after a failed write. It also
        // reports errors that show up only when buffered data is flushed.
        ok = std::fclose(f) == 0 && ok;
    }
    std::vector<std::string> argv = {clang, source, "-o", program};
    if (has_ld_lld) argv.insert(argv.begin() + 1, "-fuse-ld=lld");
    // Success means that clang compiled and linked; the resulting program is not run. If the
    // source could not be written, clang is not started and the pack counts as unhealthy.
    ok = ok && quiet_run_ok(argv, bin);
    std::remove(source.c_str());
    std::remove(program.c_str());
    return ok ? 1 : 0;
}

int host_portable_cmake_ready() {
    CodegenHostState& s = codegen_host_state();
    // The file test turns down the bare name "cmake" that find_cmake gives for one on PATH, unless
    // the working directory holds such a file, so a system cmake does not normally count as
    // portable.
    if (!find_cmake() || !codegen_is_file(s.g_cmake) || !cmake_path_runs(s.g_cmake)) return 0;
    if (!active_toolchain_meets_min()) return 0;
    if (s.g_toolchain_bin[0] == 0)
        resolve_toolchain_bin(s.g_toolchain_bin, sizeof s.g_toolchain_bin);
    return toolchain_bin_is_healthy(s.g_toolchain_bin);
}

// Activates the pack it finds, so PATH and related variables change as a side effect. The version
// is reported without any health check.
int host_local_toolchain_version(char* out, size_t capacity) {
    if (capacity > 0) out[0] = 0;
    codegen_resolve_and_activate_toolchain();
    const CodegenHostState& s = codegen_host_state();
    if (s.g_toolchain_bin[0] == 0) return 0;
    return read_pack_version(parent_of(s.g_toolchain_bin).c_str(), out, capacity);
}

// Returns 1 once the child has run, whatever its exit code, so callers must look at `exit_code` as
// well. It is not written when the run itself fails.
int run_cmdline_wait(const char* const* argv, long* exit_code) {
    std::vector<std::string> args;
    for (const char* const* a = argv; a != nullptr && *a != nullptr; ++a) args.emplace_back(*a);
    int code = 1;
    if (!platform_spawn_and_wait(args, ChildOptions{}, &code)) return 0;
    if (exit_code != nullptr) *exit_code = code;
    return 1;
}

// An empty first line counts as failure, and a line too long for `out` is cut to fit with its
// terminator.
int capture_cmd_first_line(const char* const* argv, char* out, size_t capacity) {
    std::vector<std::string> args;
    for (const char* const* a = argv; a != nullptr && *a != nullptr; ++a) args.emplace_back(*a);
    std::string line;
    const bool got = platform_capture_first_line(args, &line, 1099, 8000);
    if (capacity > 0) out[0] = 0;
    if (!got) return 0;
    if (line.size() >= capacity) line.resize(capacity > 0 ? capacity - 1 : 0);
    if (capacity > 0) std::memcpy(out, line.c_str(), line.size() + 1);
    return out[0] != 0 ? 1 : 0;
}

}  // namespace BrantovexV4
