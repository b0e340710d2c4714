// Generate: runs the project's command-line tool on the player's disc (and a
// retail BIOS image when one is found) and follows its progress events, one
// compact JSON object per line, until it ends.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "overlays/codegen_host_internal.h"
#include "overlays/codegen_jobs.h"
#include "overlays/codegen_jobs_internal.h"
#include "platform/child_process.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/bios_backend.h"

namespace BrantovexV4 {

namespace {

constexpr const char* kToolName = "brantovex generate";
// Compared before the file is read, so a file of another size costs one stat and no checksum.
constexpr uint64_t kRetailBiosSize = 524288;

// The first letter is left off some words so that "rror" matches both "Error" and "error".
const char* const kErrorWords[] = {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"};

bool has_error_word(const std::string& text) {
    for (const char* w : kErrorWords)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

std::string product_dir() {
    const CodegenHostState& s = codegen_host_state();
    return s.g_exe_path[0] != 0 ? codegen_parent_dir(s.g_exe_path) : std::string();
}

bool is_retail_bios(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) != kRetailBiosSize)
        return false;
    std::vector<char> bytes(kRetailBiosSize);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return false;
    // Size alone would accept other images of 512 KiB, so the content decides; the file's name
    // plays no part here.
    return crc32_compute(bytes.data(), bytes.size()) == SCPH1001_psx_bios_image.crc32;
}

// The retail search from one base: the folder and up to 5 of its parents.
std::string search_retail_bios_from(std::string folder) {
    static const char* const subs[] = {
        "bios", "", "system", "firmware", "brantovex/bios", "brantovex-v4/bios"};
    static const char* const names[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN",
                                        "scph-1001.bin"};
    // The nearest folder wins, and within it the order of subs, whose empty entry is the folder
    // itself. At the top the parent is empty or the same folder, which ends the walk early.
    for (int level = 0; level < 6 && !folder.empty(); ++level) {
        for (const char* sub : subs) {
            const std::string dir = sub[0] != 0 ? join_path(folder, sub) : folder;
            for (const char* name : names) {
                const std::string candidate = join_path(dir, name);
                if (is_retail_bios(candidate)) return codegen_full_path(candidate.c_str());
            }
        }
        const std::string up = codegen_parent_dir(folder);
        if (up.empty() || up == folder) break;
        folder = up;
    }
    return {};
}

void write_bios_cfg(const std::string& folder, const std::string& bios) {
    if (!folder.empty()) write_line_file(join_path(folder, "bios.cfg").c_str(), bios.c_str());
}

// The Unix time as the stamp's text, or empty.
std::string now_text() {
    const long long now = static_cast<long long>(std::time(nullptr));
    return now > 0 ? std::to_string(now) : std::string();
}

// A best-effort step: a missing script, a gap in the list or a failed run only means that the set
// is not recorded, and generation goes on with the boot disc. With one disc there is no set to
// record.
void record_disc_set(TarvoLauncherCProgressFn progress, void* user) {
    const CodegenHostState& s = codegen_host_state();
    if (s.g_wizard_disc_count <= 1 || s.g_python[0] == 0 || s.g_cli_path[0] == 0 ||
        s.g_game_toml[0] == 0)
        return;
    const std::string script =
        codegen_parent_dir(s.g_cli_path) + "/tools/new_project_layout/update_disc_set.py";
    if (script.size() >= 1200 || !codegen_is_file(script)) return;
    std::vector<std::string> argv = {s.g_python, script, "--game-toml", s.g_game_toml};
    size_t length = 0;
    for (const std::string& a : argv) length += a.size() + 3;
    for (int i = 0; i < s.g_wizard_disc_count && i < kCodegenMaxDiscs; ++i) {
        // A list such as "a.cue", "", "c.cue" stops here, since the script gets bare paths with
        // nothing to mark an empty position.
        if (s.g_wizard_discs[i][0] == 0) return;
        argv.emplace_back(s.g_wizard_discs[i]);
        length += argv.back().size() + 3;
    }
    if (length > 4095) return;
    codegen_report(progress, user, 0.03f, "Recording the disc set…");
    int code = 1;
    ChildOptions options;
    if (!platform_spawn_and_wait(argv, options, &code) || code != 0)
        codegen_report(progress, user, 0.03f,
                       "Could not record every disc — continuing with the boot disc.");
}

}  // namespace

// Matches only the compact form with no space after the colon, unlike json_string_after in the
// download code. A missing key and an empty value both give an empty string, and a value longer
// than max_chars is cut.
std::string json_get_string(const std::string& line, const char* key, size_t max_chars) {
    const std::string pattern = std::string("\"") + key + "\":\"";
    const size_t at = line.find(pattern);
    if (at == std::string::npos) return {};
    std::string value;
    for (size_t i = at + pattern.size(); i < line.size(); ++i) {
        char c = line[i];
        if (c == '"' || c == '\n') break;
        // The backslash is dropped and the character after it is kept, so an escaped quote does
        // not end the value.
        if (c == '\\' && i + 1 < line.size()) c = line[++i];
        if (value.size() < max_chars) value.push_back(c);
    }
    return value;
}

// Reads one event and passes it to the launcher. Lines that do not start a JSON object are ignored
// here; cli_tail_note still keeps them for the error message.
void handle_progress_line(const std::string& line, TarvoLauncherCProgressFn progress, void* user) {
    if (line.empty() || line[0] != '{') return;
    const std::string event = json_get_string(line, "event", 63);
    if (event == "result") {
        // Handled before the test for a null progress callback, because the tool chain folder has
        // to be remembered even when nobody is watching.
        const std::string bin = json_get_string(line, "toolchain_bin", 1399);
        if (!bin.empty() && codegen_is_dir(bin)) {
            codegen_copy_fit(codegen_host_state().g_cli_toolchain_bin, bin);
            // The variable gets the parent of the bin folder: /opt/tc/bin gives /opt/tc.
            setenv("BRANTOVEX_TOOLCHAIN_DIR", codegen_parent_dir(bin).c_str(), 1);
        }
        return;
    }
    if (progress == nullptr) return;
    if (event == "phase") {
        const std::string message = json_get_string(line, "message", 239);
        const std::string phase = json_get_string(line, "phase", 63);
        // -1 stands for no known fraction, and it stays when pct is missing or is not a number:
        // "pct":0.4 gives 0.4, "pct":null gives -1.
        float fraction = -1.0f;
        if (const size_t at = line.find("\"pct\":"); at != std::string::npos) {
            const char* p = line.c_str() + at + 6;
            while (*p == ' ') ++p;
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            if (end != p) fraction = static_cast<float>(v);
        }
        const std::string& text = !message.empty() ? message : phase;
        progress(user, fraction, text.empty() ? nullptr : text.c_str());
    } else if (event == "log" || event == "error") {
        const std::string message = json_get_string(line, "message", 239);
        if (!message.empty()) progress(user, -1.0f, message.c_str());
    }
}

// Keeps the last line and, apart from it, the last line that looks like an error, because ordinary
// output may follow the cause. For a Python trace ending in "ValueError: bad disc", that final
// line replaces the "Traceback" line as last_error.
void cli_tail_note(CliTailNote& note, const std::string& line) {
    std::string text;
    bool is_error = false;
    if (!line.empty() && line[0] == '{') {
        text = json_get_string(line, "message", 479);
        // Events without a message do not overwrite the text kept so far.
        if (text.empty()) return;
        is_error = line.find("\"event\":\"error\"") != std::string::npos;
    } else {
        if (line.empty()) return;
        text = line.substr(0, 479);
    }
    is_error = is_error || has_error_word(text);
    note.last_line = text;
    if (is_error) note.last_error = text;
}

// 1 with `out` set (empty for none), 0 with the sentence in `error`.
int choose_generate_bios(std::string* out, char* error, size_t error_capacity) {
    CodegenHostState& s = codegen_host_state();
    out->clear();
    char full[1100];
    // A pick already in memory comes first. If its file has gone, that is an error and not a
    // reason to fall back, so another BIOS is not used silently in its place.
    if (s.g_wizard_bios[0] != 0) {
        if (!absolutize_existing_file(full, sizeof full, s.g_wizard_bios)) {
            codegen_set_error(error, error_capacity, "Staged BIOS not found: %s", s.g_wizard_bios);
            return 0;
        }
        *out = full;
        return 1;
    }
    // An explicit choice of none: out stays empty, and neither the bios.cfg files nor the search
    // is consulted.
    if (s.g_wizard_bios_explicit) return 1;
    const std::string cwd = codegen_full_path(".");
    const std::string cfg_folders[] = {s.g_project_root, product_dir(), cwd};
    bool any_cfg = false;
    for (const std::string& folder : cfg_folders) {
        if (folder.empty()) continue;
        const std::string cfg = join_path(folder, "bios.cfg");
        if (!codegen_is_file(cfg)) continue;
        any_cfg = true;
        char line[1100];
        if (read_line_file(cfg.c_str(), line, sizeof line) &&
            absolutize_existing_file(full, sizeof full, line)) {
            codegen_copy_fit(s.g_wizard_bios, full);
            *out = full;
            return 1;
        }
    }
    // A bios.cfg that names no existing file still counts as an answer, so the search below runs
    // only when none of the three folders has one.
    if (any_cfg) return 1;
    for (const std::string& base : {std::string(s.g_project_root), product_dir()}) {
        if (base.empty()) continue;
        const std::string found = search_retail_bios_from(base);
        if (found.empty()) continue;
        codegen_copy_fit(s.g_wizard_bios, found);
        // Saved so that later runs find the image through a bios.cfg without searching again.
        write_bios_cfg(s.g_project_root, found);
        write_bios_cfg(cwd, found);
        write_bios_cfg(product_dir(), found);
        codegen_log("setup adopted retail BIOS %s", found.c_str());
        *out = found;
        return 1;
    }
    // Finding no image is not a failure: generate then runs without --bios.
    return 1;
}

}  // namespace BrantovexV4

// Checks the set-up, finds Python, settles the BIOS, runs the tool and turns its exit code into a
// message. Returns 1 with the disc path in out, or 0 with the reason in error. The steps that can
// fail early come before the tool is started.
extern "C" int host_prepare_generate(const char* disc, char* out, size_t out_capacity, char* error,
                                     size_t error_capacity, TarvoLauncherCProgressFn progress,
                                     void* user) {
    using namespace BrantovexV4;
    CodegenHostState& s = codegen_host_state();
    if (error != nullptr && error_capacity > 0) error[0] = 0;
    if (!s.g_ready) {
        codegen_set_error(error, error_capacity, "Local codegen tools are not available.");
        return 0;
    }
    if (disc == nullptr || disc[0] == 0) {
        codegen_set_error(error, error_capacity, "No disc selected.");
        return 0;
    }
    if (!host_preflight_project_root(error, error_capacity)) return 0;

    codegen_resolve_and_activate_toolchain();
    if (!find_python()) {
        if (s.g_project_root[0] == 0) {
            codegen_set_error(error, error_capacity, "Project root is not available.");
            return 0;
        }
        if (!host_ensure_toolchain_with_progress(1, nullptr, error, error_capacity, progress, user))
            return 0;
        // Activation is repeated before the second look for Python, so that what was just
        // installed can be found.
        codegen_resolve_and_activate_toolchain();
        if (!find_python()) {
            codegen_set_error(error, error_capacity, "%s", kNoUsablePython);
            return 0;
        }
    }
    codegen_report(progress, user, 0.02f, "Starting brantovex generate…");
    // Runs before the tool, because both are given the same game configuration file.
    record_disc_set(progress, user);

    std::string bios;
    if (!choose_generate_bios(&bios, error, error_capacity)) return 0;
    // Saved before the run, so the choices survive a failed generation. The bios pointer is never
    // null here, so an empty one is recorded as an explicit choice of none.
    host_persist_setup(nullptr, disc, bios.c_str());
    codegen_log("generate disc=%s bios=%s", disc, bios.empty() ? "(OpenBIOS)" : bios.c_str());

    const std::string marker_entry = codegen_entry(s.g_cfg->dispatch_marker, "");
    const size_t slash = marker_entry.find_last_of("/\\");
    // Only the file name is passed on: generated/sample/sample_dispatch.c becomes
    // sample_dispatch.c. An entry without a slash is used whole.
    const std::string marker =
        slash == std::string::npos ? marker_entry : marker_entry.substr(slash + 1);
    std::vector<std::string> argv = {s.g_python,       s.g_cli_path,     "generate",
                                     "--project-root", s.g_project_root, "--config",
                                     s.g_game_toml,    "--disc",         disc};
    if (!bios.empty()) {
        argv.emplace_back("--bios");
        argv.push_back(bios);
    }
    argv.insert(argv.end(), {"--gen-marker", marker, "--json-progress"});
    size_t length = 0;
    for (const std::string& a : argv) length += a.size() + 3;
    if (length > 4095) {
        codegen_set_error(error, error_capacity, "Failed to spawn %s.", kToolName);
        return 0;
    }

    CliTailNote note;
    int code = 1;
    const bool started = platform_spawn_read_lines(
        argv, s.g_project_root, 16383,
        [&](const std::string& line) {
            // Each line goes to both readers: the first drives the progress display, the second
            // remembers what to quote if the run fails.
            handle_progress_line(line, progress, user);
            cli_tail_note(note, line);
        },
        &code);
    if (!started) {
        codegen_set_error(error, error_capacity, "Failed to spawn %s.", kToolName);
        return 0;
    }
    if (code != 0) {
        const std::string& detail = !note.last_error.empty() ? note.last_error : note.last_line;
        // Exit code 3 is reported as a disc that failed verification; other non-zero codes get the
        // general message with the number.
        if (code == 3 && !detail.empty())
            codegen_set_error(error, error_capacity, "Disc verification failed: %s",
                              detail.c_str());
        else if (code == 3)
            codegen_set_error(error, error_capacity, "Disc verification failed (wrong dump).");
        else if (!detail.empty())
            codegen_set_error(error, error_capacity, "%s failed (exit %ld): %s", kToolName,
                              long(code), detail.c_str());
        else
            codegen_set_error(error, error_capacity, "%s failed (exit %ld).", kToolName,
                              long(code));
        return 0;
    }
    // Written only after exit code 0, so a failed run leaves an earlier stamp as it was.
    write_line_file(join_path(s.g_project_root, ".brantovex_last_generate").c_str(),
                    now_text().c_str());
    if (out != nullptr && out_capacity > 0) std::snprintf(out, out_capacity, "%s", disc);
    codegen_report(progress, user, 1.0f, "Generate complete");
    return 1;
}
