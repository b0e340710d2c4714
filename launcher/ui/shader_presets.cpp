// Shader presets: the scan of assets/shaders, the comparison with the stored
// shader path, and the "Shader" row of the display settings.
#include "launcher/ui/shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_video_options.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/settings_picks.h"

namespace fs = std::filesystem;

// Shared by the preview and the drop-down. Each refresh replaces the whole vector, so an index or
// reference into it is good only until the next refresh_shader_presets().
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// Resolved on the first call rather than during static initialisation, then kept, so the scan and
// stored_path_for() work from the same root.
const fs::path& presets_root() {
    static const fs::path root = asset("assets/shaders");
    return root;
}

bool shader_extension(const fs::path& file) {
    std::string ext = file.extension().string();
    // The cast through unsigned char matters because std::tolower is undefined for negative
    // values, which plain char can hold in non-ASCII names.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".glsl" || ext == ".glslp";
}

// Needs a path relative to the scan root; with a full path, a dotted folder above the root would
// hide every preset. The file name is tested too, so "_lib/blur.glsl" and "crt/.draft.glsl" are
// both skipped.
bool hidden_component(const fs::path& relative) {
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

// "crt/soft-glow.glslp" reads "Crt Soft Glow".
std::string preset_label(const fs::path& relative) {
    // replace_extension() edits in place, so it works on a copy.
    fs::path stem = relative;
    std::string text = stem.replace_extension().generic_string();
    bool word_start = true;
    for (char& c : text) {
        if (c == '-' || c == '/' || c == '_') c = ' ';
        // Read after the separator has become a space, so the next character starts a word. A
        // digit ends the word start without being changed: "crt/4x-soft.glsl" reads "Crt 4x Soft".
        const unsigned char u = static_cast<unsigned char>(c);
        if (word_start && std::isalpha(u)) c = static_cast<char>(std::toupper(u));
        word_start = std::isspace(u) != 0;
    }
    return text;
}

// The path stored for a chosen preset.
std::string stored_path_for(const LauncherModel* m, const ShaderPresetEntry& preset) {
    std::error_code ec;
    const fs::path full(preset.path);
    fs::path relative;
    // For this console name the path is rebuilt under assets/shaders by text alone, without using
    // the working directory. Other hosts store it relative to the working directory.
    if (std::strcmp(lm_text_or(m->host.console_name, ""), "SUPER NINTENDO") == 0) {
        const fs::path under = full.lexically_relative(presets_root());
        if (!under.empty()) relative = fs::path("assets/shaders") / under;
    } else {
        relative = fs::relative(full, fs::current_path(ec), ec);
        if (ec) relative.clear();
    }
    // With no relative form, as between two Windows drives, the full path is stored instead.
    return relative.empty() ? preset.path : relative.generic_string();
}

void preset_combo(LauncherModel* m, const char* stored, const std::string& preview, float width) {
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##shader_preset", launcher_i18n_text(preview.c_str()));
    // EndCombo() may be called only after BeginCombo() returned true, so the closed state returns
    // here with just the tooltip.
    if (!open) {
        if (stored[0]) hover_text(stored, true);
        return;
    }
    refresh_shader_presets();
    if (ImGui::Selectable(launcher_i18n_text("None"), stored[0] == 0))
        launcher_model_clear_shader_path(m);
    bool matched = false;
    for (size_t i = 0; i < g_shader_presets.size(); ++i) {
        const ShaderPresetEntry& p = g_shader_presets[i];
        const bool selected = shader_path_matches(p.path.c_str(), stored);
        matched = matched || selected;
        // Labels can repeat, for example "crt/soft.glsl" and "crt-soft.glsl" both read "Crt Soft",
        // so the index keeps the ImGui ids apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(p.label.c_str(), selected))
            launcher_model_set_shader_path(m, stored_path_for(m, p).c_str());
        hover_text(p.path.c_str(), true);
        ImGui::PopID();
    }
    // A stored path that matches no scanned preset appears as a highlighted entry that cannot be
    // chosen, so the list still shows that something is set.
    if (stored[0] && !matched) {
        ImGui::BeginDisabled();
        ImGui::Selectable(launcher_i18n_text("Custom"), true);
        ImGui::EndDisabled();
    }
    ImGui::EndCombo();
}

}  // namespace

bool shader_path_matches(const char* preset_path, const char* stored_path) {
    if (!stored_path || !*stored_path || !preset_path) return false;
    std::error_code ec;
    // Compares the files themselves, not the spelling, so a relative and an absolute path to one
    // file match. A missing file sets the error and counts as no match. The first try resolves a
    // relative path against the working directory, the second through asset().
    if (fs::equivalent(preset_path, stored_path, ec) && !ec) return true;
    ec.clear();
    return fs::equivalent(preset_path, asset(stored_path), ec) && !ec;
}

std::vector<ShaderPresetEntry> scan_shader_presets(const fs::path& root) {
    std::vector<ShaderPresetEntry> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    fs::recursive_directory_iterator it(root, ec), end;
    // increment(ec) reports failure without throwing; an error ends the walk and keeps the presets
    // found so far.
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code, so one entry whose type cannot be read is skipped without
        // stopping the loop.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || !shader_extension(it->path())) continue;
        const fs::path relative = it->path().lexically_relative(root);
        if (relative.empty() || hidden_component(relative)) continue;
        out.push_back({preset_label(relative), it->path().generic_string()});
    }
    std::sort(out.begin(), out.end(), [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) {
        return a.label < b.label;
    });
    return out;
}

void refresh_shader_presets() { g_shader_presets = scan_shader_presets(presets_root()); }

std::string shader_preset_preview(const std::vector<ShaderPresetEntry>& presets,
                                  const char* shader_path) {
    for (const ShaderPresetEntry& p : presets)
        if (shader_path_matches(p.path.c_str(), shader_path)) return p.label;
    return shader_path && *shader_path ? "Custom" : "None";
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& th) {
    if (!m->host.shader_offered) return;
    static const char* const kPatterns[] = {"*.glsl", "*.glslp"};
    const char* stored = m->settings.shader_path;
    muted_label("Shader", th);
    // Runs on every frame that draws the row and must come before the preview, which searches this
    // list. Files added while the page is open therefore show up.
    refresh_shader_presets();
    // What remains after the three buttons and their gaps, but at least 120. With 600 available
    // and a gap of 8 it is 600 - 214 - 24 = 362.
    const float width =
        std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * th.space_s);
    preset_combo(m, stored, shader_preset_preview(g_shader_presets, stored), width);
    ImGui::SameLine(0, th.space_s);
    // The setter itself is the callback, so a browsed path does not pass through
    // stored_path_for().
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        settings_pick_file(m, "Select GLSL shader", kPatterns, 2, "GLSL shader (.glsl .glslp)",
                           launcher_model_set_shader_path);
    ImGui::SameLine(0, th.space_s);
    // ImGui 1.86 cannot open a folder in the desktop shell: the folder is
    // only made, ready for the player to fill.
    if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, 30))) {
        std::error_code ec;
        // An existing folder is not an error, and the error code keeps a failure from throwing
        // into the draw code.
        fs::create_directories(presets_root(), ec);
    }
    hover_text("Open assets/shaders to add presets.", true);
    ImGui::SameLine(0, th.space_s);
    ImGui::BeginDisabled(stored[0] == 0);
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, 30)))
        launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}
