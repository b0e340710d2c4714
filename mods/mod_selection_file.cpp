// state.toml: the player's selections between runs. Written by hand in a
// fixed layout, always format version 2; read in versions 1 and 2.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "config/toml_text.h"
#include "mods/manifest_keys.h"
#include "mods/mod_manifest.h"
#include "mods/mod_options.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selections.h"
#include "platform/atomic_file.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

// Every control character is escaped, so any text reads back unchanged.
std::string quote_toml(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Char may be signed, so without the cast a byte of UTF-8 text such as 0xC3 could be -61
        // and pass the test for control characters. As 195 it reaches the last branch and is
        // copied unchanged.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Bare when TOML reads it back as the same single key, quoted otherwise.
std::string toml_key(const std::string& key) {
    // An empty key starts as not bare and comes out as two quotes. A key with a dot must be quoted
    // too: bare a.b would read back as a table a holding a key b.
    bool bare = !key.empty();
    for (const char c : key)
        bare = bare && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_');
    return bare ? key : quote_toml(key);
}

// TOML attaches a header such as [package.values] to the latest [[package]] entry, and key lines
// after it belong to that subtable. Call this only once the entry's own keys are written. An empty
// map writes no header, which read_values reads back as an empty map.
void write_table(std::string& out, const char* header,
                 const std::map<std::string, std::string>& map) {
    if (map.empty()) return;
    out += header;
    out += '\n';
    for (const auto& entry : map)
        out += toml_key(entry.first) + " = " + quote_toml(entry.second) + "\n";
}

// A null package, as find_selected gives for one that is not installed, counts as not legacy.
bool legacy_package(const ModPackage* package) {
    return package && package->features.size() == 1 && package->features[0].legacy;
}

// Builds the whole file in memory. The maps iterate in key order, so equal selections over the
// same catalogue give identical text, and save_state relies on that when it compares the text with
// the file on disk.
std::string state_text(const ModCatalog& catalog,
                       const std::map<std::string, ModSelection>& selections) {
    // This key has to precede the first table header, or it would become a key of that table
    // instead of the root.
    std::string out = "format_version = 2\n";
    for (const auto& [id, selection] : selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty()) out += "version = " + quote_toml(selection.version) + "\n";
        if (legacy_package(find_selected(catalog, id, selection))) {
            out += std::string("enabled = ") + (selection.enabled ? "true" : "false") + "\n";
            write_table(out, "[package.values]", selection.values);
        }
    }
    for (const auto& [id, selection] : selections) {
        const ModPackage* package = find_selected(catalog, id, selection);
        for (const auto& [feature_id, choice] : selection.features) {
            // Reading the file marks each feature choice as explicit, so the flag written must be
            // the one in force. A choice that only carries option values or paths therefore takes
            // the feature's default: with default_enabled true, "enabled = true" is written
            // whatever the stored flag holds. When the package or feature is not found, the stored
            // flag is written as it is.
            bool enabled = choice.enabled;
            if (!choice.explicit_choice && package)
                if (const ModFeature* feature = find_feature(*package, feature_id))
                    enabled = feature->default_enabled;
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) +
                   "\nid = " + quote_toml(feature_id) +
                   "\nenabled = " + (enabled ? "true" : "false") + "\n";
            write_table(out, "[feature.values]", choice.values);
            write_table(out, "[feature.resources]", choice.resources);
        }
    }
    return out;
}

// Derives from std::runtime_error so that the one handler in load_state turns it into an error
// text, along with the parser's own exceptions.
struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Brings the scalars of an entry's values table to the text form that selections use, so a
// hand-edited true becomes "true" and 30 becomes "30". Other kinds, such as floats and arrays,
// throw with the caller's message. A missing table gives an empty map.
std::map<std::string, std::string> read_values(const toml::value& entry, const char* message) {
    std::map<std::string, std::string> values;
    if (!entry.contains("values")) return values;
    for (const auto& [key, value] : toml::find(entry, "values").as_table()) {
        if (value.is_string())
            values[key] = value.as_string().str;
        else if (value.is_boolean())
            values[key] = value.as_boolean() ? "true" : "false";
        else if (value.is_integer())
            values[key] = std::to_string(static_cast<int64_t>(value.as_integer()));
        else
            throw StateError(message);
    }
    return values;
}

// Whether the file at path holds exactly text; false when it cannot be read.
bool file_holds(const fs::path& path, const std::string& text) {
    // Binary mode avoids newline translation, so the comparison covers the bytes as they are
    // stored.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && held == text;
}

// Packages are read completely before features. The package loop assigns whole selections, so the
// other order would wipe feature choices already attached to the same id.
void read_state(const toml::value& root, std::map<std::string, ModSelection>& selections) {
    // A missing or non-integer format_version makes toml::find throw, which ends the load through
    // the handler in load_state.
    const int64_t format = toml::find<toml::integer>(root, "format_version");
    if (format != 1 && format != 2) throw StateError("unsupported state format_version");
    if (root.contains("package")) {
        for (const toml::value& entry : toml::find(root, "package").as_array()) {
            const std::string id = toml::find<std::string>(entry, "id");
            if (!valid_id(id)) throw StateError("invalid state package id");
            ModSelection selection;
            selection.enabled = lenient_boolean(entry, "enabled", false);
            // Without a version string the field stays empty, which find_selected takes as the
            // newest installed version.
            if (entry.contains("version") && entry.at("version").is_string())
                selection.version = entry.at("version").as_string().str;
            selection.values = read_values(entry, "state option values must be scalar");
            // When an id appears twice, the later entry replaces the earlier one as a whole.
            selections[id] = std::move(selection);
        }
    }
    // Format version 1 ends here: feature entries are read for version 2 only.
    if (format != 2 || !root.contains("feature")) return;
    for (const toml::value& entry : toml::find(root, "feature").as_array()) {
        const std::string package_id = toml::find<std::string>(entry, "package_id");
        const std::string id = toml::find<std::string>(entry, "id");
        if (!valid_id(package_id) || !valid_id(id))
            throw StateError("invalid state feature identity");
        ModFeatureSelection choice;
        choice.enabled = toml::find<bool>(entry, "enabled");
        // Makes the stored flag win over the feature's default in is_feature_enabled.
        choice.explicit_choice = true;
        choice.values = read_values(entry, "state feature option values must be scalar");
        if (entry.contains("resources")) {
            for (const auto& [key, value] : toml::find(entry, "resources").as_table()) {
                if (!valid_id(key)) throw StateError("invalid state feature resource id");
                if (!value.is_string())
                    throw StateError("state feature resource paths must be strings");
                choice.resources[key] = value.as_string().str;
            }
        }
        // Creates the selection when no package entry named this id. A repeated pair of package
        // and feature keeps the last entry.
        selections[package_id].features[id] = std::move(choice);
    }
}

}  // namespace

bool ModPackageManager::save_state(std::string* error) const {
    std::error_code ec;
    // A directory that already exists leaves ec clear, so only a real failure to provide it stops
    // the save.
    fs::create_directories(root, ec);
    if (ec) {
        if (error) *error = "cannot create mods directory: " + ec.message();
        return false;
    }
    const std::string text = state_text(catalog, selections);
    const fs::path path = root / "state.toml";
    // Every start commits the selections; when they did not change, the
    // file is left alone rather than synced to disk again.
    if (file_holds(path, text)) return true;
    // One atomic replacement: a failed write or rename leaves the old
    // state.toml exactly as it was.
    if (psx_write_file_atomic(path.c_str(), text.data(), text.size()) != 0) {
        if (error) *error = std::string("cannot publish state: ") + strerror(errno);
        return false;
    }
    return true;
}

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    const fs::path path = root / "state.toml";
    try {
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        // Test for a missing file before ec, because status may set ec for that case as well, and
        // a missing file is not an error here.
        if (st.type() == fs::file_type::not_found) return true;
        if (ec) throw std::runtime_error(ec.message());
        const toml::value parsed = parse_toml_file(path);
        read_state(parsed, selections);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = path.string() + ": " + e.what();
        return false;
    }
}

}  // namespace BrantovexV4
