// Reading the binding files (keybinds.ini, config.ini): the whole file at
// once and whole lines, so that a long line is never parsed in pieces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reads the file at path into out: 0, or the errno of the failed open or read
// (out is then empty).
int binding_text_read(const char* path, std::string* out);

// The lines of a file that is rewritten in place: split at LF, a CR before
// the LF (or ending the file) dropped; a missing file has none. False when
// the file is there but cannot be read, so that it is never replaced.
bool binding_text_read_lines(const char* path, std::vector<std::string>* lines);
// Writes the lines back, each ended by LF, through a temporary file: 0, or
// -1 with the old file untouched.
int binding_text_write_lines(const char* path, const std::vector<std::string>& lines);

// The text without the given characters at either end.
std::string_view binding_text_trim(std::string_view s, std::string_view set = " \t\r\n\v\f");

// Calls fn(piece) for every piece of text between separators; an empty
// last piece is not visited. Split at '\n', the pieces are whole lines (a
// carriage return before the line feed is left for the caller's trim).
template <class Fn>
void binding_text_split(std::string_view text, char sep, Fn&& fn) {
    while (!text.empty()) {
        const size_t at = text.find(sep);
        fn(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
}

// The decimal number at the start of a value, as atoi reads it (leading
// blanks and a sign, then digits; 0 without any), held to the int range.
int binding_text_int(std::string_view text);

// ASCII letter case folding of the binding files' names.
bool binding_text_iequal(std::string_view a, std::string_view b);
std::string binding_text_lower(std::string_view s);
