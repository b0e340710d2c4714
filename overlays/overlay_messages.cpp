// The loader's last-message buffer: the latest message only, truncated to
// 256 bytes, read by diagnostics. The publish thread writes it too, so each
// message is formatted apart and copied in whole.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "overlays/overlay_library.h"

namespace {
struct LoaderMessages {
    std::mutex guard;
    char s_last_msg[OVERLAY_LAST_MSG_BYTES];
};
LoaderMessages s;
}  // namespace

extern "C" {
const char* overlay_loader_last_msg(void) { return s.s_last_msg; }

void overlay_loader_log(const char* format, ...) {
    char text[OVERLAY_LAST_MSG_BYTES];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> hold(s.guard);
    std::memcpy(s.s_last_msg, text, sizeof text);
}
}
