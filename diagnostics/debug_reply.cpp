/*
 * Reads fields out of request text and collects one command's reply in a growing buffer. The order
 * is begin, then the sent lines, then end; a line sent outside that span is dropped. Plain,
 * formatted and error replies all pass through append_line, the one place that grows the buffer
 * and applies the size limit. After the end, the caller can read data and length or swap the
 * buffer out. The field readers build on find_value and share no state with the reply.
 */
#include "diagnostics/debug_reply.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kInitialCap = 65536;

// The reply being collected; touched only by the emulation thread.
struct DebugReply {
    char* s_resp_buf;
    size_t s_resp_cap;
    size_t s_resp_len;
    int s_in_command;
};
DebugReply s_reply;

// Position just after `"key"` and any blanks and colons, or null.
const char* find_value(const char* text, const char* key) {
    if (!text || !key) return nullptr;
    char quoted[128];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    // Takes the first match at any depth of the text. The quotes in the pattern keep "frame" from
    // matching inside "frame_count".
    const char* p = std::strstr(text, quoted);
    if (!p) return nullptr;
    p += std::strlen(quoted);
    while (*p == ' ' || *p == '\t' || *p == ':') p++;
    return p;
}

}  // namespace

extern "C" int json_get_int(const char* text, const char* key, int def) {
    const char* p = find_value(text, key);
    if (!p) return def;
    if (*p == '"') p++;
    // Words such as true or null fall back to def instead of reading as 0.
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-') return def;
    return static_cast<int>(std::strtol(p, nullptr, 0));
}

extern "C" char* json_get_str(const char* text, const char* key, char* out, size_t cap) {
    const char* p = find_value(text, key);
    if (!p) return nullptr;
    if (!out || cap == 0) return out;
    size_t n = 0;
    if (*p == '"') {
        p++;
        // Escapes are not decoded: a backslash is copied as it is, and the first quote ends the
        // value.
        while (p[n] && p[n] != '"' && n + 1 < cap) {
            out[n] = p[n];
            n++;
        }
        out[n] = 0;
        return out;
    }
    while (p[n] && p[n] != '}' && p[n] != ' ' && p[n] != ',' && n + 1 < cap) {
        out[n] = p[n];
        n++;
    }
    out[n] = 0;
    bool digits = n > 0;
    for (size_t i = 0; i < n && digits; i++)
        digits = std::isdigit(static_cast<unsigned char>(out[i]));
    // Gives bare decimals the hexadecimal form that debug_req_hex expects: 4096 becomes "0x1000"
    // and reads back as 4096, while a quoted "4096" stays as it is and reads as 0x4096.
    if (digits) {
        unsigned long long v = std::strtoull(out, nullptr, 10);
        std::snprintf(out, cap, "0x%llX", v);
    }
    return out;
}

extern "C" int debug_req_hex(const char* text, const char* key, uint32_t* out) {
    char value[32];
    if (!json_get_str(text, key, value, sizeof value)) return 0;
    const char* p = value;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (out) *out = static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
    return 1;
}

extern "C" void json_escape_string(char* out, size_t cap, const char* text) {
    if (!out || cap == 0) return;
    size_t w = 0;
    if (text) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
            char esc[8];
            size_t n = 0;
            if (*p < 0x20) {
                n = static_cast<size_t>(std::snprintf(esc, sizeof esc, "\\u%04X", *p));
            } else if (*p == '"' || *p == '\\') {
                esc[0] = '\\';
                esc[1] = static_cast<char>(*p);
                n = 2;
            }
            if (n == 0) {
                if (w + 1 >= cap) break;
                out[w++] = static_cast<char>(*p);
            } else {
                // An escape goes in whole or not at all, with one byte kept for the NUL. A newline
                // takes six bytes, so it needs w + 6 < cap.
                if (w + n >= cap) break;
                std::memcpy(out + w, esc, n);
                w += n;
            }
        }
    }
    out[w] = 0;
}

extern "C" void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words,
                                  size_t count) {
    if (!buf || !pos || size < 2 || *pos + 2 > size) return;
    size_t p = *pos;
    buf[p++] = '[';
    // An element takes at most 13 characters with its comma, so the margin of 16 leaves space for
    // the closing bracket and the NUL. Null words give an empty array.
    for (size_t i = 0; words && i < count && p + 16 < size; i++) {
        int n = std::snprintf(buf + p, size - p, "%s\"0x%08X\"", i ? "," : "", words[i]);
        if (n < 0 || static_cast<size_t>(n) >= size - p) break;
        p += static_cast<size_t>(n);
    }
    if (p + 1 < size) {
        buf[p++] = ']';
        buf[p] = 0;
    }
    *pos = p;
}

extern "C" int debug_request_path_ok(const char* path) {
    if (!path || !*path || *path == '/' || *path == '\\') return 0;
    for (const char* p = path; *p;) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        // Only a component of exactly two dots is refused: "a/..b" passes, "a\..\b" does not.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return 0;
        p = *end ? end + 1 : end;
    }
    return 1;
}

static void append_line(const char* line, size_t len) {
    DebugReply& r = s_reply;
    if (!r.s_in_command) return;
    // The 2 covers the newline and the NUL; the NUL is not counted in s_resp_len, so the next line
    // overwrites it.
    size_t need = r.s_resp_len + len + 2;
    if (need > r.s_resp_cap) {
        size_t cap = r.s_resp_cap ? r.s_resp_cap : kInitialCap;
        while (cap < need) cap *= 2;
        // Drops the whole line and keeps those before it. Doubling from 64 KiB reaches the 64 MiB
        // limit exactly, so the full limit can be used. For example, 65000 bytes held plus a
        // 1000-byte line need 66002 and grow the buffer to 131072.
        if (cap > DEBUG_REPLY_MAX_BYTES) return;
        char* grown = static_cast<char*>(std::realloc(r.s_resp_buf, cap));
        // A failed realloc leaves the old block valid, so the reply collected so far survives.
        if (!grown) return;
        r.s_resp_buf = grown;
        r.s_resp_cap = cap;
    }
    std::memcpy(r.s_resp_buf + r.s_resp_len, line, len);
    r.s_resp_buf[r.s_resp_len + len] = '\n';
    r.s_resp_buf[r.s_resp_len + len + 1] = 0;
    r.s_resp_len += len + 1;
}

extern "C" void debug_server_send_line(const char* line) {
    if (line) append_line(line, std::strlen(line));
}

extern "C" int debug_server_send_fmt(const char* fmt, ...) {
    if (!fmt || !s_reply.s_in_command) return 0;
    char local[65536];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    if (static_cast<size_t>(n) < sizeof local) {
        append_line(local, static_cast<size_t>(n));
        return n;
    }
    char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big) return -1;
    // The first vsnprintf used up ap, so it has to be started again for the second pass.
    va_start(ap, fmt);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    append_line(big, static_cast<size_t>(n));
    std::free(big);
    // This is the formatted length, returned even if append_line dropped the line.
    return n;
}

extern "C" void debug_server_send_error(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

extern "C" void debug_reply_begin(void) {
    // Only the length is reset; the allocation is kept for the next reply.
    s_reply.s_resp_len = 0;
    if (s_reply.s_resp_buf) s_reply.s_resp_buf[0] = 0;
    s_reply.s_in_command = 1;
}
extern "C" void debug_reply_end(void) { s_reply.s_in_command = 0; }
extern "C" int debug_reply_in_command(void) { return s_reply.s_in_command; }
// The pointer holds until a later line grows the buffer or a swap hands it away.
extern "C" const char* debug_reply_data(void) {
    return s_reply.s_resp_buf ? s_reply.s_resp_buf : "";
}
extern "C" size_t debug_reply_length(void) { return s_reply.s_resp_len; }
extern "C" size_t debug_reply_room(void) {
    // Reserves the same two bytes as append_line, so a line of exactly this length still fits.
    size_t used = s_reply.s_resp_len + 2;
    return used < DEBUG_REPLY_MAX_BYTES ? DEBUG_REPLY_MAX_BYTES - used : 0;
}

// Ownership moves both ways. The incoming buffer has to come from malloc or realloc, or be null
// with capacity 0, because append_line may realloc it.
extern "C" void debug_reply_swap(char** buf, size_t* cap, size_t* len) {
    DebugReply& r = s_reply;
    char* b = r.s_resp_buf;
    size_t c = r.s_resp_cap, l = r.s_resp_len;
    r.s_resp_buf = *buf;
    r.s_resp_cap = *cap;
    r.s_resp_len = *len;
    *buf = b;
    *cap = c;
    *len = l;
}
