// The loader's last-message buffer: the latest message only, truncated to
// 256 bytes, read by diagnostics.
#include <cstdarg>
#include <cstdio>

#include "overlays/overlay_library.h"

namespace {
char s_last_msg[OVERLAY_LAST_MSG_BYTES];
}

extern "C" {
const char* overlay_loader_last_msg(void) { return s_last_msg; }

void overlay_loader_log(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, format, ap);
    va_end(ap);
}
}
