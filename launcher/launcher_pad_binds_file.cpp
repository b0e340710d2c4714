// input.ini as the launcher reads and writes it.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/bindings/binding_text.h"
#include "launcher/launcher_pad_binds_store.h"
#include "platform/atomic_file.h"

namespace {

// Turns the gamepad sections of an ini file into a PadBindStore and back. Loading lays down the
// layout's defaults, then lets the lines overwrite them, carrying the current section and its pad
// from line to line. Writing reads the file again, keeps the lines of sections it does not manage
// and appends its own, built from the store alone. Comments and unknown keys inside managed
// sections are therefore gone after the next write.
constexpr std::string_view kWhite = " \t\r\n\v\f";

// A row's element: the first of a list, lower case; "none" and "disabled"
// leave it unbound.
void parse_mapping_line(const PadBindSpec* spec, char (*rows)[48], std::string_view key,
                        std::string_view value) {
    // Only the key from the file is lowered, so a layout's key_name must be lower case to match.
    // An unknown key changes no row.
    const std::string k = binding_text_lower(key.substr(0, 31));
    for (int i = 0; i < pad_rows(spec); i++) {
        if (k != spec->key_name[i]) continue;
        value = value.substr(0, 47);
        // "A, B" gives "a". The cut to 47 characters comes before the search for the comma and
        // leaves room for the terminator in the 48-byte row.
        std::string v = binding_text_lower(binding_text_trim(value.substr(0, value.find(','))));
        if (v == "none" || v == "disabled") v.clear();
        pad_put(rows[i], v);
        return;
    }
}

// Compared while still a long, so a huge number cannot wrap when narrowed: 250 gives 100, -5 gives
// 0.
int clamp_percent(long v) { return v < 0 ? 0 : v > 100 ? 100 : int(v); }

// strtol needs a terminated string, which a view is not, hence the copy. "40%" gives 40; text with
// no leading number gives 0.
long integer(std::string_view text) { return std::strtol(std::string(text).c_str(), nullptr, 10); }

void device_line(PadBindStore* store, PadDeviceMap* pad, std::string_view key,
                 std::string_view value) {
    const std::string k = binding_text_lower(key.substr(0, 31));
    if (k == "deadzone") {
        pad->deadzone = clamp_percent(integer(value));
    } else if (k == "name_custom") {
        pad->name_custom = integer(value) != 0;
    } else if (k == "name") {
        // The first name read stays. This relies on pad_write_ini putting [gamepads] ahead of the
        // pad sections.
        if (!pad->name[0]) pad_store_name(pad, value);  // [gamepads] wins
    } else {
        parse_mapping_line(store->spec, pad->rows, key, value);
    }
}

// A section header's name: after "[" up to "]", at most 95 characters,
// lower case.
std::string section_name(std::string_view line) {
    line = line.substr(1);
    return binding_text_lower(line.substr(0, line.find(']')).substr(0, 95));
}

// Expects the lower-case form that section_name returns. A bare "mapping." counts too, although
// loading takes nothing from it.
bool managed(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
}

}  // namespace

int pad_load_ini(PadBindStore* store, std::string* text) {
    const PadBindSpec* spec = store->spec;
    // Defaults go in before the read, so a failed read or a row absent from the file still leaves
    // a complete mapping.
    for (int i = 0; i < pad_rows(spec); i++) pad_put(store->mapping[i], pad_default(spec, i));
    std::memset(store->devices, 0, sizeof store->devices);
    const int err = binding_text_read(store->path, text);
    if (err != 0) return err;
    std::string section;
    PadDeviceMap* pad = nullptr;
    binding_text_split(*text, '\n', [&](std::string_view raw) {
        const std::string_view line = binding_text_trim(raw, kWhite);
        if (line.empty() || line[0] == ';' || line[0] == '#') return;
        if (line[0] == '[') {
            section = section_name(line);
            // "mapping." is 8 characters, so the name must be longer and the rest is the GUID. Any
            // other header resets pad to null, which stops its lines from reaching the previous
            // pad.
            pad = section.size() > 8 && section.rfind("mapping.", 0) == 0
                      ? alloc_map(store, std::string_view(section).substr(8))
                      : nullptr;
            return;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view key = binding_text_trim(line.substr(0, eq), kWhite);
        const std::string_view value = binding_text_trim(line.substr(eq + 1), kWhite);
        if (section == "mapping") {
            parse_mapping_line(spec, store->mapping, key, value);
        } else if (section == "gamepads") {
            // Lower case like the section names, so a key here and a [mapping.<guid>] header lead
            // to the same slot. 39 characters fill guid[40] with its terminator.
            const std::string guid = binding_text_lower(key.substr(0, 39));
            if (PadDeviceMap* named = alloc_map(store, guid)) pad_store_name(named, value);
        } else if (pad) {
            device_line(store, pad, key, value);
        }
    });
    return 0;
}

int pad_write_ini(const PadBindStore* store) {
    const PadBindSpec* spec = store->spec;
    std::string old;
    const int err = binding_text_read(store->path, &old);
    // A missing file is no error: old stays empty and the output comes from the seed and the
    // store.
    if (err != 0 && err != ENOENT) return -1;

    std::string out;
    bool skipping = false;
    binding_text_split(old, '\n', [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return;
        const size_t first = line.find_first_not_of(" \t");
        // The decision made at a header holds until the next one and covers the header line
        // itself. Lines ahead of the first header are kept.
        if (first != std::string_view::npos && line[first] == '[')
            skipping = managed(section_name(line.substr(first)));
        if (!skipping) (out += line) += '\n';
    });
    if (out.empty()) out = spec->seed ? spec->seed : "";

    int width = spec->key_width;
    if (width <= 0) {
        // 11 is the length of "name_custom", the longer of the two fixed keys; at that width
        // "deadzone" gets three blanks before " = ".
        width = 11;
        for (int i = 0; i < pad_rows(spec); i++)
            width = std::max(width, int(std::strlen(spec->key_name[i])));
    }
    // "%-*s = %s": the key padded to the column.
    auto key_line = [&out, width](std::string_view key, std::string_view value) {
        out += key;
        if (int(key.size()) < width) out.append(size_t(width) - key.size(), ' ');
        ((out += " = ") += value) += '\n';
    };
    // An unbound row is written as "none" because leaving it out of [mapping] would bring the
    // default back on the next load.
    auto row_lines = [&](const char(*rows)[48]) {
        for (int i = 0; i < pad_rows(spec); i++)
            key_line(spec->key_name[i], rows[i][0] ? rows[i] : "none");
        out += '\n';
    };

    bool named = false;
    // The [gamepads] header appears only if some pad has a name. Pads without one still get their
    // own section below.
    for (const PadDeviceMap& pad : store->devices) named = named || (pad.in_use && pad.name[0]);
    if (named) {
        out += "[gamepads]\n";
        for (const PadDeviceMap& pad : store->devices)
            if (pad.in_use && pad.name[0]) ((((out += pad.guid) += " = ") += pad.name) += '\n');
        out += '\n';
    }
    out += "[mapping]\n";
    row_lines(store->mapping);
    for (const PadDeviceMap& pad : store->devices) {
        if (!pad.in_use) continue;
        ((out += "[mapping.") += pad.guid) += "]\n";
        key_line("deadzone", std::to_string(clamp_percent(pad.deadzone)));
        key_line("name_custom", pad.name_custom ? "1" : "0");
        row_lines(pad.rows);
    }
    return psx_write_file_atomic(store->path, out.data(), out.size());
}
