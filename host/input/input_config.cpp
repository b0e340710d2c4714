// input.ini: the player's gamepad mapping, read once at start-up into the
// controller maps, and written with a commented default when it is missing.
// An existing file is never written here, whatever goes wrong reading it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/input/input_config_calls.h"
#include "host/bindings/psx_keybinds.h"
#include "host/input/pad_input.h"
#include "host/startup/runtime_paths.h"

// The mapping lines repeat kDefaultSources and have to stay in step with it: on the start that
// writes this file the text is not parsed, and the built-in list is what applies.
const char kInputIniDefault[] =
    "; Brantovex input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

namespace {

// Holds \r as well, so files with CRLF line ends parse the same.
constexpr const char* kWhite = " \t\n\v\f\r";

// Default source lists in map order.
constexpr const char* kDefaultSources[kPsxMapEntries] = {
    "dpup",      "dpdown",     "dpleft",       "dpright",       "a",           "b",
    "x",         "y",          "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "leftstick", "rightstick", "start",        "back",          "lefty-",      "lefty+",
    "leftx-",    "leftx+",     "righty-",      "righty+",       "rightx-",     "rightx+",
};

// ::open is variadic and takes flags, so it needs this wrapper to fit the table's path-only entry.
int open_for_reading(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

const InputIniCalls kSystemCalls = {::stat, open_for_reading, ::write, ::link};
// Only stat, opening for reading, write and link go through this table; the other file calls go
// straight to the system.
const InputIniCalls* s_calls = &kSystemCalls;

std::string_view trim(std::string_view s) {
    const size_t b = s.find_first_not_of(kWhite);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kWhite) - b + 1);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Characters that may stand before a trailing + or -. In "leftx -" the sign follows a space, so it
// is not split off and the token matches no table name.
bool sign_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct NamedButton {
    const char* name;
    int button;
};
// Several names share a number, and this table is searched before SDL's own names. The numbers are
// passed unchanged to sdlc_gamepad_button.
constexpr NamedButton kButtons[] = {
    {"a", 0},
    {"b", 1},
    {"x", 2},
    {"y", 3},
    {"back", 4},
    {"view", 4},
    {"select", 4},
    {"start", 6},
    {"menu", 6},
    {"guide", 5},
    {"leftstick", 7},
    {"rightstick", 8},
    {"leftshoulder", 9},
    {"lb", 9},
    {"l1", 9},
    {"rightshoulder", 10},
    {"rb", 10},
    {"r1", 10},
    {"dpup", 11},
    {"dpadup", 11},
    {"dpdown", 12},
    {"dpaddown", 12},
    {"dpleft", 13},
    {"dpadleft", 13},
    {"dpright", 14},
    {"dpadright", 14},
};

struct NamedAxis {
    const char* name;
    int axis;
    int kind;  // 0 trigger, 1 signed stick axis, 2 positive, 3 negative
};
// The kind says how a sign is used: triggers take it or default to positive, signed stick axes
// require it, and names such as lsleft have their direction built in and ignore it.
constexpr NamedAxis kAxes[] = {
    {"lefttrigger", 4, 0}, {"lt", 4, 0},     {"l2", 4, 0},      {"righttrigger", 5, 0},
    {"rt", 5, 0},          {"r2", 5, 0},     {"leftx", 0, 1},   {"lefty", 1, 1},
    {"rightx", 2, 1},      {"righty", 3, 1}, {"lsright", 0, 2}, {"lsleft", 0, 3},
    {"lsdown", 1, 2},      {"lsup", 1, 3},   {"rsright", 2, 2}, {"rsleft", 2, 3},
    {"rsdown", 3, 2},      {"rsup", 3, 3},
};

// One token (lower case, sign removed) into a source; false when dropped.
bool token_source(const std::string& t, int sign, MappedSource* out) {
    for (const NamedButton& b : kButtons)
        if (t == b.name) {
            *out = {1, uint32_t(b.button)};
            return true;
        }
    for (const NamedAxis& a : kAxes) {
        if (t != a.name) continue;
        uint32_t kind = uint32_t(a.kind);
        if (a.kind == 0) kind = sign < 0 ? 3 : 2;
        if (a.kind == 1) {
            // A bare "leftx" does not say which half is meant, so it is dropped.
            if (sign == 0) return false;
            kind = sign > 0 ? 2 : 3;
        }
        *out = {kind, uint32_t(a.axis)};
        return true;
    }
    // Names outside both tables are tried as SDL's own button names, then as its axis names. An
    // axis found this way without a sign counts as positive, unlike the stick axes above.
    const int button = sdlc_gamepad_button_from_string(t.c_str());
    if (button >= 0) {
        *out = {1, uint32_t(button)};
        return true;
    }
    const int axis = sdlc_gamepad_axis_from_string(t.c_str());
    if (axis >= 0) {
        *out = {sign < 0 ? 3u : 2u, uint32_t(axis)};
        return true;
    }
    return false;
}

// Compares exactly, so callers pass the name in lower case. Returns null for an unknown name.
PsxButtonMap* entry_named(ControllerMap& map, std::string_view name) {
    for (PsxButtonMap& e : map)
        if (name == e.name) return &e;
    return nullptr;
}

// write may take only part of the data, so the loop moves on by what was taken. A result of 0
// counts as failure, which keeps the loop from spinning forever.
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = s_calls->write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Writes the default file only where no file is: a temporary file in the
// same folder, flushed, then linked to the name (which fails, and changes
// nothing, when a file has appeared there meanwhile).
void write_default_file(const std::string& path) {
    // The same folder means the same file system, which a hard link requires. mkostemp puts the
    // real name into `tmp` in place, and the link and unlink below use it.
    std::string tmp = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return;
    ::fchmod(fd, 0644);
    // The text is flushed before it gets its final name, so input.ini cannot appear half written.
    // The - 1 leaves out the terminating zero byte.
    bool ok = write_all(fd, kInputIniDefault, sizeof kInputIniDefault - 1) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write; its own failure also prevents
    // the link.
    ok = ::close(fd) == 0 && ok;
    if (ok) s_calls->link(tmp.c_str(), path.c_str());
    ::unlink(tmp.c_str());
}

// Appends to `text` as it reads, so after a failure it may hold a part of the file; the caller
// parses it only on true.
bool read_whole(const std::string& path, std::string* text) {
    const int fd = s_calls->open_read(path.c_str());
    if (fd < 0) return false;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text->append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

// Empties the source lists but keeps names and bits, so the entries can still be found and filled
// later.
void clear_sources(ControllerMap& map) {
    for (PsxButtonMap& e : map) e.sources.clear();
}

// Goes line by line, carrying the current section and its device map from a header to the lines
// below it. Lines that fit nothing are skipped without an error, and a later assignment to the
// same key replaces the earlier one.
void parse_input_ini(std::string_view text) {
    PadInputState& st = pad_input_state();
    std::string section;
    ControllerMap* device = nullptr;
    bool enabled = true;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        // Without a newline left, `nl` is npos and substr takes the whole rest, so an unterminated
        // last line is still read.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Comments are cut before anything else, so neither ; nor # can be part of a value.
        line = trim(line.substr(0, line.find_first_of(";#")));
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            section = lower(trim(line.substr(1, line.size() - 2)));
            device = nullptr;
            // "mapping." is 8 characters long, so the size check demands a GUID after it.
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
                const std::string guid = section.substr(8);
                auto it = st.controller_maps_by_guid.find(std::string_view(guid));
                // A new device map starts as a copy of the common map as read so far, so a
                // [mapping] line further down no longer reaches it. A repeated section goes on
                // with the map it already has.
                if (it == st.controller_maps_by_guid.end())
                    it = st.controller_maps_by_guid.emplace(guid, st.controller_map).first;
                device = &it->second;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));
        if (section == "controller") {
            if (key == "enabled") {
                const std::string v = lower(value);
                // Any other word leaves the flag as it was.
                if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
            } else if (key == "deadzone") {
                // strtol gives 0 for text without a number, so such a value sets the deadzone to
                // 0. The result is held to 0..32767.
                const long n = std::strtol(std::string(value).c_str(), nullptr, 10);
                controller_deadzone = int(n < 0 ? 0 : (n > 32767 ? 32767 : n));
            }
            continue;  // device: the gamepad is chosen by GUID
        }
        // `device` is null outside a device section, so keys under an unknown heading are ignored.
        ControllerMap* map = section == "mapping" ? &st.controller_map : device;
        if (!map) continue;
        // The new list replaces the old one, so an empty value or "none" unbinds the entry.
        if (PsxButtonMap* e = entry_named(*map, key)) e->sources = parse_source_list(value);
    }
    // Applied after the last line, because mapping lines that follow `enabled = false` would
    // otherwise fill the lists again.
    if (!enabled) {
        clear_sources(st.controller_map);
        for (auto& [guid, map] : st.controller_maps_by_guid) clear_sources(map);
    }
}

}  // namespace

// Splits at commas and drops what it cannot place, keeping the order of the rest: "leftx-, A,
// none" gives {3, 0} for the negative half of axis 0 and {1, 0} for button 0.
std::vector<MappedSource> parse_source_list(std::string_view text) {
    std::vector<MappedSource> out;
    while (true) {
        const size_t comma = text.find(',');
        std::string t = lower(trim(text.substr(0, comma)));
        if (!t.empty() && t != "none" && t != "disabled") {
            int sign = 0;
            const char last = t.back();
            // The sign is taken off so that the name can match the tables; a lone "+" or "-" has
            // no name before it and stays whole.
            if (t.size() >= 2 && (last == '+' || last == '-') && sign_char(t[t.size() - 2])) {
                sign = last == '+' ? 1 : -1;
                t.pop_back();
            }
            MappedSource s;
            if (token_source(t, sign, &s)) out.push_back(s);
        }
        if (comma == std::string_view::npos) break;
        text = text.substr(comma + 1);
    }
    return out;
}

// Changes the common map only, not the per-device ones. A null or unknown name does nothing.
void apply_sources_to_map(const char* name, std::string_view text) {
    if (PsxButtonMap* e = entry_named(pad_input_state().controller_map, name ? name : ""))
        e->sources = parse_source_list(text);
}

void input_config_set_calls(const InputIniCalls* calls) { s_calls = calls ? calls : &kSystemCalls; }

// Sets the built-in sources first and lays the file over them, so keys the file leaves out, or a
// file that cannot be read, keep the defaults. The entries of the common map must already carry
// their names in table order, since the defaults are assigned by name.
void load_input_config(const char* argv0) {
    PadInputState& st = pad_input_state();
    clear_sources(st.controller_map);
    for (int i = 0; i < kPsxMapEntries; i++)
        apply_sources_to_map(st.controller_map[size_t(i)].name, kDefaultSources[i]);
    // Drops the device maps of an earlier load; they would otherwise be found and reused by the
    // parser instead of starting from the new common map.
    st.controller_maps_by_guid.clear();

    const std::filesystem::path folder = exe_dir_from_argv(argv0);
    const std::string path = (folder / "input.ini").string();
    struct stat info;
    if (s_calls->stat(path.c_str(), &info) != 0) {
        // Only a file that is surely absent gets the default; on any other
        // error the player's file may be there, so it is left alone.
        if (errno == ENOENT) write_default_file(path);
    } else {
        std::string text;
        if (read_whole(path, &text)) parse_input_ini(text);
    }
    // Without the program's path the bindings lie beside input.ini, never
    // in the working folder.
    const std::string beside = (folder / "").string();
    // `beside` ends in a separator, so its parent path is the folder itself and not the one above
    // it.
    psx_keybinds_init(argv0 != nullptr ? argv0 : beside.c_str());
}
