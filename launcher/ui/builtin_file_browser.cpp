// The built-in file browser: opening a request, one frame of drawing, the
// listing (read, filtered and sorted again every frame, nothing cached), the
// pattern match and the confirm rules.
#include "launcher/ui/builtin_file_browser.h"

#include <dirent.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_platform.h"

// Lists a folder on disk and turns the user's choice into a call of the request's callback, with a
// path or with null for cancel. g_picker holds the whole state: open_builtin_picker fills it, the
// drawing edits its buffers in place, and builtin_picker_finish clears it before calling back.
// Within a frame the folder controls act first, then the folder is read, then the rows and buttons
// act on that listing. The rules for opening a file (kind 0), saving (1) and choosing a folder (2)
// are split between the listing and builtin_picker_confirm.
BuiltinPickerState g_picker;

namespace {

namespace fs = std::filesystem;

enum class Kind { none, file, folder };

// Follows links; a failed test counts as nothing there.
Kind kind_of(const char* path) {
    struct stat st;
    if (!path || !*path || ::stat(path, &st) != 0) return Kind::none;
    if (S_ISDIR(st.st_mode)) return Kind::folder;
    return S_ISREG(st.st_mode) ? Kind::file : Kind::none;
}

bool is_folder(const std::string& p) { return kind_of(p.c_str()) == Kind::folder; }

std::string cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

template <size_t N>
void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

void say(const char* message) { put(g_picker.message, message); }

// Folds ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale and UTF-8 sequences stay whole.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Expects `name` already folded to lower case and folds only the pattern. The one wildcard
// understood is a leading star, which makes the rest a suffix: "*.BIN" becomes the tail ".bin" and
// accepts "game.bin". Without it the whole name must be equal.
bool pattern_matches(const std::string& name, const std::string& pattern) {
    const std::string p = lower(pattern);
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p[0] != '*') return name == p;
    const std::string tail = p.substr(1);
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Tries the places in order and takes the first that fits: the requested path if it exists, the
// model's ROM if it is a regular file, the folder of the AppImage, HOME, then the working
// directory. HOME is returned untested and the result may be empty or a file; open_builtin_picker
// sorts that out.
std::string start_path(LauncherModel* model, const std::string& requested) {
    if (!requested.empty() && kind_of(requested.c_str()) != Kind::none) return requested;
    if (model && model->rom_path[0] && kind_of(model->rom_path) == Kind::file)
        return model->rom_path;
    if (const char* app = std::getenv("TARVO_APPIMAGE_PATH")) {
        const std::string folder = fs::path(app).parent_path().string();
        if (is_folder(folder)) return folder;
    }
    if (const char* home = std::getenv("HOME")) return home;
    return cwd();
}

// A typed name against the listed folder; an absolute name stands alone.
std::string resolve(const char* name) {
    const fs::path n(name);
    return n.is_absolute() ? n.string() : (fs::path(g_picker.dir) / n).string();
}

// Takes a std::string so that a path coming from g_picker, such as s.dir, is copied before
// builtin_picker_finish clears that state. The popup is closed first, while ImGui is still inside
// it.
void finish(const std::string& path, bool in_popup) {
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path.c_str());
}

ImVec4 colour(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

void open_builtin_picker(LauncherModel* model, PickRequest&& request) {
    // Starting from a fresh state drops the previous request's callback, name, message and
    // overwrite flag.
    g_picker = BuiltinPickerState{};
    BuiltinPickerState& s = g_picker;
    s.open = true;
    s.kind = request.kind;
    s.embedded = request.embedded;
    s.patterns = std::move(request.patterns);
    s.filter_desc = std::move(request.filter_desc);
    s.on_pick = std::move(request.on_pick);
    put(s.title, !request.title.empty() ? request.title
                 : s.kind == 2          ? "Select folder"
                 : s.kind == 1          ? "Save file"
                                        : "Select file");
    std::string start = start_path(model, request.start_path);
    // A file as the start opens its folder. The name field then gets the full path for kinds 0 and
    // 1, so "/games/a.cue" lists "/games" with that file chosen, while a folder request keeps only
    // the folder.
    if (kind_of(start.c_str()) == Kind::file) {
        if (s.kind == 0 || s.kind == 1) put(s.name, start);
        start = fs::path(start).parent_path().string();
    }
    // A bare file name has an empty parent path, and HOME may name no folder; both cases end in
    // the working directory.
    put(s.dir, !start.empty() && is_folder(start) ? start : cwd());
    s.focus_name = true;
}

bool builtin_picker_matches(const std::string& path) {
    if (g_picker.patterns.empty()) return true;
    const std::string name = lower(fs::path(path).filename().string());
    for (const std::string& p : g_picker.patterns)
        if (pattern_matches(name, p)) return true;
    return false;
}

void builtin_picker_finish(const char* path) {
    // The callback is moved out and the state reset before the call, so a callback may open the
    // next request without having it wiped afterwards. `path` must therefore not point into
    // g_picker.
    PickCallback cb = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState{};
    if (cb) cb(path);
}

std::vector<PickerEntry> builtin_picker_list() {
    std::vector<PickerEntry> out;
    DIR* d = ::opendir(g_picker.dir);
    if (!d) {
        // A folder we may not read is simply empty.
        if (errno != EACCES && errno != EPERM && !g_picker.message[0])
            say("Unable to open this folder.");
        return out;
    }
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        PickerEntry row;
        row.path = (fs::path(g_picker.dir) / e->d_name).string();
        // The entry type is missing on some file systems and says nothing about a link's target,
        // so these two cases are looked up with stat. A link that leads nowhere fails there and is
        // left out.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            if (::stat(row.path.c_str(), &st) != 0) continue;
            row.is_dir = S_ISDIR(st.st_mode);
        } else {
            row.is_dir = e->d_type == DT_DIR;
        }
        // A folder request lists folders only. The other kinds keep every folder, so the user can
        // walk on, and drop just the files that fail the patterns.
        if (g_picker.kind == 2 ? !row.is_dir : !row.is_dir && !builtin_picker_matches(row.path))
            continue;
        out.push_back(std::move(row));
    }
    ::closedir(d);
    // Folded names are computed once per row and sorted with their index into `out`, instead of
    // being folded again in each comparison. The comparison reads is_dir from `out`, so the rows
    // may be moved only after the sort is done.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        keys.emplace_back(lower(fs::path(out[i].path).filename().string()), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const bool da = out[a.second].is_dir, db = out[b.second].is_dir;
        return da != db ? da : a.first < b.first;
    });
    std::vector<PickerEntry> sorted;
    sorted.reserve(out.size());
    for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
    return sorted;
}

void builtin_picker_confirm(bool in_popup) {
    BuiltinPickerState& s = g_picker;
    if (s.kind == 2) {
        if (is_folder(s.dir))
            finish(s.dir, in_popup);
        else
            say("Open an existing folder first.");
        return;
    }
    if (s.kind == 1) {
        // A name ending in a slash has no file name part and is refused like an empty one.
        if (!s.name[0] || !fs::path(s.name).has_filename()) {
            say("Type a file name to save as.");
            return;
        }
        // With "/home/p" on show, "saves/new.srm" becomes "/home/p/saves/new.srm", and
        // "/home/p/saves" has to exist already because no folder is created here.
        const std::string target = resolve(s.name);
        std::string parent = fs::path(target).parent_path().string();
        if (parent.empty()) parent = s.dir;
        if (!is_folder(parent)) {
            say("That folder does not exist.");
            return;
        }
        struct stat st;
        // lstat looks at the link itself, so a link whose target is gone still counts as existing.
        // The first press arms the flag and stops; the next one passes this test.
        if (::lstat(target.c_str(), &st) == 0 && !s.overwrite_armed) {
            s.overwrite_armed = true;
            say("That file already exists. Press Overwrite to replace it.");
            return;
        }
        finish(target, in_popup);
        return;
    }
    // A typed relative name means a file of the folder on show.
    const std::string target = s.name[0] ? resolve(s.name) : std::string();
    // An empty name gives an empty target, which kind_of reports as nothing there, so it ends in
    // the message below. The patterns are tested again because a typed name never went through the
    // listing.
    if (kind_of(target.c_str()) == Kind::file && builtin_picker_matches(target)) {
        finish(target, in_popup);
        return;
    }
    if (!s.filter_desc.empty()) {
        char text[256];
        std::snprintf(text, sizeof text, "Select an existing file matching: %s",
                      s.filter_desc.c_str());
        say(text);
    } else {
        say("Select an existing file of the right type.");
    }
}

void builtin_picker_up() {
    const std::string parent = fs::path(g_picker.dir).parent_path().string();
    // A folder given as a single relative name has no parent to go to and stays as it is; the root
    // is its own parent.
    if (parent.empty()) return;
    put(g_picker.dir, parent);
    g_picker.name[0] = 0;
    g_picker.message[0] = 0;
}

void builtin_picker_home() {
    const char* home = std::getenv("HOME");
    if (!home) return;
    put(g_picker.dir, home);
    g_picker.name[0] = 0;
    g_picker.message[0] = 0;
}

// The Folder field edits g_picker.dir itself, so there is nothing to copy on Enter and only the
// message has to be settled.
void builtin_picker_enter_dir() {
    if (is_folder(g_picker.dir))
        g_picker.message[0] = 0;
    else
        say("That folder does not exist or cannot be opened.");
}

void builtin_picker_click(const PickerEntry& entry) {
    if (entry.is_dir) {
        put(g_picker.dir, entry.path);
        g_picker.name[0] = 0;
    } else {
        // The name field receives the row's full path, which is also what marks the row as
        // selected in the next frame.
        put(g_picker.name, entry.path);
    }
    g_picker.message[0] = 0;
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& theme, bool in_popup) {
    BuiltinPickerState& s = g_picker;
    if (!s.open) return;
    const ImVec4 dim = colour(theme.text_dim);
    ImGui::TextColored(colour(theme.accent), "%s", s.title);
    ImGui::TextColored(dim, "Built-in browser (no desktop file-picker service required)");
    if (!s.filter_desc.empty()) ImGui::TextColored(dim, "Showing: %s", s.filter_desc.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", s.dir, sizeof s.dir,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_picker_enter_dir();
    if (ImGui::Button("Up", ImVec2(82, 30))) builtin_picker_up();
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) builtin_picker_home();

    // Read after the Folder field, Up and Home, so a change made there shows in the same frame.
    // The rows are a copy, so a click that changes the folder does not disturb the loop below.
    const std::vector<PickerEntry> rows = builtin_picker_list();
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    for (const PickerEntry& row : rows) {
        const std::string file = fs::path(row.path).filename().string();
        // The path after "##" is not displayed but makes the ImGui id of each row distinct.
        const std::string label = (row.is_dir ? "[Folder] " + file : file) + "##" + row.path;
        const bool selected = !row.is_dir && row.path == s.name;
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick))
            builtin_picker_click(row);
    }
    ImGui::EndChild();

    if (s.kind == 0 || s.kind == 1) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(s.kind == 0 ? "File" : "Save as");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // The focus request applies to the next widget and is cleared at once; repeated every
        // frame it would hold the keyboard in this field.
        if (s.focus_name) {
            ImGui::SetKeyboardFocusHere();
            s.focus_name = false;
        }
        if (ImGui::InputText("##builtin_picker_selected", s.name, sizeof s.name))
            s.overwrite_armed = false;
    }
    if (s.message[0]) ImGui::TextColored(colour(theme.warn), "%s", s.message);
    ImGui::Dummy(ImVec2(0, 6));
    const char* confirm = s.kind == 2   ? "Use this folder"
                          : s.kind == 1 ? (s.overwrite_armed ? "Overwrite" : "Save here")
                                        : "Use selected file";
    if (ImGui::Button(confirm, ImVec2(180, 34))) {
        builtin_picker_confirm(in_popup);
        // The request may have been finished, and its callback may even have opened another, so
        // nothing more is drawn from the state read above.
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) {
        if (in_popup) ImGui::CloseCurrentPopup();
        builtin_picker_finish(nullptr);
    }
}

void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme) {
    const char* id = "##builtin_picker_modal";
    if (!g_picker.open || g_picker.embedded) return;
    // Opened again whenever ImGui no longer has it while the request is pending, so the modal
    // lasts exactly as long as g_picker.open says.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Height 0 fits the content every frame; the width stays 720.
    ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(
            id, nullptr,
            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoTitleBar))
        return;
    draw_builtin_rom_picker_contents(model, theme, true);
    ImGui::EndPopup();
}
