// The launcher's desktop dialogs over platform/file_dialog.
#include "launcher/platform/launcher_file_dialogs.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/file_dialog.h"

namespace {

using BrantovexV4::FileDialogFilter;

// Shown when an open dialog returns a file that no pattern accepts. pick() then answers 0, the
// same as a cancel.
const char kRefusal[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
    "(for PlayStation discs, select the .cue sheet).";

enum class Kind { open, save };

// Joins the usable patterns into one filter: "*.cue" and "*.bin" give "*.cue;*.bin". Null and
// empty patterns are skipped, and if none is left the result has no filter at all rather than an
// empty one.
std::vector<FileDialogFilter> filters(const char* const* patterns, int count,
                                      const char* description) {
    if (!patterns || count <= 0) return {};
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (!patterns[i] || !*patterns[i]) continue;
        if (!list.empty()) list += ';';
        list += patterns[i];
    }
    if (list.empty()) return {};
    return {{description ? description : "", list}};
}

// Writes the answer (cut to the buffer) and returns the dialog's result.
int deliver(int rc, const std::string& path, char* buf, size_t size) {
    // Only a result of 1 carries a path; otherwise the buffer keeps the empty string the caller
    // put there.
    if (rc == 1) std::snprintf(buf, size, "%s", path.c_str());
    return rc;
}

// Shared body of the open and save pickers: builds the dialog's arguments, runs it, checks an open
// result and only then fills the buffer.
int pick(Kind kind, const char* title, const char* const* patterns, int count,
         const char* description, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = 0;
    const char* fallback = kind == Kind::open ? "Select file" : "Save file";
    const std::string t = title ? title : fallback;
    const std::vector<FileDialogFilter> f = filters(patterns, count, description);
    std::string path;
    const int rc = BrantovexV4::platform_run_file_dialog(
        kind == Kind::open ? BrantovexV4::platform_file_dialog_argv(t, f)
                           : BrantovexV4::platform_save_dialog_argv(t, f),
        &path);
    if (rc != 1) return rc;
    // Only an opened file is checked; a save name may have any extension. The count test matters
    // because launcher_file_extension_allowed returns 0 for an empty list, which would refuse
    // every file when no patterns are given.
    if (kind == Kind::open && patterns && count > 0 &&
        !launcher_file_extension_allowed(path.c_str(), patterns, count)) {
        // An empty title also gets the fallback here, while the dialog itself takes an empty title
        // as it is.
        BrantovexV4::platform_warning_box(title && *title ? title : fallback, kRefusal);
        return 0;
    }
    return deliver(rc, path, buf, size);
}

bool env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

extern "C" {

// Compares from the last dot of the file name, ignoring case: "/a/GAME.CUE" gives ".CUE", which
// "*.cue" accepts.
int launcher_file_extension_allowed(const char* path, const char* const* patterns,
                                    int pattern_count) {
    if (!path) return 0;
    const char* name = path;
    // Cutting at the last separator keeps a dot in a folder name from counting: "/disc.v1/game"
    // has no extension.
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < pattern_count; ++i) {
        const char* pat = patterns ? patterns[i] : nullptr;
        if (!pat || pat[0] != '*') continue;
        if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return 1;
        // pat + 1 skips the '*', so both sides begin at the dot. As ext holds only the last part,
        // "*.tar.gz" matches nothing.
        if (pat[1] == '.' && pat[2] && ext && strcasecmp(pat + 1, ext) == 0) return 1;
    }
    return 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* description, char* buf, size_t size) {
    return pick(Kind::open, title, patterns, pattern_count, description, buf, size);
}

// Folds -1 and 0 into 0; a caller that must tell a dialog that did not start from a cancel needs
// the try_ form.
int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* description, char* buf, size_t size) {
    return launcher_try_pick_file(title, patterns, pattern_count, description, buf, size) == 1;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* description, char* buf, size_t size) {
    return pick(Kind::save, title, patterns, pattern_count, description, buf, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* description, char* buf, size_t size) {
    return launcher_try_pick_save_file(title, patterns, pattern_count, description, buf, size) == 1;
}

int launcher_try_pick_folder(const char* title, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = 0;
    std::string path;
    const int rc = BrantovexV4::platform_run_file_dialog(
        BrantovexV4::platform_folder_dialog_argv(title ? title : "Select folder"), &path);
    return deliver(rc, path, buf, size);
}

int launcher_pick_folder(const char* title, char* buf, size_t size) {
    return launcher_try_pick_folder(title, buf, size) == 1;
}

// Without patterns there is neither a filter nor an extension check, so any chosen file is
// accepted.
int launcher_pick_rom(char* buf, size_t size) {
    return launcher_pick_file("Select game file", nullptr, 0, nullptr, buf, size);
}

// A display here means that the X11 or Wayland variable is set and not empty; no connection is
// tried.
int launcher_native_file_picker_available(void) {
    return !BrantovexV4::platform_find_on_path("zenity").empty() &&
           (env_nonempty("DISPLAY") || env_nonempty("WAYLAND_DISPLAY"));
}

int launcher_file_picker_selftest(void) {
    const char* v = std::getenv("TARVO_UI_PICKER_SELFTEST");
    // The comparison is exact, so "False" or "no" turns the test on.
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    std::printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
    char path[4096];
    const int result = launcher_pick_rom(path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", result, result ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", "no");
    // Pushes the report out at once even when the output is a pipe or a file, which stdio buffers
    // in blocks.
    std::fflush(stdout);
    return 1;
}

}  // extern "C"
