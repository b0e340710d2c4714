// moderation.ini: the ignore and block list of the online lobby.
#include "launcher/tarvo_moderation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"

namespace {

// Holds a fixed-size list of players in memory and mirrors it to an ini file with one section per
// level. Loading sets the path and replaces the list; after that each change made through the
// setter rewrites the whole file. Level 1 is ignored, level 2 is blocked, and 0 stands for no
// entry. Look-ups compare the id only, never the name, and all functions work on the single state
// object `s`.
constexpr int kMaxEntries = 512;
constexpr size_t kIdMax = 39;
constexpr size_t kNameMax = 63;

struct ModerationEntry {
    char id[40];
    char name[64];
    int level;
};

struct ModerationState {
    ModerationEntry g_entries[kMaxEntries];
    int g_count;
    char g_path[1024];
    bool g_loaded;
};

ModerationState s;

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// `cap` counts characters without the terminator, so `out` needs cap + 1 bytes. That is why the
// limits are 39 and 63 for arrays of 40 and 64.
void copy_cut(char* out, size_t cap, const char* text, size_t len) {
    if (len > cap) len = cap;
    std::memcpy(out, text, len);
    out[len] = '\0';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Trims [b, e) in place: blanks and tabs at the start, blanks, tabs and line
// ends at the end.
void trim(const char*& b, const char*& e) {
    while (b < e && is_blank(*b)) ++b;
    while (e > b && (is_blank(e[-1]) || e[-1] == '\r' || e[-1] == '\n')) --e;
}

// Exact, case-sensitive match by linear search; a null or empty id gives -1, the same as an
// unknown one.
int find(const char* id) {
    if (!id || !*id) return -1;
    for (int i = 0; i < s.g_count; ++i)
        if (std::strcmp(s.g_entries[i].id, id) == 0) return i;
    return -1;
}

// The lobby's names are labels written one per line: a control character
// would break the line (or add entries), so it becomes a blank.
void set_name(ModerationEntry& e, const char* name) {
    copy_cut(e.name, kNameMax, name, std::strlen(name));
    for (char* p = e.name; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) *p = ' ';
}

// An id is stored only when loading the file gives the same key back.
bool id_reads_back(const char* id, size_t len) {
    // At the start of a line these characters would make the loader see a section or a comment
    // instead of a key.
    if (len == 0 || id[0] == '[' || id[0] == '#' || id[0] == ';') return false;
    // The loader trims outer blanks, so such an id would come back shorter and no longer match.
    if (is_blank(id[0]) || is_blank(id[len - 1])) return false;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        // '=' would end the key early, and a line break would split the entry in two.
        if (c < 0x20 || c == 0x7f || c == '=') return false;
    }
    return true;
}

void append_section(std::string& out, const char* title, int level) {
    bool any = false;
    // A level without entries writes no heading at all.
    for (int i = 0; i < s.g_count; ++i) any = any || s.g_entries[i].level == level;
    if (!any) return;
    out += "\n";
    out += title;
    out += "\n";
    for (int i = 0; i < s.g_count; ++i) {
        const ModerationEntry& e = s.g_entries[i];
        if (e.level != level) continue;
        out += e.id;
        out += " = ";
        out += e.name;
        out += "\n";
    }
}

void read_file(std::FILE* f) {
    char line[512];
    // Stays 0 until a known heading is met and returns to 0 at an unknown one, so keys outside the
    // two sections are skipped.
    int level = 0;
    while (std::fgets(line, sizeof line, f)) {
        const char* b = line;
        const char* e = line + std::strlen(line);
        trim(b, e);
        if (b == e || *b == '#' || *b == ';') continue;
        if (*b == '[') {
            const std::string section(b, e);
            level = section == "[ignored]" ? 1 : section == "[blocked]" ? 2 : 0;
            continue;
        }
        if (level == 0) continue;
        if (s.g_count >= kMaxEntries) break;
        const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
        const char* kb = b;
        // Without '=' the whole line is the id and the name is empty. Only the first '='
        // separates, so a name may contain more of them.
        const char* ke = eq ? eq : e;
        const char* nb = eq ? eq + 1 : e;
        const char* ne = e;
        trim(kb, ke);
        trim(nb, ne);
        const size_t klen = static_cast<size_t>(ke - kb);
        // An overlong key is dropped rather than cut, since a shortened id would be a different
        // key.
        if (klen == 0 || klen > kIdMax) continue;
        ModerationEntry& entry = s.g_entries[s.g_count++];
        entry = ModerationEntry{};
        copy_cut(entry.id, kIdMax, kb, klen);
        copy_cut(entry.name, kNameMax, nb, static_cast<size_t>(ne - nb));
        entry.level = level;
    }
}

}  // namespace

extern "C" {

void tarvo_moderation_load(const char* dir) {
    std::snprintf(s.g_path, sizeof s.g_path, "%s/moderation.ini", dir && *dir ? dir : ".");
    s.g_count = 0;
    // Set even if no file can be opened: the list is then empty, and the next save can create the
    // file.
    s.g_loaded = true;
    if (std::FILE* f = std::fopen(s.g_path, "rb")) {
        read_file(f);
        std::fclose(f);
    }
}

int tarvo_moderation_save(void) {
    // Before the first load there is no path to write to.
    if (!s.g_loaded) return -1;
    // The text is built from the list alone, so comments and unknown sections added by hand do not
    // survive a save.
    std::string text = kHeader;
    append_section(text, "[ignored]", 1);
    append_section(text, "[blocked]", 2);
    return psx_write_file_atomic(s.g_path, text.data(), text.size()) == 0 ? 0 : -1;
}

int tarvo_moderation_level(const char* id) {
    const int i = find(id);
    return i < 0 ? 0 : s.g_entries[i].level;
}

// True for blocked players as well, because blocking includes hiding.
int tarvo_moderation_is_ignored(const char* id) { return tarvo_moderation_level(id) != 0; }

int tarvo_moderation_is_blocked(const char* id) { return tarvo_moderation_level(id) == 2; }

void tarvo_moderation_set(const char* id, const char* name, int level) {
    if (!id || !*id) return;
    const int i = find(id);
    if (i >= 0) {
        ModerationEntry& e = s.g_entries[i];
        if (level != 0) {
            // A missing or empty name keeps the label stored earlier, so a caller that knows only
            // the id can change the level.
            if (name && *name) set_name(e, name);
            e.level = level;
        } else {
            // The last entry moves into the gap: removing index 1 of 4 puts entry 3 there. Order
            // is not kept, so an index used with tarvo_moderation_get may then mean another
            // player.
            e = s.g_entries[--s.g_count];
        }
        tarvo_moderation_save();
        return;
    }
    // Removing an unknown id does nothing, and a full list takes no new entry.
    if (level == 0 || s.g_count >= kMaxEntries) return;
    const size_t len = std::min(std::strlen(id), kIdMax);
    if (!id_reads_back(id, len)) return;
    ModerationEntry& e = s.g_entries[s.g_count++];
    e = ModerationEntry{};
    copy_cut(e.id, kIdMax, id, len);
    if (name && *name) set_name(e, name);
    e.level = level;
    tarvo_moderation_save();
}

int tarvo_moderation_count(void) { return s.g_count; }

int tarvo_moderation_get(int index, char* id_out, size_t id_size, char* name_out, size_t name_size,
                         int* level_out) {
    // Valid indexes run from 0 to the count minus 1. Each output is optional, and text is cut to
    // fit its buffer with the terminator included.
    if (index < 0 || index >= s.g_count) return 0;
    const ModerationEntry& e = s.g_entries[index];
    if (id_out && id_size) copy_cut(id_out, id_size - 1, e.id, std::strlen(e.id));
    if (name_out && name_size) copy_cut(name_out, name_size - 1, e.name, std::strlen(e.name));
    if (level_out) *level_out = e.level;
    return 1;
}

// Joins the blocked ids with ';' and returns the full length without the terminator, even when
// `out` is null or too small. A result of `size` or more therefore means that the list was cut.
size_t tarvo_moderation_blocked_list(char* out, size_t size) {
    size_t total = 0;
    size_t written = 0;
    bool stopped = false;
    if (out && size) out[0] = '\0';
    for (int i = 0; i < s.g_count; ++i) {
        const ModerationEntry& e = s.g_entries[i];
        if (e.level != 2) continue;
        const size_t len = std::strlen(e.id);
        const size_t sep = total ? 1 : 0;
        total += sep + len;
        if (!out || !size || stopped) continue;
        // Only whole ids are written, and nothing follows the first that does not fit. With size 8
        // and the ids abc, defgh and x, the second needs 3 + 1 + 5 + 1 = 10, so `out` holds abc
        // and the result is 11.
        if (written + sep + len + 1 > size) {
            stopped = true;
            continue;
        }
        if (sep) out[written++] = ';';
        std::memcpy(out + written, e.id, len);
        written += len;
        out[written] = '\0';
    }
    return total;
}

}  // extern "C"
