// The shader preset scan on a scratch folder, the drop-down's preview and
// the comparison of a preset with the stored shader path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imgui_probe.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/shader_presets.h"
#include "settings_model.h"

namespace fs = std::filesystem;

namespace {

// Checks the preset scan, the preview text and the path comparison against real files, then drives
// the drawn shader row with probe clicks. The fixture gives its tests a fresh folder under /tmp
// and removes it afterwards; touch() adds files below root_, and labels() reduces a scan to its
// labels in scan order. The row test does not use the fixture: it works on the folder that asset()
// names, so it steps aside if shaders are already there and removes what it made at the end.
class ShaderPresets : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/bx-shaders-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The path is only named here. The scan test needs it missing at first, and touch()
        // creates it with the first file.
        root_ = dir_ / "assets" / "shaders";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void touch(const std::string& relative) {
        const fs::path p = root_ / relative;
        // An ofstream does not create folders, so without this the file would silently not appear.
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "void main() {}\n";
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const ShaderPresetEntry& e : scan_shader_presets(root_)) out.push_back(e.label);
        return out;
    }

    fs::path dir_, root_;
};

TEST_F(ShaderPresets, ScanKeepsShaderFilesInAnyCaseAndSkipsHiddenOnes) {
    EXPECT_TRUE(labels().empty());  // no folder: only "None" remains to list
    // A leading dot or underscore drops a file by its own name (.hidden.glsl, crt/_b.glsl) or by a
    // folder above it (_old, x/.cache). The name wrong.glsl2 shows that the extension must match
    // whole.
    for (const char* f :
         {"crt/soft-glow.glslp", "_old/a.glsl", ".hidden.glsl", "crt/_b.glsl", "x/.cache/c.glsl",
          "UPPER.GLSL", "mixed_case.GlslP", "wrong.glsl2", "notes.txt"})
        touch(f);
    fs::create_directories(root_ / "folder.glsl");  // a folder is no preset
    // The order is part of the check. Folder and file name join into one label, with - and _
    // turned into spaces: crt/soft-glow.glslp gives "Crt Soft Glow".
    EXPECT_EQ(labels(), (std::vector<std::string>{"Crt Soft Glow", "Mixed Case", "UPPER"}));
    const std::vector<ShaderPresetEntry> all = scan_shader_presets(root_);
    EXPECT_EQ(all[0].path, (root_ / "crt" / "soft-glow.glslp").generic_string());
}

TEST_F(ShaderPresets, PreviewNamesTheMatchingPresetElseCustomOrNone) {
    touch("crt/soft-glow.glslp");
    touch("plain.glsl");
    const std::vector<ShaderPresetEntry> presets = scan_shader_presets(root_);
    const std::string other = (dir_ / "elsewhere.glsl").string();
    std::ofstream(other) << "\n";
    // The same file spelled another way still matches.
    const std::string spelled = (root_ / "crt" / "." / ".." / "crt" / "soft-glow.glslp").string();
    struct Case {
        const char* stored;
        const char* preview;
    };
    // The third path exists but lies outside the scanned folder, and the fourth does not exist at
    // all; both must end as "Custom".
    const Case cases[] = {
        {"", "None"},
        {spelled.c_str(), "Crt Soft Glow"},
        {other.c_str(), "Custom"},
        {"/no/such/file.glsl", "Custom"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shader_preset_preview(presets, c.stored), c.preview) << c.stored;
    EXPECT_FALSE(shader_path_matches(presets[0].path.c_str(), nullptr));
    EXPECT_FALSE(shader_path_matches(presets[0].path.c_str(), ""));
    EXPECT_EQ(shader_preset_preview({}, nullptr), "None");
}

// The row with presets beside this program: the folder button makes the
// folder, a stored path outside it is "Custom", a chosen preset is stored
// relative to the working folder, and "Clear" forgets it.
TEST(ShaderRow, FolderCustomChoiceAndClear) {
    const fs::path assets = asset("assets"), root = asset("assets/shaders");
    // The clean-up at the end deletes this folder, and the test must see the button create it.
    if (fs::exists(root)) GTEST_SKIP() << root << " exists already";
    // Recorded before the click, because afterwards the assets folder exists either way and the
    // clean-up could not tell who made it.
    const bool had_assets = fs::exists(assets);
    PsxSettingsModel fx;
    LauncherModel& m = fx.m();
    m.host.shader_offered = 1;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    ImGuiProbe probe;
    probe.draw = [&] { draw_shader_row(&m, theme); };

    const ImGuiProbe::Item folder = probe.find("host", "Folder");
    ASSERT_TRUE(folder.found);
    probe.click(folder.at);
    EXPECT_TRUE(fs::is_directory(root));
    fs::create_directories(root / "crt");
    std::ofstream(root / "crt" / "soft-glow.glslp") << "\n";

    std::snprintf(m.settings.shader_path, sizeof m.settings.shader_path, "/elsewhere/x.glsl");
    const ImGuiProbe::Item combo = probe.find("host", "##shader_preset");
    ASSERT_TRUE(combo.found);
    probe.click(combo.at);
    const ImGuiProbe::Item custom = probe.find("##Combo_00", "Custom");
    EXPECT_TRUE(custom.found && custom.disabled);
    const ImGuiProbe::Item preset = probe.find("##Combo_00", "Crt Soft Glow", 0);
    ASSERT_TRUE(preset.found);
    probe.click(preset.at);
    const fs::path want = fs::relative(root / "crt" / "soft-glow.glslp", fs::current_path());
    EXPECT_EQ(std::string(m.settings.shader_path), want.generic_string());
    EXPECT_EQ(shader_preset_preview(g_shader_presets, m.settings.shader_path), "Crt Soft Glow");

    const ImGuiProbe::Item clear = probe.find("host", "Clear");
    ASSERT_TRUE(clear.found);
    EXPECT_FALSE(clear.disabled);
    probe.click(clear.at);
    EXPECT_STREQ(m.settings.shader_path, "");
    EXPECT_TRUE(probe.find("host", "Clear").disabled);
    fs::remove_all(had_assets ? root : assets);
}

}  // namespace
