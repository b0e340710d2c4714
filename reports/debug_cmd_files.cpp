// File paths and PNG files of the debug commands that write pictures.
#include "reports/debug_cmd_files.h"

#include <cstdio>
#include <memory>
#include <new>

#include "diagnostics/debug_reply.h"
#include "platform/png_writer.h"

extern "C" int debug_request_path(const char* req, char* out, size_t cap) {
    return json_get_str(req, "path", out, cap) != nullptr;
}

// Only paths that stay under the working directory: a request could
// otherwise overwrite any file the process may write.
extern "C" int debug_path_allowed(int id, const char* path) {
    if (debug_request_path_ok(path)) return 1;
    debug_server_send_error(id, "path refused (relative, under the working directory, no ..)");
    return 0;
}

extern "C" void debug_path_echo(char* out, size_t cap, const char* path) {
    json_escape_string(out, cap, path);
}

extern "C" const char* debug_write_rgb_png(const char* path, const uint8_t* rgb, unsigned w,
                                           unsigned h) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return "cannot open file";
    const int ok = png_write_rgb(f, rgb, w, h);
    std::fclose(f);
    return ok ? nullptr : "png encode failed";
}

extern "C" const char* debug_write_argb_png(const char* path, const uint32_t* argb, unsigned w,
                                            unsigned h) {
    const size_t n = size_t(w) * size_t(h);
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[n * 3 + 1]);
    if (!rgb) return "alloc failed";
    for (size_t i = 0; i < n; i++) {
        rgb[i * 3] = uint8_t(argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i]);
    }
    return debug_write_rgb_png(path, rgb.get(), w, h);
}
