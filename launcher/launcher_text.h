// Text helpers of the launcher model: fixed-size fields are filled by
// cutting, never by overflowing.
#pragma once

#include <cstddef>
#include <cstring>

// Copies at most size - 1 bytes of `src` (null: "") and terminates.
inline void lm_copy_text(char* dst, size_t size, const char* src) {
    const size_t n = src ? strnlen(src, size - 1) : 0;
    memmove(dst, src ? src : "", n);
    dst[n] = 0;
}

// A host text when it says something, else the default.
inline const char* lm_text_or(const char* text, const char* fallback) {
    return text && *text ? text : fallback;
}

// The file-name part of a path: after the last "/" or "\\".
inline const char* lm_file_name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}
