/*
 * Runs the xwd program to dump the root window into a temporary file, then decodes that file into
 * packed pixels. The file lives from mkstemp to unlink, and it is decoded only after the child has
 * exited with status 0. The reader finishes its checks before it touches the output, so a refused
 * file leaves the earlier picture in place.
 */
#include "xwd_shot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

}  // namespace

// A 24-bit Xvfb screen gives 24 or 32 bits per pixel, depending on the
// visuals in use.
bool xwd_read(const char* path, XwdShot* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    // The fixed part of an XWD header is 25 words of 4 bytes, which covers the field reads below.
    if (d.size() < 100) return false;
    const uint32_t header = be32(&d[0]), format = be32(&d[8]), w = be32(&d[16]), h = be32(&d[20]);
    const uint32_t byte_order = be32(&d[28]), bpp = be32(&d[44]), bpl = be32(&d[48]);
    const uint32_t rmask = be32(&d[56]), gmask = be32(&d[60]), bmask = be32(&d[64]);
    const uint32_t ncolors = be32(&d[76]);
    // With exactly these masks a pixel value is already 0x00RRGGBB and needs no shifting.
    if (format != 2 || (bpp != 24 && bpp != 32) || rmask != 0xFF0000 || gmask != 0xFF00 ||
        bmask != 0xFF)
        return false;
    // Pixels follow the header and 12 bytes per colour entry: 160 and 256 entries give 3232.
    const size_t start = size_t(header) + size_t(ncolors) * 12;
    const uint32_t bytes = bpp / 8;
    // Rows may be padded, so bpl can exceed the pixel bytes: 5 pixels of 3 bytes may occupy 16.
    if (size_t(w) * bytes > bpl || start + size_t(bpl) * h > d.size()) return false;
    out->w = w;
    out->h = h;
    out->rgb.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* p = &d[start + size_t(y) * bpl + size_t(x) * bytes];
            const uint8_t* q = p + (bytes - 3);  // the colour bytes of a big-endian pixel
            // Bytes 33 22 11 in little-endian order and 11 22 33 in big-endian order both give
            // 0x112233.
            const uint32_t v = byte_order == 0 ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16
                                               : uint32_t(q[0]) << 16 | q[1] << 8 | q[2];
            out->rgb[size_t(y) * w + x] = v & 0xFFFFFF;
        }
    return true;
}

int xwd_screenshot(XwdShot* out) {
    char path[] = "/tmp/bx_xwd_shot_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    char* argv[] = {const_cast<char*>("xwd"),
                    const_cast<char*>("-root"),
                    const_cast<char*>("-silent"),
                    const_cast<char*>("-out"),
                    path,
                    nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xwd", nullptr, nullptr, argv, environ) != 0) {
        unlink(path);
        return 77;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) status = -1;
    // A signal, a nonzero exit code or a failed wait all leave status nonzero.
    const bool ran = status == 0;
    const bool ok = ran && xwd_read(path, out);
    unlink(path);
    if (!ok)
        std::fprintf(stderr, "xwd_screenshot: %s\n", ran ? "unreadable picture" : "xwd failed");
    return ok ? 0 : 1;
}
