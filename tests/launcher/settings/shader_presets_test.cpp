// The shader preset scan on a scratch folder, the drop-down's preview and
// the comparison of a preset with the stored shader path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/shader_presets.h"

namespace fs = std::filesystem;

namespace {

class ShaderPresets : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bx-shaders-XXXXXX";
        dir_ = mkdtemp(tmpl);
        root_ = dir_ / "assets" / "shaders";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void touch(const std::string& relative) {
        const fs::path p = root_ / relative;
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
    for (const char* f : {"crt/soft-glow.glslp", "_old/a.glsl", ".hidden.glsl", "crt/_b.glsl",
                          "x/.cache/c.glsl", "UPPER.GLSL", "mixed_case.GlslP", "wrong.glsl2",
                          "notes.txt"})
        touch(f);
    fs::create_directories(root_ / "folder.glsl");  // a folder is no preset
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
    const Case cases[] = {
        {"", "None"},
        {spelled.c_str(), "Crt Soft Glow"},
        {other.c_str(), "Custom"},
        {"/no/such/file.glsl", "Custom"},
    };
    for (const Case& c : cases) EXPECT_EQ(shader_preset_preview(presets, c.stored), c.preview) << c.stored;
    EXPECT_FALSE(shader_path_matches(presets[0].path.c_str(), nullptr));
    EXPECT_FALSE(shader_path_matches(presets[0].path.c_str(), ""));
    EXPECT_EQ(shader_preset_preview({}, nullptr), "None");
}

}  // namespace
