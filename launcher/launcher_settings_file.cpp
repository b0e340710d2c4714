// The Super Nintendo settings file: one table of rows, read and written by
// the same walk over it.
#include "launcher/launcher_settings_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "launcher/launcher_ini_kv.h"

namespace {

// Maps section and key pairs of an INI file onto fields of a settings struct by byte offset, and
// does nothing unless the config names the one supported console. Loading splits the text into
// lines, remembers the current section and hands each pair to apply, which overwrites a field only
// with a value that parses and fits, so what the caller put there beforehand serves as the
// default. Saving compares two snapshots of the struct and writes the rows that differ. Both
// directions skip rows whose gate in the config is zero.
enum class Kind { Integer, Boolean, OutputMethod, VSync, DisplayAspect, Text };

// offset and kind must agree: Text rows are accessed as a char array of text_size bytes, all other
// kinds as one int32_t. lo and hi are inclusive and are checked on load only.
struct SettingRow {
    const char* section;
    const char* key;
    size_t offset;  // into TarvoLauncherCSettings
    Kind kind;
    int lo, hi;
    size_t text_size;                     // Text rows: the field's size
    int32_t TarvoLauncherCConfig::*gate;  // null: always offered
};

using S = TarvoLauncherCSettings;
using C = TarvoLauncherCConfig;

#define INT_ROW(sec, key, field, kind, lo, hi, gate) \
    { sec, key, offsetof(S, field), Kind::kind, lo, hi, 0, gate }
// sizeof gives the buffer's capacity only while the field is a char array; a pointer field would
// yield the pointer's size.
#define TEXT_ROW(sec, key, field, gate) \
    { sec, key, offsetof(S, field), Kind::Text, 0, 0, sizeof(S::field), gate }

const SettingRow kSettings[] = {
    INT_ROW("Graphics", "WindowScale", window_scale, Integer, 1, 8, nullptr),
    INT_ROW("Graphics", "Fullscreen", fullscreen, Integer, 0, 2, nullptr),
    INT_ROW("Graphics", "IgnoreAspectRatio", ignore_aspect, Boolean, 0, 1, nullptr),
    INT_ROW("Graphics", "LinearFiltering", linear_filter, Boolean, 0, 1, nullptr),
    INT_ROW("Graphics", "OutputMethod", output_method, OutputMethod, 0, 2, nullptr),
    TEXT_ROW("Graphics", "Shader", shader_path, &C::shader_offered),
    INT_ROW("Graphics", "DisplayAspect", display_aspect, DisplayAspect, 0, 2,
            &C::display_aspect_offered),
    INT_ROW("Graphics", "FrameBlend", frame_blend, Boolean, 0, 1, &C::frame_blend_offered),
    INT_ROW("Graphics", "VSync", vsync, VSync, 1, 3, &C::vsync_offered),
    TEXT_ROW("Graphics", "Renderer", renderer_name, &C::renderer_offered),
    INT_ROW("Sound", "EnableAudio", audio_enabled, Boolean, 0, 1, nullptr),
    INT_ROW("Sound", "AudioFreq", audio_rate, Integer, 8000, 96000, nullptr),
    INT_ROW("Sound", "Volume", volume, Integer, 0, 100, nullptr),
    INT_ROW("Sound", "Msu1Enabled", msu1_enabled, Boolean, 0, 1, &C::msu1_offered),
    TEXT_ROW("Sound", "Msu1Dir", msu1_dir, &C::msu1_offered),
    INT_ROW("General", "SkipLauncher", skip_launcher, Boolean, 0, 1, nullptr),
    INT_ROW("General", "RunAhead", run_ahead, Integer, 0, 4, &C::run_ahead_offered),
    INT_ROW("Rewind", "Enabled", rewind_enabled, Boolean, 0, 1, &C::rewind_offered),
    INT_ROW("Rewind", "Depth", rewind_depth, Integer, 1, 600, &C::rewind_offered),
    INT_ROW("Rewind", "Interval", rewind_interval, Integer, 1, 60, &C::rewind_offered),
    INT_ROW("Controller", "SourceP1", source[0], Integer, 0, 2, nullptr),
    INT_ROW("Controller", "SourceP2", source[1], Integer, 0, 2, nullptr),
    INT_ROW("GamepadMap", "Deadzone", deadzone[0], Integer, 0, 100, nullptr),
    INT_ROW("GamepadMap", "DeadzoneP2", deadzone[1], Integer, 0, 100, nullptr),
    {"Controller", "GuidP1", offsetof(S, pad_guid[0]), Kind::Text, 0, 0, sizeof(S::pad_guid[0]),
     nullptr},
    {"Controller", "GuidP2", offsetof(S, pad_guid[1]), Kind::Text, 0, 0, sizeof(S::pad_guid[1]),
     nullptr},
};

#undef INT_ROW
#undef TEXT_ROW

// Names by value; the first name of a value is the one written.
struct ValueName {
    const char* name;
    int value;
};
const ValueName kOutputMethods[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
// The text is not the stored number: "0" loads as 2 and "1" as 1.
const ValueName kVSyncNames[] = {{"adaptive", 3}, {"0", 2}, {"false", 2}, {"1", 1}, {"true", 1}};
const ValueName kAspectNames[] = {
    {"4:3", 0}, {"0", 0},   {"8:7", 1},         {"8", 1}, {"SquarePixels", 1},
    {"1", 1},   {"1:1", 2}, {"SquareFrame", 2}, {"2", 2}};
// Each text here loads back through kVSyncNames to the same value; 2 is written as "0", not "2".
const ValueName kVSyncWritten[] = {{"1", 1}, {"0", 2}, {"adaptive", 3}};

// Leaves *out alone when nothing matches, so a caller can try another parser next.
template <size_t N>
bool by_name(const ValueName (&names)[N], std::string_view text, int* out) {
    for (const ValueName& n : names)
        if (binding_text_iequal(text, n.name)) return *out = n.value, true;
    return false;
}

// Null for a value outside the table, which the save takes as a reason to skip the row.
template <size_t N>
const char* name_of(const ValueName (&names)[N], int value) {
    for (const ValueName& n : names)
        if (n.value == value) return n.name;
    return nullptr;
}

// A decimal integer that is the whole text.
bool whole_int(std::string_view text, int* out) {
    // strtoll would stop at once on an empty text and pass it off as 0.
    if (text.empty()) return false;
    // A string_view need not end in a null, which strtoll relies on.
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // *end catches trailing characters, so "12x" is refused; errno catches what overflows long
    // long, and the limits what overflows int32_t.
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int(v);
    return true;
}

// Checks the form of a value, not its range: a Boolean "7" parses here and is then refused by its
// row's 0 to 1 in apply.
bool parse_value(Kind kind, std::string_view text, int* out) {
    switch (kind) {
        case Kind::Integer:
            return whole_int(text, out);
        case Kind::Boolean:
            if (binding_text_iequal(text, "true")) return *out = 1, true;
            if (binding_text_iequal(text, "false")) return *out = 0, true;
            return whole_int(text, out);
        case Kind::OutputMethod:
            return by_name(kOutputMethods, text, out);
        case Kind::VSync:
            // Names must come first: as a plain number "0" would give 0, below the row's range,
            // instead of 2. The fallback still admits "2" and "3".
            return by_name(kVSyncNames, text, out) || whole_int(text, out);
        case Kind::DisplayAspect:
            return by_name(kAspectNames, text, out);
        case Kind::Text:
            break;
    }
    return false;
}

bool offered(const SettingRow& row, const TarvoLauncherCConfig* config) {
    return !row.gate || config->*row.gate;
}

// Not for Text rows, whose offset leads to characters.
int32_t* int_field(TarvoLauncherCSettings* s, const SettingRow& row) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + row.offset);
}
int32_t int_field(const TarvoLauncherCSettings* s, const SettingRow& row) {
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + row.offset);
}
const char* text_field(const TarvoLauncherCSettings* s, const SettingRow& row) {
    return reinterpret_cast<const char*>(s) + row.offset;
}

void apply(TarvoLauncherCSettings* s, const TarvoLauncherCConfig* config, std::string_view section,
           std::string_view key, std::string_view value) {
    for (const SettingRow& row : kSettings) {
        if (!binding_text_iequal(section, row.section) || !binding_text_iequal(key, row.key) ||
            !offered(row, config))
            continue;
        if (row.kind == Kind::Text) {
            // Strictly less, to leave a byte for the terminator. A longer text is dropped whole
            // rather than cut, and the field keeps its old content.
            if (value.size() < row.text_size) {
                char* field = reinterpret_cast<char*>(s) + row.offset;
                std::memcpy(field, value.data(), value.size());
                field[value.size()] = 0;
            }
            continue;
        }
        // Numeric values may carry a trailing comment: "3 ; big" becomes "3 " and, trimmed, 3.
        // Text rows were handled above, so a path keeps its '#' or ';'.
        std::string_view v = value.substr(0, value.find_first_of("#;"));
        v = binding_text_trim(v);
        int parsed = 0;
        // Out of range means ignored, not clamped: a Volume of 101 leaves the field as it was.
        if (parse_value(row.kind, v, &parsed) && parsed >= row.lo && parsed <= row.hi)
            *int_field(s, row) = parsed;
    }
}

const char* config_path(const TarvoLauncherCConfig* config) {
    return config->config_ini_path && *config->config_ini_path ? config->config_ini_path
                                                               : "config.ini";
}

// A longer line is skipped entirely, even a section header, in which case the previous section
// stays in force.
constexpr size_t kLongestLine = 2047;
constexpr size_t kLongestSection = 63;

}  // namespace

int launcher_settings_supported(const TarvoLauncherCConfig* config) {
    return config && config->console_name &&
           binding_text_iequal(config->console_name, "SUPER NINTENDO");
}

// An unreadable file leaves the settings untouched. When a key appears twice, the last acceptable
// value wins.
void launcher_settings_load(TarvoLauncherCSettings* settings, const TarvoLauncherCConfig* config) {
    if (!settings || !launcher_settings_supported(config)) return;
    std::string text;
    if (binding_text_read(config_path(config), &text) != 0) return;
    // Lives outside the callback because it carries the section from one line to the next.
    std::string section;
    binding_text_split(text, '\n', [&](std::string_view raw) {
        if (raw.size() > kLongestLine) return;
        const std::string_view line = binding_text_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[') {
            // "[ Sound ] x" gives "Sound". Without a closing bracket the section becomes empty,
            // and the keys below are ignored until the next header.
            const size_t close = line.find(']');
            section =
                close == std::string_view::npos
                    ? std::string()
                    : std::string(
                          binding_text_trim(line.substr(1, close - 1)).substr(0, kLongestSection));
            return;
        }
        // Splits at the first '=', so "Shader = a=b" keeps "a=b" as its value.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || section.empty()) return;
        apply(settings, config, section, binding_text_trim(line.substr(0, eq)),
              binding_text_trim(line.substr(eq + 1)));
    });
}

// Rows equal in both snapshots are never written, so their keys in the file stay as they are.
void launcher_settings_save(const TarvoLauncherCSettings* now, const TarvoLauncherCSettings* before,
                            const TarvoLauncherCConfig* config) {
    if (!now || !before || !launcher_settings_supported(config)) return;
    const char* path = config_path(config);
    for (const SettingRow& row : kSettings) {
        if (!offered(row, config)) continue;
        if (row.kind == Kind::Text) {
            const char* a = text_field(now, row);
            const char* b = text_field(before, row);
            // strcmp below needs a terminator inside both buffers, or it would read on into the
            // neighbouring fields.
            if (!std::memchr(a, 0, row.text_size) || !std::memchr(b, 0, row.text_size)) continue;
            // A line break would end the value early and let the rest load as a line of its own.
            if (std::strcmp(a, b) == 0 || std::strpbrk(a, "\r\n")) continue;
            launcher_ini_kv_write(path, row.section, row.key, a);
            continue;
        }
        const int value = int_field(now, row);
        if (value == int_field(before, row)) continue;
        char number[16];
        std::snprintf(number, sizeof number, "%d", value);
        // Integer and Boolean rows keep this number; a Boolean saved as "1" loads through
        // whole_int.
        const char* written = number;
        if (row.kind == Kind::OutputMethod) written = name_of(kOutputMethods, value);
        if (row.kind == Kind::DisplayAspect) written = name_of(kAspectNames, value);
        if (row.kind == Kind::VSync) written = name_of(kVSyncWritten, value);
        // A value without a name would only be ignored when read back.
        if (written) launcher_ini_kv_write(path, row.section, row.key, written);
    }
    // These keys have no row in kSettings, so the load ignores them; they are derived from source,
    // where 2 gives "true" and any other value "false".
    const char* const kEnableKeys[] = {"EnableGamepad1", "EnableGamepad2"};
    for (int p = 0; p < 2; p++)
        if (now->source[p] != before->source[p])
            launcher_ini_kv_write(path, "GamepadMap", kEnableKeys[p],
                                  now->source[p] == 2 ? "true" : "false");
}
