// settings.toml in its fixed layout, and the in-place edit of one key of
// game.toml's [controller] table.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "config/runtime_config.h"
#include "config/user_settings.h"
#include "platform/atomic_file.h"

namespace BrantovexV4 {
namespace fs = std::filesystem;

namespace {

// A TOML basic string: quote, backslash and control characters escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // The bytes are read as unsigned so that UTF-8 bytes of 0x80 and above reach the default
    // branch as large values and are copied unchanged. As signed chars they would be negative,
    // pass the test for below 0x20 and be escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

const char* boolean(bool b) { return b ? "true" : "false"; }

// Keeps a whole number a TOML float: 1 prints as "1" and becomes "1.0", while 0.5 and 1e+06
// already contain a dot or an exponent and stay as they are. Infinity and NaN get no suffix,
// because "inf.0" would not be valid TOML. %g keeps six significant digits.
std::string float_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    std::string s = buf;
    if (std::isfinite(v) && s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

// Returns null when no preset has exactly this line count, which the caller uses to fall back to
// writing the number.
const char* ir_preset_name(int32_t lines) {
    for (const auto& p : k_psx_ir_presets)
        if (p.lines == lines) return p.name;
    return nullptr;
}

// Reads a whole file; false when it exists but cannot be read.
bool read_text(const fs::path& path, std::string& out, bool& exists) {
    std::error_code ec;
    exists = fs::exists(path, ec);
    // A missing file is not an error here: the result is true, exists is false and out is
    // untouched. Callers therefore have to test both. Only a failed existence check makes this
    // line return false.
    if (!exists) return !ec;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

std::string trim_left(const std::string& s) {
    size_t i = s.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : s.substr(i);
}

// Carriage returns don't count as blank, so lines must have lost theirs before they get here.
bool is_blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// A [[name]] line counts too, so an array of tables also ends the table before it.
bool is_header(const std::string& s) {
    const std::string t = trim_left(s);
    return !t.empty() && t[0] == '[';
}

// Takes the text between the first '[' and the first ']', so a comment after the header does no
// harm. "[[pads]]" gives "[pads", which can't equal a plain table name, and "[]" gives an empty
// string.
std::string header_name(const std::string& s) {
    const size_t open = s.find('['), close = s.find(']');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) return "";
    return s.substr(open + 1, close - open - 1);
}

}  // namespace

// Shortens an absolute path that lies inside folder and returns every other path as it came. With
// folder /g, /g/cards/a.mcd becomes cards/a.mcd, while /other/a.mcd stays absolute. Settings that
// point inside their own folder thus survive moving that folder.
fs::path relative_to_folder(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty() || !path.is_absolute()) return path;
    std::error_code ec;
    // Both paths are resolved the same way before they are compared, so a symbolic link in one
    // doesn't hide that they share a folder. The weak form accepts a path whose last parts don't
    // exist yet.
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return path;
    const fs::path full = fs::weakly_canonical(path, ec);
    if (ec) return path;
    const fs::path rel = full.lexically_relative(base);
    // An empty result means no relative form exists, as between two Windows drives, and must be
    // ruled out before begin() is dereferenced. Comparing the whole first component keeps a file
    // called "..data" inside the folder from being taken for a step upwards.
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return path;
    return rel;
}

// Rebuilds the file from s alone instead of editing the old one, so hand-written comments and keys
// without a field here are lost on save. An option is written only if its has_ flag is set, which
// leaves the rest to game.toml. The text is completed in memory and handed over in a single write.
bool save_user_settings(const fs::path& path, const UserSettings& s) {
    const fs::path folder = path.parent_path();
    std::error_code ec;
    // A bare file name has an empty parent, for which there is no folder to create.
    if (!folder.empty()) fs::create_directories(folder, ec);
    auto path_text = [&](const fs::path& p) {
        // generic_string gives forward slashes on Windows too, so the stored path needs no escaped
        // backslashes.
        return quoted(relative_to_folder(p, folder).generic_string());
    };

    std::ostringstream o;
    o << "# brantovex user settings - written by the launcher. Safe to hand-edit.\n"
      << "# Overrides the bundled game.toml; the command line overrides this file.\n\n[video]\n";
    if (s.has_renderer)
        o << "renderer          = "
          << quoted(s.renderer == 2   ? "vulkan"
                    : s.renderer == 1 ? "opengl"
                                      : "software")
          << "\n";
    if (s.has_supersampling) o << "supersampling     = " << s.supersampling << "\n";
    if (s.has_internal_resolution) {
        // A preset name is preferred over a number. Without a match, a count from 2 to 8640 is
        // written as an integer, and any other value leaves the key out.
        if (const char* name = ir_preset_name(s.internal_resolution))
            o << "internal_resolution = " << quoted(name) << "\n";
        else if (s.internal_resolution >= 2 && s.internal_resolution <= 8640)
            o << "internal_resolution = " << s.internal_resolution << "\n";
    }
    if (s.has_window_width) o << "window_width      = " << s.window_width << "\n";
    if (s.has_antialiasing) o << "antialiasing      = " << boolean(s.antialiasing) << "\n";
    if (s.has_texture_filtering)
        o << "texture_filtering = " << quoted(s.texture_filtering ? "bilinear" : "nearest") << "\n";
    if (s.has_fmv_filter) {
        // The range test guards the array index; 3 and any value outside 0 to 2 are written as
        // "bicubic".
        const char* names[] = {"nearest", "bilinear", "sharp"};
        o << "fmv_filter        = "
          << quoted(s.fmv_filter >= 0 && s.fmv_filter <= 2 ? names[s.fmv_filter] : "bicubic")
          << "\n";
    }
    if (s.has_geometry_correction)
        o << "geometry_correction   = " << boolean(s.geometry_correction) << "\n";
    if (s.has_perspective_texturing)
        o << "perspective_texturing = " << boolean(s.perspective_texturing) << "\n";
    if (s.has_crt_filter) {
        const char* name = s.crt_filter == 1   ? "crt"
                           : s.crt_filter == 2 ? "composite"
                           : s.crt_filter == 3 ? "trinitron"
                                               : "raw";
        o << "crt_filter        = " << quoted(name) << "\n";
    }
    if (s.has_scanlines) o << "scanlines         = " << boolean(s.scanlines) << "\n";
    if (s.has_scanline_strength)
        o << "scanline_strength = " << float_text(s.scanline_strength) << "\n";
    if (s.has_auto_skip_fmv) o << "auto_skip_fmv     = " << boolean(s.auto_skip_fmv) << "\n";
    if (s.has_fast_boot) o << "fast_boot         = " << boolean(s.fast_boot) << "\n";
    if (s.has_bios_hle) o << "bios_hle          = " << boolean(s.bios_hle) << "\n";
    // Streamed directly instead of through boolean(), so the file holds a number, not true or
    // false.
    if (s.has_fullscreen) o << "fullscreen        = " << s.fullscreen << "\n";
    if (s.has_low_latency_input)
        o << "low_latency_input = " << boolean(s.low_latency_input) << "\n";
    if (s.has_vsync)
        o << "vsync             = "
          << quoted(s.vsync == 0  ? "immediate"
                    : s.vsync < 0 ? "adaptive"
                                  : "on")
          << "\n";
    if (s.has_frame_interpolation)
        o << "frame_interpolation = " << boolean(s.frame_interpolation) << "\n";
    if (s.has_frame_interpolation_fps)
        o << "frame_interpolation_fps = " << s.frame_interpolation_fps << "\n";
    if (s.has_aspect_ratio)
        o << "aspect_ratio      = "
          << quoted(std::to_string(s.aspect_ratio_w) + ":" + std::to_string(s.aspect_ratio_h))
          << "\n";
    if (s.has_adaptive_view) o << "adaptive_view     = " << boolean(s.adaptive_view) << "\n";
    if (s.has_rewind) o << "rewind            = " << boolean(s.rewind) << "\n";
    if (s.has_rewind_depth) o << "rewind_depth      = " << s.rewind_depth << "\n";
    if (s.has_rewind_interval) o << "rewind_interval   = " << s.rewind_interval << "\n";

    // The [video] and [audio] headers are written even when no key follows; later tables appear
    // only when they have something to hold.
    o << "\n[audio]\n";
    if (s.has_frequency) o << "frequency = " << s.frequency << "\n";
    if (s.has_spu_hq) o << "spu_hq = " << boolean(s.spu_hq) << "\n";

    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad ||
        s.has_fast_forward_toggle_pad) {
        o << "\n[hotkeys]\n";
        if (s.has_rewind_pad) o << "rewind_pad = " << s.rewind_pad << "\n";
        if (s.has_save_state_menu_pad)
            o << "save_state_menu_pad = " << s.save_state_menu_pad << "\n";
        if (s.has_fast_forward_pad) o << "fast_forward_pad = " << s.fast_forward_pad << "\n";
        if (s.has_fast_forward_toggle_pad)
            o << "fast_forward_toggle_pad = " << s.fast_forward_toggle_pad << "\n";
    }
    if (s.has_skip_launcher)
        o << "\n[launcher]\nskip_launcher = " << boolean(s.skip_launcher) << "\n";
    // An empty name or address counts as unset, which also keeps an empty [netplay] table out of
    // the file.
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        o << "\n[netplay]\n";
        if (name) o << "player_name = " << quoted(s.player_name) << "\n";
        if (lobby) o << "lobby_url = " << quoted(s.lobby_url) << "\n";
    }
    if (s.has_bios_path) o << "\n[bios]\npath = " << path_text(s.bios_path) << "\n";
    if (s.has_disc_path || s.has_disc_selected) {
        o << "\n[disc]\n";
        if (s.has_disc_path) o << "path = " << path_text(s.disc_path) << "\n";
        if (s.has_disc_selected) o << "selected = " << s.disc_selected << "\n";
    }
    if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
        o << "\n[memcard]\n";
        if (s.has_memcard_dir) o << "dir     = " << path_text(s.memcard_dir) << "\n";
        if (s.has_card1) o << "card1   = " << path_text(s.card1) << "\n";
        if (s.has_card2) o << "card2   = " << path_text(s.card2) << "\n";
        if (s.has_enable1) o << "enable1 = " << boolean(s.enable1) << "\n";
        if (s.has_enable2) o << "enable2 = " << boolean(s.enable2) << "\n";
    }
    bool any_port = false;
    for (int p = 0; p < 5; p++)
        any_port |= s.has_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
    // This test must cover each key written below it: a new key missing here would be dropped
    // whenever it is the only one set.
    if (s.has_deadzone || s.has_multitap || s.has_multitap_analog || any_port) {
        o << "\n[controller]\n";
        for (int p = 0; p < 5; p++) {
            if (s.has_device[p]) o << kDevKeys[p] << " = " << quoted(s.device[p]) << "\n";
            if (s.has_pad_mode[p])
                o << kModeKeys[p] << "   = " << quoted(s.pad_mode[p] == 2 ? "digital" : "analog")
                  << "\n";
            if (s.has_pad_deadzone[p]) o << kDzKeys[p] << " = " << s.pad_deadzone[p] << "\n";
        }
        if (s.has_multitap) o << "multitap  = " << boolean(s.multitap) << "\n";
        if (s.has_multitap_analog) o << "multitap_analog = " << boolean(s.multitap_analog) << "\n";
        // The first port's own value wins over the general one: with deadzone 8 and
        // pad_deadzone[0] 12, the line says 12. It is also written when only the port value is
        // set.
        if (s.has_deadzone || s.has_pad_deadzone[0])
            o << "deadzone  = " << (s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone) << "\n";
    }
    if (s.has_language) o << "\n[localization]\nlanguage = " << quoted(s.language) << "\n";
    if (s.has_timing_mode || s.has_extra_early || s.has_extra_late) {
        o << "\n[rivetto_timing]\n";
        if (s.has_timing_mode) o << "mode = " << quoted(s.timing_mode) << "\n";
        if (s.has_extra_early) o << "extra_early = " << s.extra_early << "\n";
        if (s.has_extra_late) o << "extra_late = " << s.extra_late << "\n";
    }
    const std::string text = o.str();
    return psx_write_file_atomic(path.c_str(), text.data(), text.size()) == 0;
}

// Edits text lines instead of parsing and rewriting TOML, so comments, order and all other tables
// of game.toml survive. Three cases follow: no [controller] table, a table that has the key, and a
// table that lacks it. The file is never created here; a missing one is reported and gives false.
bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value) {
    std::string text;
    bool exists = false;
    if (!read_text(path, text, exists) || !exists) {
        std::fprintf(stderr, "brantovex: cannot update %s: %s\n", path.string().c_str(),
                     exists ? "the file cannot be read" : "the file does not exist");
        return false;
    }
    std::string clean;
    clean.reserve(text.size());
    // Turns CRLF into LF and keeps a carriage return that stands alone, so a file with Windows
    // line ends is written back with LF.
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) clean += text[i];
    text = clean;

    const std::string new_line = std::string(key) + " = " + (value ? "true" : "false");
    std::vector<std::string> lines;
    {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            // Still needed after the pass above: "\r\r\n" loses only the second carriage return
            // there, and this removes the one left over.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            start = end + 1;
        }
    }
    // The split yields no empty last line for a final newline: "a\nb\n" and "a\nb" both give two
    // lines. The difference is remembered here so that the join can restore it.
    const bool ends_with_newline = !text.empty() && text.back() == '\n';

    // The line count doubles as the "not found" value, since no real index can equal it.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); i++) {
        if (is_header(lines[i]) && header_name(lines[i]) == "controller") {
            header = i;
            break;
        }
    }
    std::string out;
    if (header == lines.size()) {
        out = text;
        // Without this, a last line lacking its newline would not be separated by a blank line
        // from the new header: "x = 1" becomes "x = 1", a blank line, then [controller].
        if (!out.empty() && out.back() != '\n') out += "\n";
        out += "\n[controller]\n" + new_line + "\n";
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end])) end++;
        bool replaced = false;
        const std::string k = key;
        // The search stops at the next header, so a key of the same name in another table is left
        // alone, and it ends at the first match.
        for (size_t i = header + 1; i < end && !replaced; i++) {
            const std::string t = trim_left(lines[i]);
            if (t.empty() || t[0] == '#') continue;
            // The equals sign is part of the test so that "multitap" does not match
            // "multitap_analog = true". The prefix test must come first: it proves the line is at
            // least as long as the key, and compare throws if its start position lies past the
            // end.
            if (t.compare(0, k.size(), k) == 0 &&
                (t.compare(k.size(), 2, " =") == 0 || t.compare(k.size(), 1, "=") == 0)) {
                // The whole line goes, including its indentation and any comment after the old
                // value.
                lines[i] = new_line;
                replaced = true;
            }
        }
        if (!replaced) {
            // Finds the last line with content, comments included, so the new key joins the
            // table's body and the blank lines before the next header stay below it. In an empty
            // table this remains the header itself, and the key lands directly under it.
            size_t last = header;
            for (size_t i = header + 1; i < end; i++)
                if (!is_blank(lines[i])) last = i;
            lines.insert(lines.begin() + long(last) + 1, new_line);
        }
        for (size_t i = 0; i < lines.size(); i++) {
            out += lines[i];
            // Every line but the last always gets its newline; the last gets one only if the file
            // ended with one.
            if (i + 1 < lines.size() || ends_with_newline) out += "\n";
        }
    }
    return psx_write_file_atomic(path.c_str(), out.data(), out.size()) == 0;
}

}  // namespace BrantovexV4
