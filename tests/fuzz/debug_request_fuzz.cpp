// Debug-server request lines through the field readers, the command-name
// rule and the escape routine, with every output capacity the commands use.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "diagnostics/debug_hooks.h"
#include "diagnostics/debug_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8191) return 0;  // the server cuts lines there
    const std::string line(reinterpret_cast<const char*>(data), size);
    // A zero byte in the input ends the text here, so the readers see only what precedes it.
    const char* text = line.c_str();
    static const size_t caps[] = {1, 2, 16, 32, 40, 64, 256, 512};
    static const char* keys[] = {"cmd", "id", "addr", "path", "ranges", ""};
    for (const char* key : keys) {
        (void)json_get_int(text, key, -7);
        for (size_t cap : caps) {
            char out[512];
            // The buffer starts uninitialised, so its length is measured only after a successful
            // read. A length equal to cap would mean the terminator fell outside the capacity.
            if (json_get_str(text, key, out, cap) && std::strlen(out) >= cap) __builtin_trap();
            char esc[512];
            json_escape_string(esc, cap, text);
            if (std::strlen(esc) >= cap) __builtin_trap();
        }
    }
    uint32_t ranges[8][2];
    int n = psx_debug_parse_trace_ranges(text, ranges, 8);
    if (n > 8) __builtin_trap();
    // Each range must have its low end strictly below its high end; a count of zero or less skips
    // the loop.
    for (int i = 0; i < n; i++)
        if (ranges[i][0] >= ranges[i][1]) __builtin_trap();
    uint32_t words[4] = {0, 1, 2, 3};
    char arr[64];
    // Starts the append at 0 to 47, leaving 17 to 64 bytes; size 100 gives 4.
    size_t pos = size % 48;
    append_word_array(arr, sizeof arr, &pos, words, 4);
    if (pos >= sizeof arr) __builtin_trap();
    return 0;
}
