/*
 * Sets one key in an INI text file by loading its lines into memory, editing that list and writing
 * the whole of it back; nothing is kept between calls. Both public functions go through one worker
 * and differ only in how strictly the section name is matched. Small line tests tell headers,
 * active assignments and commented-out ones apart, and the worker uses them to pick the single
 * line to replace or the place to insert a new one.
 */
#include "launcher/launcher_ini_kv.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/bindings/binding_text.h"

namespace {

std::string_view skip_blanks(std::string_view s) {
    const size_t at = s.find_first_not_of(" \t");
    return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

bool blank(std::string_view s) { return skip_blanks(s).empty(); }

bool header(std::string_view line) {
    line = skip_blanks(line);
    return !line.empty() && line[0] == '[';
}

// The name runs from after "[" to the first "]", or to the line's end when there is none. Blanks
// inside the brackets belong to it, so the exact match takes "  [player1]" but not "[ player1 ]".
bool header_named(std::string_view line, std::string_view section, bool exact) {
    if (!header(line)) return false;
    line = skip_blanks(line).substr(1);
    const std::string_view name = line.substr(0, line.find(']'));
    return exact ? name == section : binding_text_iequal(name, section);
}

// Whether the line starts with the key (letter case ignored), and the rest.
bool after_key(std::string_view line, std::string_view key, std::string_view* rest) {
    if (line.size() < key.size() || !binding_text_iequal(line.substr(0, key.size()), key))
        return false;
    *rest = line.substr(key.size());
    return true;
}

// "key =" (blanks allowed before "="): an active assignment of the key, and
// never one of a longer key that merely begins with it.
bool assigns(std::string_view line, std::string_view key) {
    std::string_view rest;
    if (!after_key(line, key, &rest)) return false;
    rest = skip_blanks(rest);
    return !rest.empty() && rest[0] == '=';
}

bool active_assignment(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    return (line.empty() || line[0] != '#') && assigns(line, key);
}

bool commented_assignment(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    return !line.empty() && line[0] == '#' && assigns(skip_blanks(line.substr(1)), key);
}

void write_key(const char* path, const char* section, const char* key, const char* value,
               bool exact) {
    if (!path || !section || !key) return;
    std::vector<std::string> lines;
    // A file that is there but cannot be read is never replaced by the one key.
    if (!binding_text_read_lines(path, &lines)) return;

    char line[768], head[96];
    std::snprintf(line, sizeof line, "%s = %s", key, value ? value : "");
    std::snprintf(head, sizeof head, "[%s]", section);

    size_t at = 0;
    while (at < lines.size() && !header_named(lines[at], section, exact)) at++;
    if (at == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.emplace_back(head);
        lines.emplace_back(line);
    } else {
        const size_t body = at + 1;
        size_t end = body;
        while (end < lines.size() && !header(lines[end])) end++;
        size_t found = end;
        // Two passes, so an active line wins even when a commented one stands above it: with "# A
        // = 1" before "A = 2", the second is replaced.
        for (size_t i = body; i < end && found == end; i++)
            if (active_assignment(lines[i], key)) found = i;
        for (size_t i = body; i < end && found == end; i++)
            if (commented_assignment(lines[i], key)) found = i;
        if (found != end) {
            lines[found] = line;
        } else {
            // Blank lines that part this section from the next stay below the new key: with the
            // header at index 4, keys at 5 and 6 and a blank at 7, the line goes in at 7 and the
            // blank moves to 8.
            size_t insert = body;
            for (size_t i = body; i < end; i++)
                if (!blank(lines[i])) insert = i + 1;
            lines.insert(lines.begin() + ptrdiff_t(insert), line);
        }
    }

    binding_text_write_lines(path, lines);
}

}  // namespace

void launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value) {
    write_key(path, section, key, value, false);
}

void launcher_ini_kv_write_exact(const char* path, const char* section, const char* key,
                                 const char* value) {
    write_key(path, section, key, value, true);
}
