// The one pending frame-capture request and its completion counter.
#include "host/frontend/present_shot.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/frontend/frontend_settings.h"
#include "host/settings/runtime_settings_record.h"
#include "platform/png_writer.h"
#include "platform/sdl_compat.h"

namespace {

// Keeps a single capture path for a present to pick up, and reports finished attempts through a
// counter. A requester copies its path in under the mutex, and a presenter's take copies it out
// and clears the pending flag, so one request yields one capture. The SDL capture then reads the
// frame back, writes the PNG and calls present_shot_done. To follow a request, note
// present_shot_seq beforehand, wait for it to change, then read present_shot_ok.
std::mutex s_present_shot_mtx;
uint8_t s_present_shot_pending;
char s_present_shot_path[512];
std::atomic<uint32_t> s_present_shot_seq;
int s_present_shot_ok;

}  // namespace

extern "C" {

int present_shot_request(const char* path) {
    if (!path || !path[0] || g_settings.window.headless) return 0;
    // The buffer holds 511 characters plus the terminator; a path of 512 is refused.
    const size_t n = std::strlen(path);
    // A cut path would name a file nobody asked for.
    if (n >= sizeof s_present_shot_path) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::memcpy(s_present_shot_path, path, n + 1);
    s_present_shot_pending = 1;
    return 1;
}

int present_shot_take(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    const size_t n = std::min(std::strlen(s_present_shot_path), size_t(size - 1));
    std::memcpy(buf, s_present_shot_path, n);
    buf[n] = '\0';
    s_present_shot_pending = 0;
    return 1;
}

void present_shot_done(int ok) {
    s_present_shot_ok = ok != 0;
    // The result is stored before this release increment, so a thread that sees the new count
    // through the acquire load also sees the matching result.
    s_present_shot_seq.fetch_add(1, std::memory_order_release);
}

uint32_t present_shot_seq(void) { return s_present_shot_seq.load(std::memory_order_acquire); }
int present_shot_ok(void) { return s_present_shot_ok; }

int present_shot_write_png(const char* path, const uint8_t* rgb, unsigned w, unsigned h) {
    if (!path || !rgb || w == 0 || h == 0) return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    int ok = png_write_rgb(f, rgb, w, h);
    // Buffered data may reach the disk only at close, so a failed close turns an apparent success
    // into a failure.
    if (std::fclose(f) != 0) ok = 0;
    // Only a file this call made is removed: never a device such as
    // /dev/full, which the capture may have been pointed at.
    if (!ok && regular) std::remove(path);
    return ok;
}

void present_shot_capture_sdl(SDL_Renderer* renderer) {
    char path[512];
    if (!present_shot_take(path, int(sizeof path))) return;
    int w = 0, h = 0;
    uint8_t* rgb = renderer ? sdlc_read_pixels_rgb24(renderer, &w, &h) : nullptr;
    // A missing renderer or failed readback still reaches present_shot_done with 0, so a requester
    // waiting on the counter is not left hanging.
    const int ok =
        rgb && w > 0 && h > 0 ? present_shot_write_png(path, rgb, unsigned(w), unsigned(h)) : 0;
    std::free(rgb);
    present_shot_done(ok);
}

}  // extern "C"
