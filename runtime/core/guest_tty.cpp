#include "runtime/core/guest_tty.h"

#include <algorithm>
#include <cstdio>

namespace {

char s_guest_tty_ring[PSX_GUEST_TTY_RING_BYTES];
uint64_t s_guest_tty_total;
char s_guest_tty_line[PSX_GUEST_TTY_LINE_MAX + 1];
uint32_t s_guest_tty_line_len;
PsxGuestTtySink s_guest_tty_sink;

void flush_line() {
    s_guest_tty_line[s_guest_tty_line_len] = '\0';
    // A tool that shows the TTY itself prints each line once, through its sink.
    if (!s_guest_tty_sink) std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}

}  // namespace

extern "C" void psx_guest_tty_putchar(int c) {
    const char ch = char(c);
    s_guest_tty_ring[s_guest_tty_total % PSX_GUEST_TTY_RING_BYTES] = ch;
    s_guest_tty_total++;
    if (s_guest_tty_sink) s_guest_tty_sink(ch);
    if (ch == '\n') {
        flush_line();
        return;
    }
    if (s_guest_tty_line_len >= PSX_GUEST_TTY_LINE_MAX) flush_line();
    if (ch != '\r') s_guest_tty_line[s_guest_tty_line_len++] = ch;
}

extern "C" uint64_t psx_guest_tty_snapshot(char* buffer, uint64_t size, uint64_t* total) {
    if (total) *total = s_guest_tty_total;
    const uint64_t n = std::min<uint64_t>({size, PSX_GUEST_TTY_RING_BYTES, s_guest_tty_total});
    if (buffer) {
        const uint64_t first = s_guest_tty_total - n;
        for (uint64_t i = 0; i < n; i++)
            buffer[i] = s_guest_tty_ring[(first + i) % PSX_GUEST_TTY_RING_BYTES];
    }
    return n;
}

extern "C" void psx_guest_tty_reset(void) {
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}

extern "C" void psx_guest_tty_set_sink(PsxGuestTtySink sink) { s_guest_tty_sink = sink; }
