// Tolerant reader of settings.toml: a value that cannot be used is skipped
// as if absent; a file that does not parse gives the defaults.
#include "config/user_settings.h"

#include <cstdlib>
#include <initializer_list>
#include <system_error>

#include <toml.hpp>

#include "config/config_values.h"
#include "config/toml_text.h"
#include "config/runtime_config.h"

namespace BrantovexV4 {

// Turns a TOML settings file into a UserSettings record. load_user_settings parses the file
// through parse_toml_file, and read_tables then looks up the known top-level tables and reads
// their keys through a Table wrapper. The typed getters of Table write a value and raise its has_
// flag together, after the type and range have been checked, so a refused key leaves the default
// in place with a false flag. Order matters in read_controller, where later keys override or fill
// in what earlier ones left. The key arrays here are indexed by pad, with p1 at index 0.
const char* const kDevKeys[5] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
const char* const kAnalogKeys[5] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog",
                                    "p5_analog"};
const char* const kModeKeys[5] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char* const kDzKeys[5] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                "p5_deadzone"};

namespace {

// Largest code the pad hotkeys accept, inclusive. A larger or negative number is refused by
// ranged, so the default binding stays.
constexpr int64_t kMaxPadCode = 2098151;

// A borrowed view of one TOML table. It holds a reference, so the parsed root must outlive it, and
// as_table() throws on a value of another type, so callers wrap only values that already passed
// is_table().
class Table {
public:
    explicit Table(const toml::value& t) : t_(t) {}

    // Returns a pointer into the parsed tree, or null when the key is absent. The pointer lasts as
    // long as the root does.
    const toml::value* get(const char* key) const {
        const auto& tab = t_.as_table();
        auto it = tab.find(key);
        return it == tab.end() ? nullptr : &it->second;
    }
    // On a missing key or another type neither has nor out is touched. The final statement raises
    // the flag and returns true in one step; the other getters with a has parameter do the same.
    bool boolean(const char* key, bool& has, bool& out) const {
        const toml::value* v = get(key);
        if (!v || !v->is_boolean()) return false;
        out = v->as_boolean();
        return has = true;
    }
    // Goes by the TOML type, not the value, so a float such as 60.0 counts as absent.
    const toml::value* integer(const char* key) const {
        const toml::value* v = get(key);
        return v && v->is_integer() ? v : nullptr;
    }
    // Both bounds are inclusive and are compared in 64 bits before the value is narrowed, so
    // 4294967297 is refused for a range of 1 to 32 instead of wrapping to 1.
    bool ranged(const char* key, int64_t lo, int64_t hi, bool& has, int32_t& out) const {
        const toml::value* v = integer(key);
        if (!v || v->as_integer() < lo || v->as_integer() > hi) return false;
        out = int32_t(v->as_integer());
        return has = true;
    }
    // An empty string is treated like a missing key, so writing one does not clear a default.
    const std::string* text(const char* key) const {
        const toml::value* v = get(key);
        if (!v || !v->is_string() || v->as_string().str.empty()) return nullptr;
        return &v->as_string().str;
    }
    bool nonempty(const char* key, bool& has, std::string& out) const {
        const std::string* s = text(key);
        if (!s) return false;
        out = *s;
        return has = true;
    }
    // Stores the path as written; whether anything exists there is not checked.
    bool path(const char* key, bool& has, std::filesystem::path& out) const {
        const std::string* s = text(key);
        if (!s) return false;
        out = *s;
        return has = true;
    }
    // The match is exact and case-sensitive, so "OpenGL" does not select "opengl". Several names
    // may share a number, as the vsync list does.
    bool choice(const char* key, std::initializer_list<std::pair<const char*, int32_t>> names,
                bool& has, int32_t& out) const {
        const toml::value* v = get(key);
        if (!v || !v->is_string()) return false;
        for (const auto& [name, value] : names) {
            if (v->as_string().str == name) {
                out = value;
                return has = true;
            }
        }
        return false;
    }

private:
    const toml::value& t_;
};

// Keeps the low 32 bits by way of unsigned types, so 4294967297 becomes 1. Callers apply their own
// limits to the wrapped result, not to the number in the file.
int32_t low32(const toml::value& v) { return int32_t(uint32_t(uint64_t(v.as_integer()))); }

// Picks the nearest candidate. The strict comparison gives a tie to the earlier one: 75 among 50,
// 100, 150 and 200 is 25 away from both 50 and 100, and yields 50. The list must not be empty,
// because its first element is read at once. Distances are taken in 64 bits so that extreme values
// cannot overflow.
int32_t snap(int32_t value, std::initializer_list<int32_t> candidates) {
    int32_t best = *candidates.begin();
    int64_t best_distance = INT64_MAX;
    for (int32_t c : candidates) {
        const int64_t d = std::llabs(int64_t(value) - c);
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

void read_video(const Table& t, UserSettings& s) {
    t.choice("renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, s.has_renderer,
             s.renderer);
    t.ranged("supersampling", 1, 32, s.has_supersampling, s.supersampling);
    // The key has two forms: a string that psx_ir_parse turns into a number, or a bare integer
    // from 2 to 8640. The local variable keeps a failed parse from reaching the record.
    if (const toml::value* v = t.get("internal_resolution")) {
        int32_t lines = 0;
        if (v->is_string() && psx_ir_parse(v->as_string().str.c_str(), &lines)) {
            s.internal_resolution = lines;
            s.has_internal_resolution = true;
        } else if (v->is_integer() && v->as_integer() >= 2 && v->as_integer() <= 8640) {
            s.internal_resolution = int32_t(v->as_integer());
            s.has_internal_resolution = true;
        }
    }
    t.ranged("window_width", 640, 7680, s.has_window_width, s.window_width);
    t.boolean("antialiasing", s.has_antialiasing, s.antialiasing);
    t.choice("texture_filtering", {{"nearest", 0}, {"bilinear", 1}}, s.has_texture_filtering,
             s.texture_filtering);
    t.choice("fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
             s.has_fmv_filter, s.fmv_filter);
    t.boolean("geometry_correction", s.has_geometry_correction, s.geometry_correction);
    t.boolean("perspective_texturing", s.has_perspective_texturing, s.perspective_texturing);
    t.choice("crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
             s.has_crt_filter, s.crt_filter);
    t.boolean("scanlines", s.has_scanlines, s.scanlines);
    // Needs a TOML float, which is clamped instead of refused: 1.7 is stored as 1.0. An integer 1
    // is skipped and 0.5 stays.
    if (const toml::value* v = t.get("scanline_strength"); v && v->is_floating()) {
        const double d = v->as_floating();
        s.scanline_strength = d < 0.0 ? 0.0 : d > 1.0 ? 1.0 : d;
        s.has_scanline_strength = true;
    }
    t.boolean("auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    t.boolean("turbo_loads", s.has_turbo_loads, s.turbo_loads);
    t.boolean("fast_boot", s.has_fast_boot, s.fast_boot);
    t.boolean("bios_hle", s.has_bios_hle, s.bios_hle);
    // Accepts a mode number or a boolean, with true stored as 1 and false as 0.
    if (const toml::value* v = t.get("fullscreen")) {
        if (v->is_integer()) {
            const uint32_t f = uint32_t(low32(*v));
            // The unsigned type lets one comparison catch both ends: -1 becomes 4294967295, which
            // is above 2, and is stored as 0 like 3 would be.
            s.fullscreen = f > 2 ? 0 : int32_t(f);
            s.has_fullscreen = true;
        } else if (v->is_boolean()) {
            s.fullscreen = v->as_boolean() ? 1 : 0;
            s.has_fullscreen = true;
        }
    }
    t.boolean("low_latency_input", s.has_low_latency_input, s.low_latency_input);
    t.choice("vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}},
             s.has_vsync, s.vsync);
    t.boolean("frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    if (const toml::value* v = t.integer("frame_interpolation_fps")) {
        const int32_t fps = low32(*v);
        // 0 and anything from 90 up are accepted; 60 is ignored and the flag stays false.
        if (fps == 0 || fps >= 90) {
            s.frame_interpolation_fps = fps;
            s.has_frame_interpolation_fps = true;
        }
    }
    // Width and height share one flag, which is raised only when the parser reports success.
    if (const std::string* ar = t.text("aspect_ratio"))
        if (parse_aspect_ratio(*ar, &s.aspect_ratio_w, &s.aspect_ratio_h))
            s.has_aspect_ratio = true;
    t.boolean("adaptive_view", s.has_adaptive_view, s.adaptive_view);
    t.boolean("rewind", s.has_rewind, s.rewind);
    if (const toml::value* v = t.integer("rewind_depth")) {
        // Any integer is accepted and moved to the nearest allowed depth, so 120 becomes 100.
        s.rewind_depth = snap(low32(*v), {50, 100, 150, 200});
        s.has_rewind_depth = true;
    }
    if (const toml::value* v = t.integer("rewind_interval")) {
        // An interval of 10 lies 2 away from both 8 and 12, and the earlier entry, 8, wins.
        s.rewind_interval = snap(low32(*v), {1, 4, 8, 12, 15});
        s.has_rewind_interval = true;
    }
}

void read_audio(const Table& t, UserSettings& s) {
    if (const toml::value* v = t.integer("frequency")) {
        const int32_t f = low32(*v);
        // Only these exact rates count. Unlike the rewind values, 44000 is ignored and not moved
        // to 44100.
        if (f == 32000 || f == 32040 || f == 44100 || f == 48000) {
            s.frequency = f;
            s.has_frequency = true;
        }
    }
    t.boolean("spu_hq", s.has_spu_hq, s.spu_hq);
}

void read_controller(const Table& t, UserSettings& s) {
    for (int p = 0; p < 5; p++) {
        t.nonempty(kDevKeys[p], s.has_device[p], s.device[p]);
        // The analog key has no has_ field of its own, so its flag goes to a throwaway local and
        // the result is stored as a pad mode.
        bool analog = false, has_analog = false;
        if (t.boolean(kAnalogKeys[p], has_analog, analog)) {
            s.pad_mode[p] = analog ? 1 : 2;
            s.has_pad_mode[p] = true;
        }
        // Runs after the analog key so that a mode string wins over it. An unknown string still
        // counts, as mode 1: p1_analog = false with p1_mode = "abc" ends as 1.
        if (const toml::value* v = t.get(kModeKeys[p]); v && v->is_string()) {
            s.pad_mode[p] = pad_mode_from_settings_string(v->as_string().str, 1);
            s.has_pad_mode[p] = true;
        }
        t.ranged(kDzKeys[p], 0, 32767, s.has_pad_deadzone[p], s.pad_deadzone[p]);
    }
    t.boolean("multitap", s.has_multitap, s.multitap);
    t.boolean("multitap_analog", s.has_multitap_analog, s.multitap_analog);
    // The shared value fills only pads without a usable value of their own, so it must come after
    // the loop above. With deadzone = 5000 and p2_deadzone = 1000 the pads end as 5000, 1000,
    // 5000, 5000, 5000, all with their flags raised.
    if (t.ranged("deadzone", 0, 32767, s.has_deadzone, s.deadzone)) {
        for (int p = 0; p < 5; p++) {
            if (s.has_pad_deadzone[p]) continue;
            s.pad_deadzone[p] = s.deadzone;
            s.has_pad_deadzone[p] = true;
        }
    }
}

// The root must be a table, which load_user_settings has checked. A section that is missing or is
// not a table is skipped whole.
void read_tables(const toml::value& root, UserSettings& s) {
    auto table = [&](const char* name) -> const toml::value* {
        const auto& tab = root.as_table();
        auto it = tab.find(name);
        return it != tab.end() && it->second.is_table() ? &it->second : nullptr;
    };
    if (auto* v = table("video")) read_video(Table(*v), s);
    if (auto* v = table("audio")) read_audio(Table(*v), s);
    if (auto* v = table("hotkeys")) {
        Table t(*v);
        t.ranged("rewind_pad", 0, kMaxPadCode, s.has_rewind_pad, s.rewind_pad);
        t.ranged("save_state_menu_pad", 0, kMaxPadCode, s.has_save_state_menu_pad,
                 s.save_state_menu_pad);
        t.ranged("fast_forward_pad", 0, kMaxPadCode, s.has_fast_forward_pad, s.fast_forward_pad);
        t.ranged("fast_forward_toggle_pad", 0, kMaxPadCode, s.has_fast_forward_toggle_pad,
                 s.fast_forward_toggle_pad);
    }
    if (auto* v = table("launcher"))
        Table(*v).boolean("skip_launcher", s.has_skip_launcher, s.skip_launcher);
    if (auto* v = table("netplay")) {
        Table t(*v);
        t.nonempty("player_name", s.has_player_name, s.player_name);
        t.nonempty("lobby_url", s.has_lobby_url, s.lobby_url);
    }
    if (auto* v = table("bios")) Table(*v).path("path", s.has_bios_path, s.bios_path);
    if (auto* v = table("disc")) {
        Table t(*v);
        t.path("path", s.has_disc_path, s.disc_path);
        if (const toml::value* sel = t.integer("selected")) {
            const int32_t n = low32(*sel);
            // Raised to 1 instead of refused, so 0 or -3 selects 1 and still sets the flag.
            s.disc_selected = n < 1 ? 1 : n;
            s.has_disc_selected = true;
        }
    }
    if (auto* v = table("memcard")) {
        Table t(*v);
        t.path("dir", s.has_memcard_dir, s.memcard_dir);
        t.path("card1", s.has_card1, s.card1);
        t.path("card2", s.has_card2, s.card2);
        t.boolean("enable1", s.has_enable1, s.enable1);
        t.boolean("enable2", s.has_enable2, s.enable2);
    }
    if (auto* v = table("localization")) Table(*v).nonempty("language", s.has_language, s.language);
    if (auto* v = table("rivetto_timing")) {
        Table t(*v);
        if (const toml::value* m = t.get("mode"); m && m->is_string()) {
            // The lowered text is both compared and stored, so timing_mode holds one of the listed
            // spellings. An unknown name leaves the default.
            const std::string mode = ascii_lower(m->as_string().str);
            for (const char* known : {"stock", "off", "medium", "permissive", "easy", "custom"}) {
                if (mode == known) {
                    s.timing_mode = mode;
                    s.has_timing_mode = true;
                }
            }
        }
        t.ranged("extra_early", 0, 60, s.has_extra_early, s.extra_early);
        t.ranged("extra_late", 0, 60, s.has_extra_late, s.extra_late);
    }
    if (auto* v = table("controller")) read_controller(Table(*v), s);
}

}  // namespace

// "analog" and "hybrid" both give 1, so the distinction between them is lost here. Unrecognised
// text, including an empty string, gives the caller's fallback.
int pad_mode_from_settings_string(const std::string& text, int fallback) {
    const std::string lower = ascii_lower(text);
    if (lower == "analog" || lower == "hybrid") return 1;
    if (lower == "digital") return 2;
    return fallback;
}

// Any mode other than 2 becomes "analog", so a setting read as "hybrid" comes back as "analog".
const char* pad_mode_to_string(int mode) { return mode == 2 ? "digital" : "analog"; }

// An empty path or a missing file gives plain defaults with syntax_error false. A file that exists
// but cannot be used gives defaults with syntax_error true and the reason in syntax_message.
UserSettings load_user_settings(const std::filesystem::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    // The error_code overload does not throw for a failed lookup, which is handled here like a
    // missing file.
    if (!std::filesystem::exists(path, ec) || ec) return s;
    toml::value root;
    try {
        // A folder opens as an empty stream here; it is a file that cannot be read.
        if (std::filesystem::is_directory(path, ec)) throw std::runtime_error("folder");
        root = parse_toml_file(path);
        // read_tables calls as_table() on the root without a check of its own, so another type has
        // to be stopped here.
        if (!root.is_table()) throw std::runtime_error("not a table");
    } catch (const std::exception& e) {
        UserSettings fresh;
        fresh.syntax_error = true;
        fresh.syntax_message = e.what();
        return fresh;
    }
    read_tables(root, s);
    return s;
}

}  // namespace BrantovexV4
