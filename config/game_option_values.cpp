// Values of the guest option variables kept across runs in a small per-game
// text file: loaded when armed at start-up, written back at exit.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/game_options.h"
#include "platform/atomic_file.h"

// Guest byte read of the memory bus.
extern "C" uint32_t psx_read_byte(uint32_t address);

namespace {

// Fields past this number are dropped when the table is armed, and the count returned to the
// caller shows it.
constexpr int kMaxFields = 32;
constexpr size_t kPathBytes = 1024;
// Includes the terminator, so names are cut to 31 characters. The file is written and matched with
// the cut name.
constexpr size_t kNameBytes = 32;

// Zero means nothing is armed: the store hook then has no field to match and saving returns at
// once. The arrays below are parallel, and index i describes the same field in each.
int g_count;
char g_path[kPathBytes];
uint32_t g_addr[kMaxFields];
uint8_t g_size[kMaxFields];
char g_name[kMaxFields][kNameBytes];
int32_t g_vmin[kMaxFields], g_vmax[kMaxFields];
// Holds a value from the file only where `g_loaded_valid` is set; elsewhere it may be left from an
// earlier arming.
uint32_t g_loaded[kMaxFields];
uint8_t g_loaded_valid[kMaxFields];
// A loaded value reached the game through the store hook. A value that never
// did is saved again as it was loaded, so an exit never replaces the player's
// stored option with a value the game chose on its own.
uint8_t g_applied[kMaxFields];
int g_have_file;
int g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad;

uint32_t current_value(int i) {
    uint32_t v = psx_read_byte(g_addr[i]) & 0xFF;
    // Guest memory is little-endian, so bytes 0x34 and 0x12 at successive addresses give 0x1234.
    if (g_size[i] == 2) v |= (psx_read_byte(g_addr[i] + 1) & 0xFF) << 8;
    return v;
}

int32_t saturating_value(const char* text) {
    // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. Text without a number gives 0, and
    // 99999999999 is held at 2147483647 by the limits below.
    const long long v = std::strtoll(text, nullptr, 0);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

void load_file() {
    FILE* f = std::fopen(g_path, "r");
    if (!f) return;
    g_dbg_fopen = 1;
    char line[256];
    int matched = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const int32_t value = saturating_value(eq + 1);
        if (std::strcmp(line, "format_version") == 0) {
            // A later format stops the load with `g_have_file` still 0, so the store hook passes
            // the game's values through unchanged. The file has to be closed here because this
            // path skips the close below.
            if (value > 1) {
                g_dbg_ver_bad = 1;
                std::fclose(f);
                return;
            }
            continue;
        }
        for (int i = 0; i < g_count; i++) {
            if (std::strcmp(line, g_name[i]) != 0) continue;
            // An out-of-range value is only counted. The field keeps whatever it had, so an
            // earlier good line with the same key stays in force.
            if (value < g_vmin[i] || value > g_vmax[i]) {
                g_dbg_rejected++;
            } else {
                g_loaded[i] = uint32_t(value);
                g_loaded_valid[i] = 1;
                matched++;
            }
            // A key belongs to the first field of that name; a second field with the same name is
            // never loaded.
            break;
        }
    }
    std::fclose(f);
    g_dbg_matched = matched;
    g_have_file = matched != 0;
}

// JSON string contents: quote, backslash and control characters escaped.
std::string json_text(const char* s) {
    std::string out;
    // Read as unsigned bytes, so UTF-8 bytes of 0x80 and above are not taken for negative values
    // and escaped as control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", *p);
            out += buf;
        } else {
            out += char(*p);
        }
    }
    return out;
}

}  // namespace

extern "C" {

// Arms up to 32 fields, loads their stored values and returns how many were armed, or 0 when
// refused. `addresses` and `sizes` must cover that many entries, while the other arrays may be
// null: names become "f" and the bounds span all of int32_t. Everything is copied, so the caller's
// arrays need not outlive the call.
int game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                           const char* const* names, const int32_t* minimums,
                           const int32_t* maximums, int count) {
    // Cleared first, so a refused call also disarms the fields of an earlier one.
    g_count = 0;
    if (!path || count <= 0) return 0;
    // A path cut short would name another file; such a path arms nothing.
    if (std::strlen(path) >= kPathBytes) {
        std::fprintf(stderr, "brantovex: game options file path too long: %s\n", path);
        return 0;
    }
    const int n = count < kMaxFields ? count : kMaxFields;
    std::snprintf(g_path, sizeof g_path, "%s", path);
    for (int i = 0; i < n; i++) {
        g_addr[i] = addresses[i];
        // Sizes other than 2 are treated as one byte.
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        std::snprintf(g_name[i], kNameBytes, "%s", names && names[i] ? names[i] : "f");
        g_vmin[i] = minimums ? minimums[i] : INT32_MIN;
        g_vmax[i] = maximums ? maximums[i] : INT32_MAX;
        g_loaded_valid[i] = 0;
        g_applied[i] = 0;
    }
    g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
    // Set before loading, because load_file searches only the first `g_count` names.
    g_count = n;
    load_file();
    return n;
}

uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; i++) {
        // Compares without the top three address bits, so a store through 0x80 or 0xA0 segment
        // addresses finds the same field.
        if ((g_addr[i] & 0x1FFFFFFFu) != (addr & 0x1FFFFFFFu)) continue;
        if (!g_loaded_valid[i]) return value;
        g_applied[i] = 1;
        return g_loaded[i];
    }
    return value;
}

void game_options_save_now(void) {
    if (g_count <= 0) return;
    uint32_t values[kMaxFields];
    bool any = false;
    for (int i = 0; i < g_count; i++) {
        values[i] = g_loaded_valid[i] && !g_applied[i] ? g_loaded[i] : current_value(i);
        any |= values[i] != 0;
    }
    // When nothing was loaded and all values are zero there is nothing worth keeping, so no file
    // is written. With a loaded file zeros are written, since they may be real choices.
    if (!any && !g_have_file) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += "format_version=1\n";
    char line[64];
    for (int i = 0; i < g_count; i++) {
        std::snprintf(line, sizeof line, "=%u\n", values[i]);
        text += g_name[i];
        text += line;
    }
    // This runs at exit with no caller to tell: say so, or the player's
    // options are lost without a word.
    if (psx_write_file_atomic(g_path, text.data(), text.size()) != 0)
        std::fprintf(stderr, "brantovex: cannot write the game options file %s\n", g_path);
}

// Writes as much JSON as fits, with a terminator, and returns the length built. A result below
// `size` means complete output. A larger or equal one means it was cut, but is not the size
// needed, because the loop stops adding fields once the limit is reached.
size_t game_options_debug_json(char* buffer, size_t size) {
    std::string path = g_count > 0 ? g_path : "";
    for (char& c : path)
        if (c == '\\') c = '/';
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                  "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"",
                  g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad,
                  1);
    // The path is appended outside the fixed `head` buffer, so a long one cannot be cut in the
    // middle of the JSON.
    std::string out = head + json_text(path.c_str()) + "\",\"fields\":[";
    for (int i = 0; i < g_count && out.size() < size; i++) {
        char field[256];
        std::snprintf(field, sizeof field,
                      "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,"
                      "\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                      i ? "," : "", json_text(g_name[i]).c_str(), g_addr[i], g_size[i], g_vmin[i],
                      g_vmax[i], g_loaded[i], g_loaded_valid[i], current_value(i));
        out += field;
    }
    if (out.size() < size) out += "]}";
    if (buffer && size) {
        const size_t n = out.size() < size - 1 ? out.size() : size - 1;
        std::memcpy(buffer, out.data(), n);
        buffer[n] = '\0';
    }
    return out.size();
}

}  // extern "C"
