// The shader presets of the display settings: the GLSL files found under
// assets/shaders beside the program, and the "Shader" row that chooses one.
#ifndef BRANTOVEX_LAUNCHER_UI_SHADER_PRESETS_H
#define BRANTOVEX_LAUNCHER_UI_SHADER_PRESETS_H

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

struct ShaderPresetEntry {
    std::string label;
    std::string path;  // full path, "/" separators
};

extern std::vector<ShaderPresetEntry> g_shader_presets;

// The presets under `root` (recursively; ".glsl" and ".glslp" in any case;
// hidden and "_" components skipped), sorted by label.
std::vector<ShaderPresetEntry> scan_shader_presets(const std::filesystem::path& root);
// Rebuilds g_shader_presets from assets/shaders beside the program.
void refresh_shader_presets();
// The drop-down's preview: the first preset that is the stored path, else
// "Custom" with a path stored, else "None".
std::string shader_preset_preview(const std::vector<ShaderPresetEntry>& presets,
                                  const char* shader_path);
// The row; draws nothing unless the host offers shaders.
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme);

#endif
