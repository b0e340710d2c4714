// Pick requests and their routing to the desktop dialogs or the built-in
// browser, and the BIOS, game-media and disc-slot requests.
#include "launcher/ui/launcher_pick.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_file_dialogs.h"
#include "launcher/ui/builtin_file_browser.h"

// Turns a request for a file, a save name or a folder into one callback with the chosen path or
// null. The request functions fill a PickRequest and pass it to ui_pick, which tries the desktop
// dialog first and hands the request to the built-in browser when there is none or it fails.
// Desktop results are written to the shared g_pick_buf, so a callback must copy a path it wants to
// keep beyond the next pick.
char g_pick_buf[512];
// Set when a desktop dialog was available but its call returned neither 1 (a path) nor 0 (no
// path). It stays unset when there is no desktop picker at all.
bool g_native_picker_failed = false;

namespace {

// Follows links; a path whose status cannot be read is no regular file.
bool regular_file(const char* path) {
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The pointer borrows from `s` and is good only while that string lives unchanged.
const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Copies the strings, so the caller's array need not outlive the request. Null entries are
// skipped, and a count of 0 or less gives an empty list.
std::vector<std::string> non_null(const char* const* list, int count) {
    std::vector<std::string> out;
    if (!list) return out;
    for (int i = 0; i < count; ++i)
        if (list[i]) out.emplace_back(list[i]);
    return out;
}

// A request may come without a callback; calling an empty std::function would throw.
void deliver(const PickRequest& r, const char* path) {
    if (r.on_pick) r.on_pick(path);
}

}  // namespace

void ui_pick(LauncherModel* model, PickRequest request) {
    if (launcher_native_file_picker_available()) {
        // These pointers borrow from request.patterns, so they must be used before the request is
        // moved into the built-in browser below. start_path and embedded are not passed to the
        // desktop dialogs.
        std::vector<const char*> pats;
        for (const std::string& p : request.patterns) pats.push_back(p.c_str());
        const char* title = or_null(request.title);
        const char* desc = or_null(request.filter_desc);
        const int n = int(pats.size());
        // Stays -1 for an unknown kind, which then takes the same way as a failed dialog.
        int rc = -1;
        switch (request.kind) {
            case 0:
                rc = launcher_try_pick_file(title, pats.data(), n, desc, g_pick_buf,
                                            sizeof g_pick_buf);
                break;
            case 1:
                rc = launcher_try_pick_save_file(title, pats.data(), n, desc, g_pick_buf,
                                                 sizeof g_pick_buf);
                break;
            case 2:
                rc = launcher_try_pick_folder(title, g_pick_buf, sizeof g_pick_buf);
                break;
            default:
                break;
        }
        // Both results are final: 0 reports null to the callback instead of opening a second
        // picker.
        if (rc == 1 || rc == 0) {
            deliver(request, rc == 1 ? g_pick_buf : nullptr);
            return;
        }
        g_native_picker_failed = true;
    }
    open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                  const char* filter_desc, PickCallback on_pick) {
    PickRequest r;
    r.kind = 0;
    // A std::string must not be assigned a null pointer, hence the tests here and for the filter
    // text.
    if (title) r.title = title;
    r.patterns = std::move(patterns);
    if (filter_desc) r.filter_desc = filter_desc;
    r.on_pick = std::move(on_pick);
    ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel* model, const char* title, PickCallback on_pick) {
    PickRequest r;
    r.kind = 2;
    r.title = title ? title : "";
    r.on_pick = std::move(on_pick);
    ui_pick(model, std::move(r));
}

void request_bios_picker(LauncherModel* model, const char* title, bool embedded) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select BIOS file";
    // The host's patterns count only when there is at least one; otherwise pattern list and
    // description fall back together, so that they match.
    if (model && model->host.bios_patterns && model->host.bios_pattern_count >= 1) {
        r.patterns = non_null(model->host.bios_patterns, model->host.bios_pattern_count);
        r.filter_desc = model->host.bios_filter_desc ? model->host.bios_filter_desc : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.filter_desc = "BIOS image (.bin .rom)";
    }
    if (model && model->settings.bios_path[0]) r.start_path = model->settings.bios_path;
    r.embedded = embedded;
    r.on_pick = [model](const char* path) {
        if (path) launcher_model_request_bios_path(model, path);
    };
    ui_pick(model, std::move(r));
}

// Fills in the parts shared by the game and disc-slot requests; the caller must still set on_pick.
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns,
                             int count, const char* filter_desc, bool embedded) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select game file";
    if (count != 0 && patterns) r.patterns = non_null(patterns, count);
    if (filter_desc) r.filter_desc = filter_desc;
    // The start is the current game file if it exists, else the file named by this variable. An
    // unset variable is null, which regular_file rejects, and start_path then keeps its default.
    const char* hint = std::getenv("TARVO_DISC_HINT");
    if (model && regular_file(model->rom_path))
        r.start_path = model->rom_path;
    else if (regular_file(hint))
        r.start_path = hint;
    r.embedded = embedded;
    return r;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns,
                        int count, const char* filter_desc, bool embedded) {
    PickRequest r = rom_pick_request(model, title, patterns, count, filter_desc, embedded);
    r.on_pick = [model](const char* path) {
        if (path) launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(r));
}

void request_disc_slot_picker(LauncherModel* model, int slot, const char* title,
                              const char* const* patterns, int count, const char* filter_desc,
                              bool embedded) {
    PickRequest r = rom_pick_request(model, title, patterns, count, filter_desc, embedded);
    // The slot is captured by value, so the answer reaches the slot that asked even if it comes
    // later.
    r.on_pick = [model, slot](const char* path) {
        if (path) launcher_model_set_disc_path(model, slot, path);
    };
    ui_pick(model, std::move(r));
}
