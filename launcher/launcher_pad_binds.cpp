// The gamepad mapping stores: binding a layout's store to its file, the
// remembered pads and their rows, and the questions the launcher's views ask
// on every refresh (a path compare and a scan of at most 16 slots).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/bindings/binding_text.h"
#include "launcher/launcher_pad_binds_store.h"
#include "platform/sdl_compat.h"

namespace {

// Keeps gamepad mappings in memory, one store per spec, and answers the launcher's questions from
// there. Nearly every public operation first calls ensure_init, which finds or claims the spec's
// store and reads the file when the store is not loaded or the path differs. Reading operations
// then look a pad up by GUID, while changing ones, except delete, also create an entry for a new
// GUID. Changes are made in the store and followed by pad_write_ini, so memory and file move
// together. The stores are shared static state without a lock, and a returned entry points into
// them.
struct PadBindsState {
    PadBindStore s_stores[TUI_PAD_MAX_STORES];
};
PadBindsState s_pad;

constexpr const char* kUnbound = "(unbound)";

// Cuts the GUID to what the guid field can hold, so a long one still equals its stored copy. Null
// becomes empty, which find_map and alloc_map both refuse.
std::string_view guid_text(const char* guid) {
    return std::string_view(guid ? guid : "").substr(0, sizeof PadDeviceMap::guid - 1);
}

// A d-pad direction claimed by two rows: the row that is not on its own
// default gives the direction back and returns to its default.
bool heal_cardinals(const PadBindSpec* spec, char (*rows)[48]) {
    // Clamping both ends keeps the scan inside the rows in use, even with a negative
    // first_cardinal or a cardinal_count that runs past the last row.
    const int first = std::max(spec->first_cardinal, 0);
    const int end = std::min(first + spec->cardinal_count, pad_rows(spec));
    bool changed = false;
    for (int i = first; i < end; i++) {
        if (!rows[i][0] || std::strcmp(rows[i], pad_default(spec, i)) == 0) continue;
        for (int j = first; j < end; j++) {
            const char* dj = pad_default(spec, j);
            // Only a clash with a row on its own default is repaired. If up and down both hold
            // up's default, down returns to its own; if the two are swapped, neither is on its
            // default and both stay.
            if (j != i && std::strcmp(rows[j], dj) == 0 && std::strcmp(rows[i], dj) == 0) {
                pad_put(rows[i], pad_default(spec, i));
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// Tells whether some line, after leading white space, begins with one of the null-terminated
// list's prefixes. Comparing at position 0 means a prefix further along the line does not count.
bool has_probe_line(std::string_view text, const char* const* probe) {
    bool found = false;
    binding_text_split(text, '\n', [&found, probe](std::string_view line) {
        const size_t at = line.find_first_not_of(" \t\r\n\v\f");
        if (at == std::string_view::npos) return;
        for (const char* const* p = probe; *p; p++)
            if (line.substr(at).rfind(*p, 0) == 0) found = true;
    });
    return found;
}

// Stores are matched by the spec's address, not its contents, so callers must pass the same spec
// object each time. A null spec marks a free slot, and a claimed slot keeps its spec; a further
// spec beyond the last slot gets null.
PadBindStore* store_for(const PadBindSpec* spec) {
    for (PadBindStore& s : s_pad.s_stores)
        if (s.spec == spec) return &s;
    for (PadBindStore& s : s_pad.s_stores) {
        if (s.spec) continue;
        s = PadBindStore{};
        s.spec = spec;
        return &s;
    }
    std::fprintf(stderr,
                 "[pad_binds] no free store for spec %p \xE2\x80\x94 raise TUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

PadBindStore* ensure_init(const PadBindSpec* spec, const char* path) {
    if (!spec) return nullptr;
    PadBindStore* store = store_for(spec);
    if (!store) return nullptr;
    // The path is cut before both the compare and the copy, so an overlong path does not look
    // changed on each call and force a reload.
    const std::string_view want = std::string_view(path ? path : "input.ini").substr(0, 1023);
    if (store->loaded && store->path[0] && want == store->path) return store;
    pad_put(store->path, want);
    std::string text;
    const int err = pad_load_ini(store, &text);
    bool repaired = heal_cardinals(spec, store->mapping);
    // heal_cardinals stands on the left of the || so that it runs for each remembered pad; the
    // other way round, the first repair would skip the rest.
    for (PadDeviceMap& pad : store->devices)
        if (pad.in_use) repaired = heal_cardinals(spec, pad.rows) || repaired;
    const bool legacy = spec->legacy_probe && !has_probe_line(text, spec->legacy_probe);
    // The file is written back when loading reported an error, a direction was repaired, or the
    // spec has probe prefixes and no line matched them. An unchanged file is otherwise left alone.
    if (err != 0 || repaired || legacy) pad_write_ini(store);
    store->loaded = 1;
    return store;
}

PadDeviceMap* find_map(PadBindStore* store, const char* guid) {
    const std::string_view g = guid_text(guid);
    if (g.empty()) return nullptr;
    for (PadDeviceMap& pad : store->devices)
        if (pad.in_use && g == pad.guid) return &pad;
    return nullptr;
}

// Copies text into a caller's buffer, cut to size - 1.
void put_text(char* buf, int size, std::string_view text) {
    if (!buf || size <= 0) return;
    const size_t n = std::min(text.size(), size_t(size - 1));
    text.copy(buf, n);
    buf[n] = 0;
}

// The exact name "Gamepad" counts as no name, so it neither replaces a stored name nor appears in
// the list of known pads.
bool pad_named(const char* name) { return name && name[0] && std::strcmp(name, "Gamepad") != 0; }

}  // namespace

int pad_rows(const PadBindSpec* spec) { return std::clamp(spec->count, 0, kPadRows); }

const char* pad_default(const PadBindSpec* spec, int row) {
    return spec->defaults && spec->defaults[row] ? spec->defaults[row] : "";
}

// Returns the pad's existing entry or fills the first free one. A new entry starts with the spec's
// deadzone and the store's default mapping, with the spec's default where a mapping row is empty.
// Null means an empty GUID or no free slot. Nothing is written here; callers save after their own
// changes.
PadDeviceMap* alloc_map(PadBindStore* store, std::string_view guid) {
    guid = guid.substr(0, sizeof PadDeviceMap::guid - 1);
    if (guid.empty()) return nullptr;
    for (PadDeviceMap& pad : store->devices)
        if (pad.in_use && guid == pad.guid) return &pad;
    for (PadDeviceMap& pad : store->devices) {
        if (pad.in_use) continue;
        pad = PadDeviceMap{};
        pad.in_use = 1;
        pad.deadzone = store->spec->default_deadzone;
        pad_put(pad.guid, guid);
        for (int i = 0; i < pad_rows(store->spec); i++)
            pad_put(pad.rows[i],
                    store->mapping[i][0] ? store->mapping[i] : pad_default(store->spec, i));
        return &pad;
    }
    return nullptr;
}

void pad_store_name(PadDeviceMap* pad, std::string_view name) {
    pad_put(pad->name, name);
    // Control characters become spaces, since a line break would split the name's line in the
    // file. The unsigned cast keeps UTF-8 bytes from 0x80 up from looking negative and being
    // replaced.
    for (char* c = pad->name; *c; c++)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = ' ';
}

void tui_pad_binds_init(const PadBindSpec* spec, const char* path) {
    if (!spec) return;
    // Clearing loaded forces a fresh read even when the path is the same, which ensure_init would
    // otherwise skip.
    if (PadBindStore* store = store_for(spec)) store->loaded = 0;
    ensure_init(spec, path);
}

int tui_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid,
                           const char* name, int deadzone) {
    PadBindStore* store = ensure_init(spec, path);
    PadDeviceMap* pad = store ? alloc_map(store, guid_text(guid)) : nullptr;
    if (!pad) return 0;
    // A name the user chose is kept; the reported name fills in only when there is no custom name
    // or the stored one is empty.
    if (pad_named(name) && (!pad->name_custom || !pad->name[0])) pad_store_name(pad, name);
    // A negative deadzone means leave the current one. In tui_pad_binds_save_profile it means the
    // spec's default instead.
    if (deadzone >= 0) pad->deadzone = std::min(deadzone, 100);
    pad_write_ini(store);
    return 1;
}

int tui_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid,
                               const char* name, int custom, int deadzone) {
    PadBindStore* store = ensure_init(spec, path);
    PadDeviceMap* pad = store ? alloc_map(store, guid_text(guid)) : nullptr;
    if (!pad) return 0;
    if (name && name[0]) pad_store_name(pad, name);
    pad->name_custom = custom != 0;
    pad->deadzone = std::clamp(deadzone < 0 ? spec->default_deadzone : deadzone, 0, 100);
    pad_write_ini(store);
    return 1;
}

int tui_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid,
                         const char* name) {
    PadBindStore* store = ensure_init(spec, path);
    // The name is checked before alloc_map, so a refused rename does not use up a slot for an
    // unknown pad.
    if (!store || !name || !name[0]) return 0;
    PadDeviceMap* pad = alloc_map(store, guid_text(guid));
    if (!pad) return 0;
    pad_store_name(pad, name);
    pad->name_custom = 1;
    pad_write_ini(store);
    return 1;
}

int tui_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* store = ensure_init(spec, path);
    // Looks up without allocating, so deleting an unknown pad returns 0 and leaves the file
    // untouched. Clearing the entry also clears in_use, which frees the slot.
    PadDeviceMap* pad = store ? find_map(store, guid) : nullptr;
    if (!pad) return 0;
    *pad = PadDeviceMap{};
    pad_write_ini(store);
    return 1;
}

void tui_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, int row,
                         char* buf, int size) {
    if (!buf || size <= 0) return;
    buf[0] = 0;
    PadBindStore* store = ensure_init(spec, path);
    if (!store || row < 0 || row >= pad_rows(spec)) return put_text(buf, size, kUnbound);
    // A remembered pad's own rows, else the default mapping; an empty row is
    // one the file unbinds ("none"), and the game then leaves it unbound.
    const PadDeviceMap* pad = find_map(store, guid);
    const char* text = pad ? pad->rows[row] : store->mapping[row];
    put_text(buf, size, text[0] ? text : kUnbound);
}

int tui_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, int row,
                      int kind, int code, int direction) {
    PadBindStore* store = ensure_init(spec, path);
    if (!store || row < 0 || row >= pad_rows(spec)) return 0;
    PadDeviceMap* pad = alloc_map(store, guid_text(guid));
    if (!pad) return 0;
    // Stays empty for a kind other than 1 or 2 and for a button without a name; an empty row is
    // shown as "(unbound)".
    char element[48] = "";
    if (kind == 1) {
        const char* button = sdlc_gamepad_string_for_button(code);
        pad_put(element, button ? button : "");
    } else if (kind == 2) {
        const char* axis = sdlc_gamepad_string_for_axis(code);
        // The sign is part of the element: axis "leftx" with direction -1 is stored as "leftx-",
        // while 0 or a positive direction gives "leftx+".
        std::snprintf(element, sizeof element, "%s%s", axis ? axis : "axis",
                      direction < 0 ? "-" : "+");
    }
    pad_put(pad->rows[row], element);
    pad_write_ini(store);
    return 1;
}

int tui_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* store = ensure_init(spec, path);
    PadDeviceMap* pad = store ? alloc_map(store, guid_text(guid)) : nullptr;
    if (!pad) return 0;
    // Goes back to the spec's defaults, not to the store's default mapping. The name and deadzone
    // stay, and an unknown pad is added first.
    for (int i = 0; i < pad_rows(spec); i++) pad_put(pad->rows[i], pad_default(spec, i));
    pad_write_ini(store);
    return 1;
}

int tui_pad_binds_known_count(const PadBindSpec* spec, const char* path) {
    PadBindStore* store = ensure_init(spec, path);
    if (!store) return 0;
    int n = 0;
    for (const PadDeviceMap& pad : store->devices) n += pad.in_use ? 1 : 0;
    return n;
}

int tui_pad_binds_known_at(const PadBindSpec* spec, const char* path, int n, char* guid,
                           int guid_size, char* name, int name_size) {
    PadBindStore* store = ensure_init(spec, path);
    if (!store || n < 0) return 0;
    for (const PadDeviceMap& pad : store->devices) {
        // Free slots are skipped without counting, so n is a position among remembered pads. With
        // slots 0 and 2 in use, n = 1 passes slot 0 and returns slot 2.
        if (!pad.in_use || n-- > 0) continue;
        put_text(guid, guid_size, pad.guid);
        const size_t len = std::strlen(pad.guid);
        if (pad_named(pad.name)) {
            put_text(name, name_size, pad.name);
        } else if (len >= 8) {
            // Without a usable name, the last eight characters of the GUID help tell pads apart in
            // the list.
            put_text(name, name_size,
                     std::string("Controller \xE2\x80\xA6") + (pad.guid + len - 8));
        } else {
            put_text(name, name_size, "Controller");
        }
        return 1;
    }
    return 0;
}

// Returns 0 both for an unknown pad and for a remembered one without a name; the buffer is then an
// empty string.
int tui_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* buf,
                       int size) {
    put_text(buf, size, "");
    PadBindStore* store = ensure_init(spec, path);
    const PadDeviceMap* pad = store ? find_map(store, guid) : nullptr;
    if (!pad) return 0;
    put_text(buf, size, pad->name);
    return pad->name[0] != 0;
}

int tui_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* store = ensure_init(spec, path);
    const PadDeviceMap* pad = store ? find_map(store, guid) : nullptr;
    return pad && pad->name_custom ? 1 : 0;
}

int tui_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* store = ensure_init(spec, path);
    const PadDeviceMap* pad = store ? find_map(store, guid) : nullptr;
    if (pad) return std::clamp(pad->deadzone, 0, 100);
    return spec ? spec->default_deadzone : 0;
}

void tui_pad_binds_sibling_path(const char* base, const char* name, char* buf, int size) {
    if (!buf || size <= 0) return;
    buf[0] = 0;
    if (!name || !name[0]) return;
    const std::string_view b = base ? base : "";
    const size_t sep = b.find_last_of("/\\");
    const std::string_view dir = sep == std::string_view::npos ? "" : b.substr(0, sep + 1);
    put_text(buf, size, dir);
    // Stops when the folder already fills the buffer. Otherwise the name overwrites the folder's
    // terminator: "cfg/input.ini" with "keys.ini" gives "cfg/keys.ini", and a size of 8 cuts it to
    // "cfg/key".
    if (dir.size() >= size_t(size - 1)) return;
    put_text(buf + dir.size(), int(size - dir.size()), name);
}
