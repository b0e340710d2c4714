/*
 * Stores each event together with a snapshot of the execution state in a preallocated ring, and
 * renders the retained events as JSON into a buffer or a file. The running number serves as total,
 * as next sequence number and, modulo the ring size, as next slot. Both dumps walk the records
 * that end at that number, oldest first, and share one formatter.
 */
#include "diagnostics/event_ring.h"

#include <cstdio>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/recorder_stamps.h"

namespace {

EventRingRecord s_ring[EVENT_RING_SIZE];  // 3 MiB, preallocated
uint64_t s_seq;

// Returns the length the whole text needs, as snprintf does, even when the buffer cut it short; a
// caller that advances by it must clamp it first.
int format_record(char* buf, size_t size, const EventRingRecord& r) {
    return std::snprintf(
        buf, size,
        "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
        "\"detail\":%u,\"aux\":\"0x%08X\"}",
        (unsigned long long)r.seq, (unsigned long long)r.cycle, event_ring_kind_name(r.kind),
        event_ring_mode_name(r.mode), r.pc, r.func, r.ovl, r.istat, r.imask, unsigned(r.detail),
        r.aux);
}

}  // namespace

extern "C" int event_ring_record_aux(int kind, int detail, uint32_t aux) {
    const RecorderStamps& stamps = g_recorder_stamps;
    // Read once, so the stored overlay and the mode derived from it agree. A nonzero overlay takes
    // precedence over the interpreter flag.
    const uint32_t ovl = stamps.overlay_in_progress();
    const int mode = ovl                          ? EVENT_MODE_NATIVE_OVERLAY
                     : *stamps.interpreter_active ? EVENT_MODE_INTERP
                                                  : EVENT_MODE_STATIC;
    EventRingRecord& r = s_ring[s_seq % EVENT_RING_SIZE];
    r.seq = s_seq;
    r.cycle = stamps.cycle();
    r.pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ovl = ovl;
    r.istat = *stamps.irq_status;
    r.imask = *stamps.irq_mask;
    r.aux = aux;
    r.kind = uint16_t(kind);
    r.mode = uint8_t(mode);
    // Only the low 8 bits are kept: a detail of 300 is stored as 44.
    r.detail = uint8_t(detail);
    ++s_seq;
    return mode;
}

extern "C" int event_ring_record(int kind, int detail) {
    return event_ring_record_aux(kind, detail, 0);
}

extern "C" void event_ring_clear(void) {
    s_seq = 0;
    std::memset(s_ring, 0, sizeof s_ring);
}

extern "C" uint64_t event_ring_total(void) { return s_seq; }

extern "C" int event_ring_dump_json(char* buf, int size, int n) {
    if (!buf || size <= 0) return 0;
    if (n <= 0) n = 256;
    uint64_t count = s_seq < EVENT_RING_SIZE ? s_seq : EVENT_RING_SIZE;
    if (count > uint64_t(n)) count = uint64_t(n);
    size_t pos = 0;
    const size_t cap = size_t(size);
    // Advances by what was really written, leaving the terminator's byte. With cap 100 and pos 90,
    // a reported length of 25 moves pos to 99. Since pos stays below cap, cap - pos cannot wrap.
    auto put = [&](int len) {
        if (len > 0) pos += size_t(len) < cap - pos ? size_t(len) : cap - pos - 1;
    };
    put(std::snprintf(buf, cap, "{\"total\":%llu,\"events\":[", (unsigned long long)s_seq));
    const uint64_t first = s_seq - count;
    for (uint64_t i = 0; i < count; ++i) {
        if (pos + 600 >= cap) break;  // keep room to close the text
        if (i) put(std::snprintf(buf + pos, cap - pos, ","));
        put(format_record(buf + pos, cap - pos, s_ring[(first + i) % EVENT_RING_SIZE]));
    }
    put(std::snprintf(buf + pos, cap - pos, "]}"));
    return int(pos);
}

// Unlike the buffer dump this writes a bare array, without the total, and takes no limit on the
// records.
extern "C" int event_ring_dump_file(const char* path) {
    std::FILE* f = std::fopen(path ? path : "event_ring.json", "w");
    if (!f) return -1;
    const uint64_t count = s_seq < EVENT_RING_SIZE ? s_seq : EVENT_RING_SIZE;
    const uint64_t first = s_seq - count;
    // The longest record is under 300 characters even with 20-digit counters, so none is cut here.
    char line[512];
    std::fputs("[", f);
    for (uint64_t i = 0; i < count; ++i) {
        if (i) std::fputs(",\n", f);
        format_record(line, sizeof line, s_ring[(first + i) % EVENT_RING_SIZE]);
        std::fputs(line, f);
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return int(count);
}

// The table follows the order of EventRingKind; a number past its end reads the same as kind 0.
extern "C" const char* event_ring_kind_name(unsigned kind) {
    static const char* const kNames[] = {"NONE",         "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                         "ISTAT_CHANGE", "DMA_KICK",    "DMA_DONE", "MODE",
                                         "DMA_SCHED",    "ENQ",         "DEQ"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "NONE";
}

extern "C" const char* event_ring_mode_name(unsigned mode) {
    switch (mode) {
        case EVENT_MODE_STATIC:
            return "STATIC";
        case EVENT_MODE_NATIVE_OVERLAY:
            return "NATIVE_OVERLAY";
        case EVENT_MODE_INTERP:
            return "INTERP";
        default:
            return "UNKNOWN";
    }
}
