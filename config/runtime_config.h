// The runtime options of game.toml: language, window, disc speed, BIOS,
// overlays, rhythm timing, video, audio and pads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

namespace BrantovexV4 {

// Holds the options of one game as plain values, each usable without any parsing because the
// scalars carry in-class defaults and the strings and lists start empty. parse_runtime_block
// returns a filled copy by value from the parsed TOML root. Many options pair a has_ flag with
// their value, because a default such as 0 or an empty string can't show by itself whether it was
// set. Modes are stored as small integers and the aspect ratio as two integers, so a new mode
// number must be understood wherever these codes are turned into or out of text.
struct RuntimeConfig {
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    // Ties a list of disc sectors to the sector that arms it. Each route carries its own
    // instant_max_per_frame, starting at 32, separate from the field of the same name in
    // RuntimeConfig, which starts at 0 behind a has_ flag.
    struct WarmCdRoute {
        int32_t arm_lba = 0;
        std::vector<int32_t> lbas;
        int32_t instant_max_per_frame = 32;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    int32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0;
    std::vector<uint32_t> overlay_native_block;
    bool has_rivetto_timing = false;
    std::string timing_mode = "stock";
    int32_t extra_early = 0;
    int32_t extra_late = 0;
    int32_t supersampling = 1;
    int32_t depth24_trailing_margin = 8;
    // Counted in lines, the same unit as PsxIrPreset::lines.
    int32_t internal_resolution = 0;
    int32_t resolution_reference_lines = 240;
    int32_t window_width = 0;
    bool antialiasing = true;
    int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
    int32_t fmv_filter = 0;         // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    int32_t renderer = 1;           // 0 software, 1 OpenGL, 2 Vulkan
    // Needed because renderer already starts at 1: a file that names OpenGL and a file that names
    // nothing would otherwise give the same value.
    bool renderer_named = false;    // [video] renderer is present
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool pgxp_position_fallback = true;
    bool pgxp_preserve_projection = false;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool texture_window_batching = false;
    bool low_latency_input = true;
    int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    uint32_t fmv_skip_total_table = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    uint32_t fmv_skip_no_xa_hold = 4;
    // Kept as two integers so the ratio stays exact; the default pair corresponds to the text
    // "4:3".
    int32_t aspect_ratio_w = 4;
    int32_t aspect_ratio_h = 3;
    uint32_t buffer_ms = 180;
    bool spu_hq = false;
    bool has_pad_modes = false;
    int32_t p1_mode = 1;  // 1 analog, 2 digital
    int32_t p2_mode = 1;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    int32_t deadzone = 0;
    bool has_multitap_port = false;
    int32_t multitap_port = 1;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    int32_t anti_deadzone = 0;
};

// Links a text name to a line count. The settings writer looks entries up by lines and stores
// name, so a changed name also changes what is written to settings.toml. The struct holds bare
// pointers and owns no text, so the strings must outlive the table.
struct PsxIrPreset {
    const char* name;
    const char* label;
    int32_t lines;
};
// The bound is part of the declaration so that other source files can walk the table with a
// range-based for loop. Order matters if two entries share a line count, since the lookup by lines
// takes the first.
extern const PsxIrPreset k_psx_ir_presets[8];

RuntimeConfig parse_runtime_block(const toml::value& root,
                                  const std::filesystem::path& project_root);
bool psx_ir_parse(const char* text, int32_t* out_lines);
int pad_mode_from_string(const std::string& text, int fallback);
bool parse_aspect_ratio(const std::string& text, int32_t* out_w, int32_t* out_h);

}  // namespace BrantovexV4
