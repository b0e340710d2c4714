/*
 * Builds a RuntimeConfig from a parsed TOML root. parse_runtime_block starts from the record's
 * defaults and passes it to one reader per table; a reader overwrites a field when its key is
 * present, and for many fields also sets a has_ flag that tells a written value from a default. A
 * value that fails its check throws, so the caller gets a whole record or none. Some fields can be
 * set by more than one key, which makes the order of tables and keys part of the result. The text
 * parsers after the readers have external linkage, so other code can share their rules.
 */
#include "config/runtime_config.h"

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_values.h"
#include "platform/host_paths.h"

namespace BrantovexV4 {

// Names are lower case because psx_ir_parse lowers its input before comparing. The values 1
// (native) and -1 (display) lie below the smallest line count a number may give, 2, so they can't
// be mistaken for a typed number.
const PsxIrPreset k_psx_ir_presets[8] = {
    {"native", "Native", 1},  {"720p", "720p", 720},
    {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},       {"5k", "5K", 2880},
    {"8k", "8K", 4320},       {"display", "Match display", -1},
};

namespace {

int64_t int_key(const toml::value& t, const char* key) { return toml::find<int64_t>(t, key); }
bool bool_key(const toml::value& t, const char* key) { return toml::find<bool>(t, key); }
std::string str_key(const toml::value& t, const char* key) {
    return toml::find<std::string>(t, key);
}

// An absent key leaves the callback unrun, which is how the defaults in RuntimeConfig survive.
// Callbacks capture by reference and run before this returns.
template <typename F>
void if_key(const toml::value& t, const char* key, F&& f) {
    if (t.contains(key)) f();
}

// Sets no has_ flag, so for these keys a written false can't be told from a default false
// afterwards.
void read_bool(const toml::value& t, const char* key, bool& out) {
    if_key(t, key, [&] { out = bool_key(t, key); });
}

// An integer key checked against lo..hi; `message` gets the value as "{}".
int64_t ranged(const toml::value& t, const char* key, int64_t lo, int64_t hi, const char* message) {
    const int64_t v = int_key(t, key);
    // Both bounds are inclusive, and the test is made on the 64-bit value. Callers may narrow the
    // result because of that: a debug_port of 65536 throws here instead of wrapping to 0 in
    // uint16_t.
    if (v < lo || v > hi) throw config_error(fmt::format(fmt::runtime(message), v));
    return v;
}

// Checks one route completely and appends it as the last step, so `routes` never holds a half-read
// entry. `context` is the prefix that tells the user which table an error is about.
void read_route(const toml::value& entry, const std::string& context,
                std::vector<RuntimeConfig::WarmCdRoute>& routes) {
    if (!entry.contains("arm_lba") || !entry.contains("lbas"))
        throw config_error(context + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = int_key(entry, "arm_lba");
    if (arm < 0 || arm > 2147483647)
        throw config_error(fmt::format("{} arm_lba out of range: {}", context, arm));
    route.arm_lba = int32_t(arm);
    const auto& lbas = toml::find<toml::array>(entry, "lbas");
    // The lower limit matters to the code below too: the duplicate test calls lbas.front(), which
    // needs at least one entry.
    if (lbas.empty() || lbas.size() > 64)
        throw config_error(context + " lbas must contain 1..64 entries");
    for (const auto& v : lbas) {
        const int64_t lba = toml::get<int64_t>(v);
        if (lba < 0 || lba > 2147483647)
            throw config_error(fmt::format("{} LBA out of range: {}", context, lba));
        route.lbas.push_back(int32_t(lba));
    }
    // Optional per route; without the key the route keeps the default from WarmCdRoute, not the
    // [runtime] value of the same name.
    if (entry.contains("instant_max_per_frame")) {
        const int64_t n = int_key(entry, "instant_max_per_frame");
        if (n < 1 || n > 4096)
            throw config_error(
                fmt::format("{} instant_max_per_frame out of range (1..4096): {}", context, n));
        route.instant_max_per_frame = int32_t(n);
    }
    // A route is identified by its arm LBA and its first LBA. With arm 100 and lbas [200, 300]
    // present, arm 100 with [200, 400] is refused, while arm 100 with [300, 200] is accepted.
    for (const auto& r : routes)
        if (r.arm_lba == route.arm_lba && r.lbas.front() == route.lbas.front())
            throw config_error(fmt::format("{} duplicates route arm {} / first LBA {}", context,
                                           route.arm_lba, route.lbas.front()));
    routes.push_back(std::move(route));
}

// A check on the text alone; the file system isn't consulted. Both slash kinds count as separators
// on each platform, so a config gets the same answer wherever it is read.
void check_project_relative(const std::string& text) {
    const std::string name = "runtime.overlay_capture_persist_dir";
    if (text.find('\0') != std::string::npos)
        throw config_error(name + " must not contain a NUL byte");
    // Empty text is accepted, and must leave here because the tests below read text[0].
    if (text.empty()) return;
    // Two characters are enough to match, so a drive-relative form such as "C:cache" is refused
    // along with "C:\cache".
    const bool drive = text.size() >= 2 &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
                       text[1] == ':';
    if (text[0] == '/' || text[0] == '\\' || drive)
        throw config_error(name + " must be project-relative");
    size_t start = 0;
    // Walks the components between separators. For "a/../b" it sees "a", then "..", and throws. At
    // the last component end equals text.size(), so start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        // The whole component must be "..", so names that merely contain dots, such as "a..b" or
        // "...", pass.
        if (text.compare(start, end - start, "..") == 0 && end - start == 2)
            throw config_error(name + " must stay inside the project");
        start = end + 1;
    }
}

// "default" is read after "language" and wins when both are present. A "language" key in [runtime]
// is read later still and replaces either.
void read_localization(const toml::value& t, RuntimeConfig& rc) {
    if_key(t, "language", [&] { rc.language = str_key(t, "language"); });
    if_key(t, "default", [&] { rc.language = str_key(t, "default"); });
    // A "languages" value that isn't an array is ignored without an error, and the language chosen
    // above stays.
    if (!t.contains("languages") || !at(t, "languages").is_array()) return;
    for (const auto& entry : at(t, "languages").as_array()) {
        (void)entry.as_table();
        // An entry with a missing or empty code is skipped, not rejected. One without a label
        // shows its code instead. Duplicate codes are kept as separate entries.
        if (!entry.contains("code")) continue;
        std::string code = str_key(entry, "code");
        if (code.empty()) continue;
        std::string label = entry.contains("label") ? str_key(entry, "label") : code;
        rc.languages.push_back({std::move(code), std::move(label)});
    }
}

// `root` is the project directory and is used for memcard_dir alone; the other paths and commands
// are stored as written.
void read_runtime(const toml::value& t, RuntimeConfig& rc, const std::filesystem::path& root) {
    if_key(t, "language", [&] { rc.language = str_key(t, "language"); });
    if_key(t, "debug_port", [&] {
        rc.debug_port = uint16_t(
            ranged(t, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}"));
        rc.has_debug_port = true;
    });
    if_key(t, "window_title", [&] {
        rc.window_title = str_key(t, "window_title");
        rc.has_window_title = true;
    });
    if_key(t, "controller", [&] {
        // Lowered before the comparison, so "DualShock" is accepted and stored as "dualshock".
        rc.controller = ascii_lower(str_key(t, "controller"));
        if (rc.controller != "digital" && rc.controller != "dualshock")
            throw config_error(fmt::format(
                "[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller));
        rc.has_controller = true;
    });
    if_key(t, "memcard_dir", [&] {
        rc.memcard_dir = host_resolve(root, str_key(t, "memcard_dir"));
        rc.has_memcard_dir = true;
    });
    if_key(t, "disc_speed", [&] {
        rc.disc_speed = str_key(t, "disc_speed");
        rc.has_disc_speed = true;
    });
    if_key(t, "instant_max_per_frame", [&] {
        rc.instant_max_per_frame =
            int32_t(ranged(t, "instant_max_per_frame", 1, 4096,
                           "[runtime] instant_max_per_frame out of range (1..4096): {}"));
        rc.has_instant_max_per_frame = true;
    });
    // The deprecated single table feeds the same list and is read first. An array entry that
    // repeats its route therefore fails the duplicate test, and the error names the array entry.
    if_key(t, "warm_cd_route", [&] {
        std::fprintf(stderr,
                     "brantovex: warning: [runtime.warm_cd_route] is deprecated; use "
                     "[[runtime.warm_cd_routes]]\n");
        const auto& route = at(t, "warm_cd_route");
        (void)route.as_table();
        read_route(route, "[runtime.warm_cd_route]", rc.warm_cd_routes);
    });
    if_key(t, "warm_cd_routes", [&] {
        const auto& v = at(t, "warm_cd_routes");
        // The limit covers this array alone: a deprecated single route plus 16 entries here gives
        // 17 routes. An array that is present but empty is an error, unlike an absent key.
        if (!v.is_array() || v.as_array().empty() || v.as_array().size() > 16)
            throw config_error("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        size_t n = 0;
        for (const auto& entry : v.as_array()) {
            if (!entry.is_table())
                throw config_error("[[runtime.warm_cd_routes]] entries must be tables");
            // The entry number in messages counts from 0, so the second route is reported as
            // "entry 1".
            read_route(entry, fmt::format("[[runtime.warm_cd_routes]] entry {}", n++),
                       rc.warm_cd_routes);
        }
    });
    read_bool(t, "fast_boot", rc.fast_boot);
    read_bool(t, "openbios", rc.openbios);
    read_bool(t, "bios_hle", rc.bios_hle);
    read_bool(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    read_bool(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
    read_bool(t, "hle_scheduler", rc.hle_scheduler);
    read_bool(t, "overlay_cache", rc.overlay_cache);
    read_bool(t, "overlay_capture_history", rc.overlay_capture_history);
    if_key(t, "overlay_capture_persist_dir", [&] {
        rc.overlay_capture_persist_dir = str_key(t, "overlay_capture_persist_dir");
        // The field is already assigned at this point, but a throw leaves parse_runtime_block
        // without returning rc, so a refused path doesn't reach the caller.
        check_project_relative(rc.overlay_capture_persist_dir);
    });
    if_key(t, "turbo_loads", [&] {
        rc.turbo_loads = bool_key(t, "turbo_loads");
        rc.has_turbo_loads = true;
    });
    if_key(t, "offer_turbo_loads", [&] {
        rc.offer_turbo_loads = bool_key(t, "offer_turbo_loads");
        rc.has_offer_turbo_loads = true;
    });
    read_bool(t, "turbo_audio_sink", rc.turbo_audio_sink);
    read_bool(t, "idle_skip", rc.idle_skip);
    if_key(t, "overlay_autocompile_cmd", [&] {
        rc.overlay_autocompile_cmd = str_key(t, "overlay_autocompile_cmd");
        // An empty command counts as not set, so the flag follows the text and not the presence of
        // the key. The tcc command below works the same way.
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    });
    if_key(t, "overlay_autocompile_cmd_tcc", [&] {
        rc.overlay_autocompile_cmd_tcc = str_key(t, "overlay_autocompile_cmd_tcc");
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    });
    if_key(t, "overlay_backend", [&] { rc.overlay_backend = str_key(t, "overlay_backend"); });
    // Takes a hex string or a TOML integer. The range is tested on the physical address, but the
    // value is stored with the prefix it was written with, so users of the field must mask it
    // themselves when they need a physical address.
    if_key(t, "overlay_region_floor", [&] {
        const auto& v = at(t, "overlay_region_floor");
        const char* msg =
            "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, "
            "KSEG0/KSEG1 prefix allowed): ";
        uint32_t floor;
        if (v.is_string()) {
            floor = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
        } else {
            const int64_t n = toml::get<int64_t>(v);
            // Must come before the cast, which would otherwise wrap a negative or larger number
            // into a plausible address.
            if (n < 0 || n > 0xFFFFFFFFll) throw config_error(fmt::format("{}{}", msg, n));
            floor = uint32_t(n);
        }
        // Clears the top three bits, which hold the segment. 0x80010000 becomes 0x10000 and is
        // just accepted; 0x80800000 becomes 0x800000, one past the upper limit, and is refused.
        const uint32_t phys = floor & 0x1FFFFFFFu;
        if (phys < 0x10000 || phys > 0x7FFFFF)
            throw config_error(fmt::format("{}0x{:08X}", msg, floor));
        rc.overlay_region_floor = floor;
        rc.has_overlay_region_floor = true;
    });
    read_hex_array(t, "overlay_native_block", "runtime.overlay_native_block",
                   rc.overlay_native_block);
}

void read_timing(const toml::value& t, RuntimeConfig& rc) {
    // Set by the presence of the table itself, even an empty one. The mode text is lowered but not
    // checked against a list here.
    rc.has_rivetto_timing = true;
    if_key(t, "mode", [&] { rc.timing_mode = ascii_lower(str_key(t, "mode")); });
    for (const char* key : {"extra_early", "extra_late"}) {
        if (!t.contains(key)) continue;
        const int64_t v = int_key(t, key);
        if (v < 0 || v > 60)
            throw config_error(fmt::format("[rivetto_timing] {} out of range (0..60): {}", key, v));
        (std::strcmp(key, "extra_early") == 0 ? rc.extra_early : rc.extra_late) = int32_t(v);
    }
}

// Returns the position of `text` in `names`, so the order of each list at the call sites defines
// the stored numbers: reordering or inserting a name changes what a config means. For the
// renderer, "software" is 0, "opengl" 1 and "vulkan" 2. The match is case-sensitive.
int32_t choice(const std::string& text, std::initializer_list<const char*> names,
               const char* message) {
    int32_t i = 0;
    for (const char* n : names) {
        if (text == n) return i;
        i++;
    }
    throw config_error(fmt::format(fmt::runtime(message), text));
}

void read_video(const toml::value& t, RuntimeConfig& rc) {
    if_key(t, "supersampling", [&] {
        rc.supersampling = int32_t(
            ranged(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}"));
    });
    if_key(t, "depth24_trailing_margin", [&] {
        rc.depth24_trailing_margin =
            int32_t(ranged(t, "depth24_trailing_margin", 0, 64,
                           "[video] depth24_trailing_margin out of range (0..64): {}"));
    });
    if_key(t, "internal_resolution", [&] {
        const auto& v = at(t, "internal_resolution");
        const char* msg =
            "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
            "display, or a number of lines";
        int32_t lines = 0;
        // A string may be a preset name or digits, so "1080p", "1080" and the integer 1080 all
        // store 1080. The integer branch repeats the 2..8640 limits of psx_ir_parse; change them
        // together.
        if (v.is_string()) {
            if (!psx_ir_parse(v.as_string().str.c_str(), &lines)) throw config_error(msg);
        } else if (v.is_integer()) {
            const int64_t n = v.as_integer();
            if (n < 2 || n > 8640) throw config_error(msg);
            lines = int32_t(n);
        } else {
            throw config_error(msg);
        }
        rc.internal_resolution = lines;
    });
    if_key(t, "resolution_reference_lines", [&] {
        rc.resolution_reference_lines =
            int32_t(ranged(t, "resolution_reference_lines", 120, 1024,
                           "[video] resolution_reference_lines out of range (120..1024): {}"));
    });
    if_key(t, "window_width", [&] {
        rc.window_width = int32_t(ranged(t, "window_width", 640, 7680,
                                         "[video] window_width out of range (640..7680): {}"));
    });
    read_bool(t, "antialiasing", rc.antialiasing);
    if_key(t, "texture_filtering", [&] {
        rc.texture_filtering =
            choice(str_key(t, "texture_filtering"), {"nearest", "bilinear"},
                   "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}");
    });
    if_key(t, "fmv_filter", [&] {
        rc.fmv_filter = choice(
            str_key(t, "fmv_filter"), {"nearest", "bilinear", "sharp", "bicubic"},
            "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    });
    if_key(t, "renderer", [&] {
        rc.renderer = choice(str_key(t, "renderer"), {"software", "opengl", "vulkan"},
                             "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
        // Records that the config chose a renderer, since naming the default one would otherwise
        // look like no choice.
        rc.renderer_named = true;
    });
    read_bool(t, "offer_vulkan", rc.offer_vulkan);
    read_bool(t, "geometry_correction", rc.geometry_correction);
    read_bool(t, "perspective_texturing", rc.perspective_texturing);
    read_bool(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    if_key(t, "pgxp_tolerance",
           [&] { rc.pgxp_tolerance = toml::find<double>(t, "pgxp_tolerance"); });
    read_bool(t, "pgxp_position_fallback", rc.pgxp_position_fallback);
    read_bool(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    read_bool(t, "pgxp_mod_only", rc.pgxp_mod_only);
    if_key(t, "crt_filter", [&] {
        rc.crt_filter =
            choice(str_key(t, "crt_filter"), {"raw", "crt", "composite", "trinitron"},
                   "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    });
    read_bool(t, "scanlines", rc.scanlines);
    if_key(t, "scanline_strength", [&] {
        double s = toml::find<double>(t, "scanline_strength");
        // Out-of-range strengths are clamped, not rejected as most numbers here are: 1.5 is stored
        // as 1.0 and -0.2 as 0.0.
        rc.scanline_strength = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
    });
    read_bool(t, "auto_skip_fmv", rc.auto_skip_fmv);
    read_bool(t, "offer_skip_fmv", rc.offer_skip_fmv);
    if_key(t, "fmv_skip_total_table",
           [&] { rc.fmv_skip_total_table = uint32_t(int_key(t, "fmv_skip_total_table")); });
    if_key(t, "fmv_skip_movie_id",
           [&] { rc.fmv_skip_movie_id = uint32_t(int_key(t, "fmv_skip_movie_id")); });
    if_key(t, "fmv_skip_end_total",
           [&] { rc.fmv_skip_end_total = uint32_t(int_key(t, "fmv_skip_end_total")); });
    read_bool(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if_key(t, "fmv_skip_no_xa_hold", [&] {
        const uint32_t v = uint32_t(int_key(t, "fmv_skip_no_xa_hold"));
        if (v < 4 || v > 3600)
            throw config_error("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = v;
    });
    read_bool(t, "low_latency_input", rc.low_latency_input);
    read_bool(t, "texture_window_batching", rc.texture_window_batching);
    // Stored as 1 on, 0 off and -1 adaptive. The launcher's settings record numbers the same
    // choices 1, 2 and 3, so a value can't be copied between them unconverted.
    if_key(t, "vsync", [&] {
        const std::string v = str_key(t, "vsync");
        if (v == "on" || v == "vsync")
            rc.vsync = 1;
        else if (v == "off" || v == "immediate")
            rc.vsync = 0;
        else if (v == "adaptive")
            rc.vsync = -1;
        else
            throw config_error(fmt::format(
                "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}", v));
    });
    read_bool(t, "frame_interpolation", rc.frame_interpolation);
    if_key(t, "frame_interpolation_fps", [&] {
        const int32_t v = int32_t(int_key(t, "frame_interpolation_fps"));
        // 0 is let through as the special value for the display's rate. Anything else below 90
        // throws, negative numbers included, and there is no upper limit.
        if (v != 0 && v < 90)
            throw config_error("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = v;
    });
    read_bool(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    if_key(t, "aspect_ratio", [&] {
        const std::string v = str_key(t, "aspect_ratio");
        if (!parse_aspect_ratio(v, &rc.aspect_ratio_w, &rc.aspect_ratio_h))
            throw config_error(fmt::format(
                "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than "
                "32:9 (e.g. \"4:3\", \"16:9\"): {}",
                v));
    });
}

void read_audio(const toml::value& t, RuntimeConfig& rc) {
    if_key(t, "buffer_ms", [&] {
        rc.buffer_ms = uint32_t(
            ranged(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}"));
    });
    read_bool(t, "spu_hq", rc.spu_hq);
}

// Pad modes are 1 for analog and 2 for digital. The keys are read from weakest to strongest:
// default_analog, the per-player booleans, default_mode, then p1_mode and p2_mode. A default_mode
// thus overrides p1_analog: with p1_analog = false and default_mode = "analog", player 1 ends at
// 1. Moving a block changes which key wins.
void read_controller(const toml::value& t, RuntimeConfig& rc) {
    if_key(t, "default_analog", [&] {
        rc.p1_mode = rc.p2_mode = bool_key(t, "default_analog") ? 1 : 2;
        rc.has_pad_modes = true;
    });
    if_key(t, "p1_analog", [&] {
        rc.p1_mode = bool_key(t, "p1_analog") ? 1 : 2;
        rc.has_pad_modes = true;
    });
    if_key(t, "p2_analog", [&] {
        rc.p2_mode = bool_key(t, "p2_analog") ? 1 : 2;
        rc.has_pad_modes = true;
    });
    if_key(t, "default_mode", [&] {
        // The fallback of 1 means that unrecognised text selects analog without an error.
        rc.p1_mode = rc.p2_mode = pad_mode_from_string(str_key(t, "default_mode"), 1);
        rc.has_pad_modes = true;
    });
    if_key(t, "p1_mode", [&] {
        rc.p1_mode = pad_mode_from_string(str_key(t, "p1_mode"), 1);
        rc.has_pad_modes = true;
    });
    if_key(t, "p2_mode", [&] {
        rc.p2_mode = pad_mode_from_string(str_key(t, "p2_mode"), 1);
        rc.has_pad_modes = true;
    });
    if_key(t, "p1_device", [&] {
        rc.p1_device = str_key(t, "p1_device");
        // An empty device name is treated as no device given, though the key is present.
        rc.has_p1_device = !rc.p1_device.empty();
    });
    if_key(t, "p2_device", [&] {
        rc.p2_device = str_key(t, "p2_device");
        rc.has_p2_device = !rc.p2_device.empty();
    });
    read_bool(t, "lock_mode", rc.lock_mode);
    read_bool(t, "lock_device", rc.lock_device);
    if_key(t, "deadzone", [&] {
        rc.deadzone = int32_t(
            ranged(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}"));
        rc.has_deadzone = true;
    });
    if_key(t, "multitap_port", [&] {
        rc.multitap_port = int32_t(
            ranged(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}"));
        rc.has_multitap_port = true;
    });
    if_key(t, "multitap_analog", [&] {
        rc.multitap_analog = bool_key(t, "multitap_analog");
        rc.has_multitap_analog = true;
    });
    read_bool(t, "legacy_pad_config", rc.legacy_pad_config);
    if_key(t, "anti_deadzone", [&] {
        rc.anti_deadzone =
            int32_t(ranged(t, "anti_deadzone", 0, 32767,
                           "[controller] anti_deadzone out of range (0..32767): {}"));
        rc.has_anti_deadzone = true;
    });
}

}  // namespace

// Accepts a preset name in any letter case or plain decimal digits from 2 to 8640. Null, empty or
// bad text returns false and leaves *out_lines untouched.
bool psx_ir_parse(const char* text, int32_t* out_lines) {
    if (!text || !*text) return false;
    const std::string lower = ascii_lower(text);
    for (const auto& p : k_psx_ir_presets) {
        if (lower == p.name) {
            *out_lines = p.lines;
            return true;
        }
    }
    int32_t value = 0;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Checked after each digit so that value can't overflow on long input: it is at most 8640
        // before the multiplication, hence at most 86409 after it. "86400" passes at 8640 and
        // fails on the last digit.
        if (value > 8640) return false;
    }
    // Refuses "0" and "1"; the value 1 is reached through the name "native".
    if (value < 2) return false;
    *out_lines = value;
    return true;
}

int pad_mode_from_string(const std::string& text, int fallback) {
    const std::string lower = ascii_lower(text);
    // Tested before the fallback is considered, so this word throws where other unknown text would
    // quietly become the fallback.
    if (lower == "hybrid")
        throw config_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
            "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    if (lower == "analog") return 1;
    if (lower == "digital") return 2;
    return fallback;
}

// Splits at the first colon and needs text on both sides. The outputs are written together at the
// very end, so a false return leaves the caller's previous ratio whole.
bool parse_aspect_ratio(const std::string& text, int32_t* out_w, int32_t* out_h) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    auto term = [](const std::string& part, long* out) {
        // strtol sees a C string that ends at the first NUL, so without this test the text after
        // one would be ignored.
        if (part.find('\0') != std::string::npos) return false;
        // strtol reports overflow through errno but doesn't clear it on success, so an old ERANGE
        // would make a good number fail.
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(part.c_str(), &end, 10);
        // The number must fill the whole term. In "16:9:1" the second term is "9:1", strtol stops
        // at the colon, and the text is refused.
        if (end == part.c_str() || *end != '\0' || errno == ERANGE) return false;
        *out = v;
        return true;
    };
    long w = 0, h = 0;
    if (!term(text.substr(0, colon), &w) || !term(text.substr(colon + 1), &h)) return false;
    // Keeps the products below small, at most 99 * 32 = 3168, and rules out zero and negative
    // terms, for which the cross-multiplied comparisons wouldn't hold.
    if (w < 1 || w > 99 || h < 1 || h > 99) return false;
    // Compares ratios by cross-multiplying, without rounding. 5:4 gives 15 < 16 and is too narrow;
    // 4:3 gives 12 < 12 and 32:9 gives 288 < 288, both false, so the two limits themselves are
    // accepted.
    if (w * 3 < h * 4 || h * 32 < w * 9) return false;
    *out_w = int32_t(w);
    *out_h = int32_t(h);
    return true;
}

RuntimeConfig parse_runtime_block(const toml::value& root,
                                  const std::filesystem::path& project_root) {
    RuntimeConfig rc;
    // Must stay ahead of [runtime], whose "language" key is meant to land on top of this one. The
    // remaining tables write separate fields, so their order affects only which error is reported
    // first.
    if (has(root, "localization")) read_localization(at(root, "localization"), rc);
    if (has(root, "runtime")) read_runtime(at(root, "runtime"), rc, project_root);
    if (has(root, "rivetto_timing")) read_timing(at(root, "rivetto_timing"), rc);
    if (has(root, "video")) read_video(at(root, "video"), rc);
    if (has(root, "audio")) read_audio(at(root, "audio"), rc);
    if (has(root, "controller")) read_controller(at(root, "controller"), rc);
    return rc;
}

}  // namespace BrantovexV4
