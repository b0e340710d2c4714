// settings.toml: the player's own choices. Read tolerantly (a bad file never
// stops the program) and written back in one fixed layout.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace BrantovexV4 {

// Holds the settings as plain fields with defaults, next to has_ flags that tell a value taken
// from the file from a default. load_user_settings starts from a default record and overwrites the
// fields whose keys are usable, so a field can be read directly for the value in effect, and its
// flag consulted when it matters whether the player chose it. The pad mode functions translate
// between the numbers stored here and their text form. Code that fills a record by hand has to
// raise the flags itself.
struct UserSettings {
    // Also true when the path was a folder or the file could not be read. The settings below then
    // all hold their defaults.
    bool syntax_error = false;
    std::string syntax_message;  // what was wrong, for the player's log
    bool has_renderer = false;
    // 0 is software, 1 opengl, 2 vulkan.
    int32_t renderer = 1;
    bool has_supersampling = false;
    int32_t supersampling = 1;
    bool has_internal_resolution = false;
    // The default 0 lies outside the 2 to 8640 that a bare integer in the file may have.
    int32_t internal_resolution = 0;
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_antialiasing = false;
    bool antialiasing = true;
    bool has_texture_filtering = false;
    int32_t texture_filtering = 0;
    bool has_fmv_filter = false;
    // 0 is nearest, 1 bilinear, 2 sharp, 3 bicubic.
    int32_t fmv_filter = 0;
    bool has_geometry_correction = false;
    bool geometry_correction = false;
    bool has_perspective_texturing = false;
    bool perspective_texturing = false;
    bool has_crt_filter = false;
    // 0 is raw, 1 crt, 2 composite, 3 trinitron.
    int32_t crt_filter = 0;
    bool has_scanlines = false;
    bool scanlines = false;
    bool has_scanline_strength = false;
    double scanline_strength = 0.5;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    // 0, 1 or 2 after loading; a number outside that range is stored as 0.
    int32_t fullscreen = 0;
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_vsync = false;
    // 1 is on, 0 off, -1 adaptive, so it must not be tested as a boolean.
    int32_t vsync = 1;
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    // Either 0 or at least 90 after loading.
    int32_t frame_interpolation_fps = 0;
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    bool has_aspect_ratio = false;
    // Meaningful only together with the height; has_aspect_ratio covers both.
    int32_t aspect_ratio_w = 4;
    int32_t aspect_ratio_h = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind = false;
    bool rewind = false;
    bool has_rewind_depth = false;
    // One of 50, 100, 150 or 200 after loading.
    int32_t rewind_depth = 50;
    bool has_rewind_interval = false;
    // One of 1, 4, 8, 12 or 15 after loading.
    int32_t rewind_interval = 15;
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    int32_t fast_forward_pad = 1528;
    bool has_fast_forward_toggle_pad = false;
    int32_t fast_forward_toggle_pad = 0;
    bool has_spu_hq = false;
    bool spu_hq = false;
    bool has_frequency = false;
    int32_t frequency = 44100;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    // At least 1 after loading.
    int32_t disc_selected = 1;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    std::array<bool, 5> has_device{};
    std::array<std::string, 5> device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, 5> has_pad_mode{};
    // 1 is analog, which also stands for "hybrid" in the file, and 2 is digital.
    std::array<int32_t, 5> pad_mode{1, 1, 1, 1, 1};
    // Also true for a pad that took its value from the shared deadzone key, so it does not prove
    // that the pad had a key of its own.
    std::array<bool, 5> has_pad_deadzone{};
    std::array<int32_t, 5> pad_deadzone{3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_language = false;
    std::string language = "en";
    bool has_timing_mode = false;
    std::string timing_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;
};

// Key names by pad, index 0 being p1. Their length must match the per-pad arrays above and the
// loops in read_controller, which run over five pads.
extern const char* const kDevKeys[5];
extern const char* const kAnalogKeys[5];
extern const char* const kModeKeys[5];
extern const char* const kDzKeys[5];

// Reports an unusable file through syntax_error in the result, so callers that care must look
// there.
UserSettings load_user_settings(const std::filesystem::path& path);
int pad_mode_from_settings_string(const std::string& text, int fallback);
const char* pad_mode_to_string(int mode);

// Writes the record in the fixed layout; the old file is replaced only once
// the new one is complete. Returns false when it could not be written.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);
std::filesystem::path relative_to_folder(const std::filesystem::path& path,
                                         const std::filesystem::path& folder);
// Sets one boolean key of game.toml's [controller] table, keeping every
// other line. A missing or unreadable game.toml is reported and left alone.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key,
                                      bool value);

}  // namespace BrantovexV4
