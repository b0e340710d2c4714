/* Request field readers and the reply buffer of the debug server. Requests
 * are searched as plain text, not parsed as JSON; replies are text lines
 * appended to one growing buffer while a command runs. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_REPLY_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_REPLY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Integer value of "key" (quoted numbers too, C base 0), else `def`. */
int json_get_int(const char* text, const char* key, int def);
/* String value of "key" cut to cap - 1 characters; a bare decimal token comes
 * back as "0x%llX". Returns out, or null when the key is absent. */
char* json_get_str(const char* text, const char* key, char* out, size_t cap);
/* Address or word argument: the string value of "key" (a bare decimal number
 * arrives as hexadecimal) with an optional "0x", read as unsigned hex.
 * Returns 1 and the value, or 0 when the key is absent. */
int debug_req_hex(const char* text, const char* key, uint32_t* out);
/* Writes text escaped for a JSON string, cut to fit, always NUL-terminated. */
void json_escape_string(char* out, size_t cap, const char* text);
/* Appends ["0x%08X",...] at *pos, cut early rather than overflowing. */
void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, size_t count);

/* 1 when a file path from a request may be used: relative, not empty and
 * without ".." components, so it resolves under the working folder. */
int debug_request_path_ok(const char* path);

/* Reply lines: accepted only while a command runs, each followed by "\n". */
void debug_server_send_line(const char* line);
int debug_server_send_fmt(const char* fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* The one-line error reply {"id":id,"ok":false,"error":"text"}; the text is
 * the command's own fixed message, inserted as it is. */
void debug_server_send_error(int id, const char* text);

/* Largest reply the buffer grows to. */
#define DEBUG_REPLY_MAX_BYTES ((size_t)64 << 20)

/* The poll's side of the buffer: a command's lines are collected between
 * begin (which empties the buffer) and end. */
void debug_reply_begin(void);
void debug_reply_end(void);
int debug_reply_in_command(void);
/* Reply bytes collected so far, and their length. */
const char* debug_reply_data(void);
size_t debug_reply_length(void);
/* Bytes a command may still append before the 64 MiB cap, newline included. */
size_t debug_reply_room(void);
/* Exchanges the reply buffer with another (buffer, capacity, length), so the
 * reply can be sent by another thread while the next one is collected. */
void debug_reply_swap(char** buf, size_t* cap, size_t* len);

#ifdef __cplusplus
}
#endif

#endif
