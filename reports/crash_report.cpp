// The last-run report: built in one static buffer with ReportText (no stdio,
// no allocation) and written with open/write/rename, so the same code serves
// the fatal stop, the exit handler and the signal handlers.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "reports/crash_report_internal.h"
#include "reports/crash_handlers.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_hooks.h"
#include "diagnostics/debug_ring_window.h"
#include "reports/debug_server.h"
#include "reports/guest_report_blocks.h"
#include "reports/report_text.h"
#include "host/frontend/stack_profile.h"
#include "overlays/overlay_loader.h"
#include "platform/proc_maps.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_miss.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/fntrace.h"

#ifndef BRANTOVEX_RELEASE_CHANNEL
// Joined to the neighbouring string literals in append_head, so a build that defines it must
// supply a quoted string literal.
#define BRANTOVEX_RELEASE_CHANNEL "nightly"
#endif

namespace {

constexpr const char* kReportPath = "psx_last_run_report.json";
// Sits in the same working folder as the final file, because rename() replaces a file in one step
// only within one filesystem.
constexpr const char* kReportTmp = "psx_last_run_report.json.tmp";

constexpr size_t kReportBytes = 8u * 1024 * 1024;
char s_report[kReportBytes];
// Producer texts land here before they are copied in.
char s_re954[8192];
char s_stack_profile[24576];
char s_xprobe[1048576];
char s_ce_profile[49152];
// The escape calls below pass the buffer size less one as the limit: 383 here, 639 for s_degraded,
// 519 for s_module and s_name. A change of size needs the matching limit changed too.
char s_reason[384];
char s_degraded[640];
char s_module[520];
char s_name[520];

// Taken with exchange() at the start of a dump and cleared at its end. It also guards the static
// buffers of this file, which two writers could not share.
std::atomic<int> s_dump_busy{0};

// Set while a report is written from a signal handler: producers of other
// modules are not called there.
bool s_in_signal;

using diag::ReportText;

// ---- small helpers -------------------------------------------------------

void format_utc(char out[24]) {
    // Empty until the date is complete, so each early return below leaves an empty timestamp
    // rather than a partial one.
    out[0] = 0;
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return;
    int64_t secs = ts.tv_sec;
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    // Civil date from days since 1970-01-01.
    days += 719468;
    // The shift moved day zero to 1 March of year 0, so the leap day falls at the end of a counted
    // year. An era is 400 years, which is exactly 146097 days. For 29 February 2000, 11016 days
    // become 730484, giving era 4 and day of era 146096.
    const int64_t era = days / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days passed so far in the era before dividing by 365. In the example this
    // is (146096 - 100 + 4 - 1) / 365 = 399, so y is 1999 and doy is 365.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 days is the length of five months from March on. With
    // doy 365, mp is 1827 / 153 = 11, the day is 365 - 337 + 1 = 29 and the month is 2.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so 1999 becomes 2000 in
    // the example.
    if (m <= 2) ++y;
    if (y < 0 || y > 9999) return;
    const int64_t parts[6] = {y, m, d, rem / 3600, rem / 60 % 60, rem % 60};
    const char seps[6] = {'-', '-', 'T', ':', ':', 'Z'};
    int k = 0;
    for (int i = 0; i < 6; ++i) {
        const int width = i == 0 ? 4 : 2;
        int64_t v = parts[i];
        for (int w = width - 1; w >= 0; --w) {
            out[k + w] = char('0' + v % 10);
            v /= 10;
        }
        k += width;
        out[k++] = seps[i];
    }
    out[k] = 0;
}

bool write_all(int fd, const char* data, size_t len) {
    while (len) {
        const ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= size_t(n);
    }
    return true;
}

// Replaces the report file; false when it could not be written.
bool write_report_file(const char* data, size_t len) {
    const int fd = open(kReportTmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, data, len);
    // The call stands before "&& ok" so that it runs even after a failed write; with close() the
    // same order keeps the descriptor from leaking. The data is synced before the rename, so the
    // final name is not given to a file whose contents have yet to reach the disk.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // A failed rename, like a failed write, leaves the older report in place and drops the
    // temporary file.
    if (!ok || rename(kReportTmp, kReportPath) != 0) {
        unlink(kReportTmp);
        return false;
    }
    return true;
}

const char* base_name(const char* path) {
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') b = p + 1;
    return b;
}

void key(ReportText& t, const char* name) { t.s("  \"").s(name).s("\": "); }
void member(ReportText& t, const char* name) { t.s("    \"").s(name).s("\": "); }
void ptr_hex(ReportText& t, uintptr_t v) { t.c('"').x(v, 16).c('"'); }
void ox(ReportText& t, uint64_t v) { t.s("\"0x").x(v, 1).c('"'); }

// ---- guest memory peeks ---------------------------------------------------

void append_ram_peeks(ReportText& t, const CPUState* cpu) {
    t.begin();
    key(t, "ram_peeks");
    t.c('{');
    t.end();
    diag::GuestPeek peeks[diag::kGuestPeekCount];
    diag::guest_peek_choice(cpu, peeks);
    for (int i = 0; i < diag::kGuestPeekCount; ++i) diag::append_ram_peek(t, peeks[i], i > 0);
    diag::append_ram_peek(t, {"scratchpad", 0x1F800000u, memory_get_scratchpad_ptr() ? 1024u : 0u},
                          true);
    t.begin();
    t.s("},\n");
    t.end();
}

// ---- sections -------------------------------------------------------------

void append_head(ReportText& t, const char* reason) {
    diag::escape_json_text(reason, s_reason, 383, false);
    if (!s_reason[0]) std::strcpy(s_reason, "(unknown)");
    const char* degraded = autocompile_degraded_reason();
    diag::escape_json_text(degraded, s_degraded, 639, true);
    char stamp[24];
    format_utc(stamp);
    static char origin[64];
    diag::escape_json_text(psx_crash_trace_exit_origin(), origin, sizeof origin - 1, false);

    t.begin();
    t.s("{\n");
    key(t, "reason");
    t.c('"').s(s_reason).s("\",\n");
    key(t, "exit_origin");
    t.c('"').s(origin).s("\",\n");
    t.end();
    t.begin();
    key(t, "autocompile_degraded");
    t.u(degraded ? 1 : 0).s(",\n");
    key(t, "autocompile_degraded_reason");
    t.c('"').s(s_degraded).s("\",\n");
    // A card that could not be created or saved in this run ("" when none).
    const char* card_path = "";
    const char* problem = memcard_problem(nullptr, &card_path);
    static char card_line[640], card[1300];
    // The path is added only when there is a problem, so a run without one gives an empty field.
    // The line is cut at 639 characters, and the buffer for the escaped copy has room for twice
    // that.
    std::snprintf(card_line, sizeof card_line, problem[0] ? "%s (%s)" : "%s", problem, card_path);
    diag::escape_json_text(card_line, card, sizeof card - 1, true);
    key(t, "memcard_problem");
    t.c('"').s(card).s("\",\n");
    key(t, "build");
    t.s("\"" BRANTOVEX_RELEASE_CHANNEL " (" __DATE__ " " __TIME__ ")\",\n");
    key(t, "timestamp");
    t.c('"').s(stamp).s("\",\n");
    key(t, "frame");
    t.u(s_frame_count).s(",\n");
    key(t, "dispatch_depth");
    t.i(g_psx_dispatch_depth).s(",\n");
    key(t, "last_func_addr");
    t.a32(g_debug_current_func_addr).s(",\n");
    key(t, "last_store_pc");
    t.a32(g_debug_last_store_pc).s(",\n");
    t.end();

    static char interp_reason[256];
    diag::escape_json_text(g_dirty_ram.g_dirty_ram_last_unsupported_reason
                               ? g_dirty_ram.g_dirty_ram_last_unsupported_reason
                               : "(none)",
                           interp_reason, sizeof interp_reason - 1, false);
    t.begin();
    key(t, "interp_unsupported");
    t.s("{\n");
    member(t, "midblock_count");
    t.u(g_dirty_ram.g_dirty_ram_unsupported_midblock).s(",\n");
    member(t, "pc");
    t.a32(g_dirty_ram.g_dirty_ram_last_unsupported_pc).s(",\n");
    member(t, "insn");
    t.a32(g_dirty_ram.g_dirty_ram_last_unsupported_insn).s(",\n");
    member(t, "reason");
    t.c('"').s(interp_reason).s("\",\n");
    member(t, "block_entry");
    t.a32(g_dirty_ram.g_dirty_ram_last_unsupported_entry).s(",\n");
    member(t, "entry_ra");
    t.a32(g_dirty_ram.g_dirty_ram_last_unsupported_entry_ra).s(",\n");
    member(t, "entry_sp");
    t.a32(g_dirty_ram.g_dirty_ram_last_unsupported_entry_sp).s(",\n");
    member(t, "insns_into_block");
    t.u(g_dirty_ram.g_dirty_ram_last_unsupported_insns).s("\n  },\n");
    t.end();
}

// The stack scans read the stack word by word on purpose, across frames and
// their guard zones; the address sanitizer must not check these reads.
__attribute__((no_sanitize("address"), noinline)) uintptr_t raw_stack_word(uintptr_t slot) {
    // volatile forces one real load per call. The caller must already know that the slot lies in a
    // readable mapping, since a bad one would fault inside the report writer.
    return *reinterpret_cast<const volatile uintptr_t*>(slot);
}

// Keeps the mapping of the last address in region, so a walk through one stack looks it up once.
// On a false result region may be null; callers may use region->hi only after true.
bool readable(uintptr_t addr, const PsxMapping*& region) {
    if (!region || addr < region->lo || addr >= region->hi) region = psx_maps_find(addr);
    return region && (region->prot & PSX_MAP_READ);
}

void append_fault(ReportText& t, const PsxFaultInfo* f, bool have_maps) {
    const PsxMapping* stack = have_maps && f->sp ? psx_maps_find(f->sp) : nullptr;
    const PsxMapping* code = have_maps && f->pc ? psx_maps_find(f->pc) : nullptr;
    uintptr_t module_base = 0;
    s_module[0] = 0;
    if (code && code->path[0]) {
        module_base = psx_maps_module_base(code);
        diag::escape_json_text(code->path, s_module, 519, false);
    }
    // Only a segmentation fault carries an access kind here; other signals keep "?". A SIGSEGV
    // that is neither write nor execute is reported as a read.
    const char* access = "?";
    if (f->signo == SIGSEGV)
        access = f->access == PSX_FAULT_WRITE     ? "write"
                 : f->access == PSX_FAULT_EXECUTE ? "execute"
                                                  : "read";

    t.begin();
    key(t, "seh");
    t.s("{\n");
    member(t, "code");
    t.a32(uint32_t(f->signo)).s(",\n");
    member(t, "address");
    ptr_hex(t, f->pc);
    t.s(",\n");
    member(t, "access");
    t.c('"').s(access).s("\",\n");
    member(t, "fault_addr");
    t.s("\"0x").x(f->signo == SIGSEGV && f->has_fault_addr ? f->fault_addr : 0, 16).s("\",\n");
    member(t, "rip");
    ox(t, f->pc);
    t.s(",\n");
    member(t, "rsp");
    ox(t, f->sp);
    t.s(",\n");
    member(t, "stack_base");
    ox(t, stack ? stack->hi : 0);
    t.s(",\n");
    member(t, "stack_limit");
    ox(t, stack ? stack->lo : 0);
    t.s(",\n");
    member(t, "thread_id");
    t.i(psx_current_thread_id()).s(",\n");
    member(t, "registers");
    const char* names[5] = {"rax", "rcx", "rdx", "r8", "r9"};
    t.c('{');
    for (int i = 0; i < 5; ++i) {
        if (i) t.s(", ");
        t.c('"').s(names[i]).s("\": ");
        ox(t, f->regs[i]);
    }
    t.s("},\n");
    member(t, "module");
    t.c('"').s(s_module).s("\",\n");
    member(t, "module_base");
    ptr_hex(t, module_base);
    t.s(",\n");
    member(t, "module_offset");
    // Independent of where the module was loaded: pc 0x401234 with base 0x400000 gives 0x1234. An
    // unknown module gives 0.
    ox(t, module_base ? f->pc - module_base : 0);
    t.s(",\n");
    member(t, "stack_scan");
    t.s("[\n");
    t.end();

    int entries = 0;
    if (have_maps && f->sp) {
        const PsxMapping* region = nullptr;
        // Rounded down to an eight-byte boundary, where return addresses are stored. At most 512
        // words, 4096 bytes, are examined and at most 24 entries written.
        uintptr_t slot = f->sp & ~uintptr_t(7);
        for (int i = 0; i < 512 && entries < 24; ++i, slot += 8) {
            // Stopping at the first unreadable word ends the walk at the edge of the mapped stack
            // instead of faulting there. The readable() test must come first, as it sets region.
            if (!readable(slot, region) || slot + 8 > region->hi) break;
            const uintptr_t v = raw_stack_word(slot);
            if (v <= 0xFFFF) continue;
            const PsxMapping* m = psx_maps_find(v);
            // A word that points into image code is listed whether or not a call put it there, so
            // the result is a set of candidates and not an exact call chain.
            if (!psx_maps_is_image_code(m)) continue;
            diag::escape_json_text(base_name(m->path), s_name, 519, false);
            t.begin();
            if (entries) t.s(",\n");
            t.s("      {\"module\": \"").s(s_name).s("\", \"offset\": ");
            ox(t, v - psx_maps_module_base(m));
            t.c('}');
            // Counts only entries that end() accepted, so the next comma follows an entry that is
            // really in the text.
            if (t.end()) ++entries;
        }
    }
    t.begin();
    t.s("\n    ]\n  },\n");
    t.end();
}

void append_cpu(ReportText& t, const CPUState* cpu) {
    t.begin();
    key(t, "cpu");
    if (!cpu) {
        t.s("null,\n");
        t.end();
        return;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    t.s("{\n");
    member(t, "pc");
    t.a32(cpu->pc).s(",\n");
    member(t, "hi");
    t.a32(cpu->hi).s(",\n");
    member(t, "lo");
    t.a32(cpu->lo).s(",\n");
    member(t, "sr");
    t.a32(sr).s(",\n");
    member(t, "cause");
    t.a32(cpu->cop0[PSX_COP0_CAUSE]).s(",\n");
    member(t, "epc");
    t.a32(cpu->cop0[PSX_COP0_EPC]).s(",\n");
    member(t, "iec");
    // The current interrupt enable is bit 0 of the status register, and mask bit 2 is bit 10,
    // since the mask field starts at bit 8. An sr of 0x00000401 gives 1 for both.
    t.u(sr & 1).s(",\n");
    member(t, "im2");
    t.u((sr >> 10) & 1).s(",\n");
    member(t, "gpr");
    t.c('[');
    for (int i = 0; i < 32; ++i) {
        if (i) t.c(',');
        t.a32(cpu->gpr[i]);
    }
    t.s("]\n  },\n");
    t.end();
}

void append_overlay_loader(ReportText& t) {
    int active = 0, valid = 0, regions = 0, copied = 0, found = 0;
    uint32_t last_crc = 0;
    overlay_loader_get_status(&active, &valid, &regions, nullptr, 0, nullptr, 0, nullptr, 0,
                              &copied, &last_crc, &found);
    uint32_t loads = 0, invalidations = 0, revalidations = 0;
    uint64_t disp_native = 0, disp_interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &disp_native, &disp_interp, &stale,
                                nullptr, nullptr, nullptr, nullptr, &revalidations);
    const uint32_t inprogress = overlay_loader_get_inprogress();
    const int frozen = overlay_loader_load_frozen();
    const int resimulating = 0;  // netplay is absent from this build

    t.begin();
    key(t, "overlay_loader");
    t.s("{\n");
    member(t, "inprogress");
    t.a32(inprogress).s(",\n");
    member(t, "load_freeze");
    t.i(frozen).s(",\n");
    member(t, "resimulating");
    t.i(resimulating).s(",\n");
    member(t, "loads_allowed");
    t.i(!frozen && !resimulating ? 1 : 0).s(",\n");
    member(t, "active");
    t.i(active).s(",\n");
    member(t, "valid_count");
    t.i(valid).s(",\n");
    member(t, "registered");
    t.i(overlay_loader_registered_count()).s(",\n");
    member(t, "regions_checked");
    t.i(regions).s(",\n");
    member(t, "last_crc");
    t.a32(last_crc).s(",\n");
    member(t, "last_file_found");
    t.i(found).s(",\n");
    member(t, "loads");
    t.u(loads).s(",\n");
    member(t, "invalidations");
    t.u(invalidations).s(",\n");
    member(t, "revalidations");
    t.u(revalidations).s(",\n");
    member(t, "stale_blocked");
    t.u(stale).s(",\n");
    member(t, "disp_native");
    t.u(disp_native).s(",\n");
    member(t, "disp_interp");
    t.u(disp_interp).s("\n  },\n");
    t.end();
}

void append_recent(ReportText& t) {
    const uint64_t total = g_disp_tail_seq;
    const uint64_t count = debug_ring::newest(total, PSX_DISP_TAIL_SIZE, 64).n;
    t.begin();
    key(t, "recursion_func");
    t.a32(g_dirty_ram.g_psx_recursion_func).s(",\n");
    key(t, "recent_fn");
    t.s("{\"total\": ").u(total).s(", \"count\": ").u(count).s(", \"addrs\": [");
    for (uint64_t i = 0; i < count; ++i) {
        if (i) t.c(',');
        // Walks from oldest to newest: with total 100 and count 64, i covers sequence numbers 36
        // to 99, each reduced to its slot in the ring.
        t.a32(g_disp_tail[(total - count + i) % PSX_DISP_TAIL_SIZE].address);
    }
    t.s("]},\n");
    t.end();
}

void append_producer(ReportText& t, const char* name, int (*producer)(char*, int), char* buf,
                     int size) {
    // Keeps strlen() below valid when the producer returns a length but stores nothing.
    buf[0] = 0;
    const int len = producer(buf, size);
    if (len <= 0) return;
    // A returned length at or past the buffer size is taken to mean that the text was cut, so the
    // length of what is stored is used instead.
    const size_t n = size_t(len) < size_t(size) ? size_t(len) : std::strlen(buf);
    t.begin();
    if (name) key(t, name);
    t.n(buf, n);
    if (name) t.s(",\n");
    t.end();
}

void append_native_stack(ReportText& t, const PsxFaultInfo* f, bool have_maps) {
    uintptr_t base = 0, text_lo = 0, text_hi = 0;
    const bool own = psx_own_image_text(&base, &text_lo, &text_hi) != 0;
    t.begin();
    key(t, "native_stack");
    t.s("{\n");
    member(t, "module_base");
    ox(t, base);
    t.s(",\n");
    member(t, "text_lo_rva");
    ox(t, own ? text_lo - base : 0);
    t.s(",\n");
    member(t, "text_hi_rva");
    ox(t, own ? text_hi - base : 0);
    t.s(",\n");
    member(t, "frames");
    t.c('[');
    if (!t.end()) return;

    // Where the scan starts: the faulting context, or the interrupted one
    // when the report is written on the alternate signal stack.
    volatile uintptr_t here = 0;
    uintptr_t start = uintptr_t(&here);
    if (f && f->sp)
        start = f->sp;
    else if (s_in_signal && psx_crash_signals_interrupted_sp())
        start = psx_crash_signals_interrupted_sp();
    start &= ~uintptr_t(7);

    static uint32_t hist_rva[24];
    static uint32_t hist_n[24];
    int hist_count = 0;
    int total = 0, runs = 0;
    uint32_t run_rva = 0;
    int run_n = 0;
    auto emit_run = [&]() {
        if (run_n == 0 || runs >= 256) return;
        t.begin();
        if (runs) t.c(',');
        t.s("{\"rva\":\"0x").x(run_rva, 1).s("\",\"n\":").i(run_n).c('}');
        if (t.end()) ++runs;
    };

    const PsxMapping* stack = have_maps && own ? psx_maps_find(start) : nullptr;
    if (stack && (stack->prot & PSX_MAP_READ)) {
        const uintptr_t stack_base = stack->hi;
        const uint8_t* code_lo = reinterpret_cast<const uint8_t*>(text_lo);
        for (uintptr_t slot = start; slot + 8 <= stack_base && total < 300000; slot += 8) {
            const uintptr_t v = raw_stack_word(slot);
            // The pattern test looks back as far as p[-6]; starting at text_lo + 7 keeps those
            // reads inside the program's own code.
            if (v < text_lo + 7 || v >= text_hi) continue;
            const uint8_t* p = code_lo + (v - text_lo);
            // The bytes ahead of the address help tell a return address from an ordinary pointer
            // into the code. A near call is E8 plus a four-byte displacement, five bytes in all,
            // so its opcode is at p[-5]; FF 15 with four displacement bytes starts at p[-6]. A
            // chance match is still possible.
            const bool call = p[-5] == 0xE8 || (p[-6] == 0xFF && p[-5] == 0x15) ||
                              (p[-3] == 0xFF && ((p[-2] >= 0xD0 && p[-2] <= 0xD7) ||
                                                 (p[-2] >= 0x10 && p[-2] <= 0x17))) ||
                              (p[-4] == 0xFF && p[-3] >= 0x50 && p[-3] <= 0x57);
            if (!call) continue;
            const uint32_t rva = uint32_t(v - base);
            ++total;
            // Equal neighbours are folded, which keeps deep recursion short: the matches A, A, A,
            // B become A with n 3 and B with n 1.
            if (run_n && rva == run_rva) {
                ++run_n;
            } else {
                emit_run();
                run_rva = rva;
                run_n = 1;
            }
            int h = 0;
            while (h < hist_count && hist_rva[h] != rva) ++h;
            // The first 24 distinct addresses get a slot, in order of appearance; a later new one
            // is left out of the histogram but still counts in total.
            if (h < hist_count)
                ++hist_n[h];
            else if (hist_count < 24) {
                hist_rva[hist_count] = rva;
                hist_n[hist_count++] = 1;
            }
        }
        // A run is written when a different address follows it, so the last one is still pending
        // here.
        emit_run();
    }

    t.begin();
    t.s("],\n");
    member(t, "total_frames");
    t.i(total).s(",\n");
    member(t, "runs_emitted");
    t.i(runs).s(",\n");
    member(t, "histogram");
    t.c('[');
    t.end();
    for (int h = 0; h < hist_count; ++h) {
        t.begin();
        if (h) t.c(',');
        t.s("{\"rva\":\"0x").x(hist_rva[h], 1).s("\",\"n\":").u(hist_n[h]).c('}');
        t.end();
    }
    t.begin();
    t.s("]\n  },\n");
    t.end();
}

void append_tails(ReportText& t) {
    const uint64_t dtotal = crash_trace_dispatch_seq_get();
    // With dtotal 300 the loop below reads sequence numbers 44 to 299, oldest first.
    const uint64_t dcount = dtotal < 256 ? dtotal : 256;
    t.begin();
    key(t, "dispatch_tail");
    t.s("{\"total\": ").u(dtotal).s(", \"count\": ").u(dcount).s(", \"addrs\": [");
    t.end();
    for (uint64_t i = 0; i < dcount; ++i) {
        t.begin();
        if (i) t.c(',');
        t.a32(crash_trace_dispatch_ring_get(uint32_t(dtotal - dcount + i)));
        t.end();
    }
    t.begin();
    t.s("]},\n");
    t.end();

    const uint64_t utotal = crash_trace_unknown_seq_get();
    const uint64_t ucount = utotal < 50 ? utotal : 50;
    t.begin();
    key(t, "unknown_dispatch_tail");
    t.s("{\"total\": ").u(utotal).s(", \"count\": ").u(ucount).s(", \"entries\": [");
    t.end();
    for (uint64_t i = 0; i < ucount; ++i) {
        CrashUnknownDispatch r;
        crash_trace_unknown_get(&r, uint32_t(utotal - ucount + i));
        t.begin();
        if (i) t.c(',');
        t.s("{\"seq\":").u(r.seq).s(",\"addr\":").a32(r.addr).s(",\"phys\":").a32(r.phys);
        t.s(",\"ra\":").a32(r.ra).s(",\"a0\":").a32(r.a0).s(",\"a1\":").a32(r.a1);
        t.s(",\"frame\":").u(r.frame).c('}');
        t.end();
    }
    t.begin();
    t.s("]},\n");
    t.end();

    static uint32_t pcs[50], homes[50];
    static uint64_t counts[50];
    static int32_t kinds[50];
    unsigned top = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
    if (top > 50) top = 50;
    t.begin();
    key(t, "segment_misses");
    t.s("{\"total\": ")
        .u(psx_segment_miss_total())
        .s(", \"unique\": ")
        .u(psx_segment_miss_unique());
    t.s(", \"top\": [");
    t.end();
    for (unsigned i = 0; i < top; ++i) {
        t.begin();
        if (i) t.c(',');
        t.s("{\"pc\":").a32(pcs[i]).s(",\"home\":").a32(homes[i]).s(",\"count\":").u(counts[i]);
        t.s(",\"kind\":\"").s(psx_segment_miss_kind_name(kinds[i])).s("\"}");
        t.end();
    }
    t.begin();
    t.s("]},\n");
    t.end();

    // The log holds a single record, so at most one entry is listed while total still gives the
    // sequence count.
    const uint64_t btotal = g_dirty_ram.g_dirty_ram_block_log_seq;
    const DirtyRamBlockLog& b = g_dirty_ram.g_dirty_ram_block_log;
    t.begin();
    key(t, "dirty_block_tail");
    t.s("{\"total\": ").u(btotal).s(", \"count\": ").u(btotal ? 1 : 0).s(", \"entries\": [");
    if (btotal) {
        t.s("{\"seq\":").u(b.seq).s(",\"target\":").a32(b.target).s(",\"ra\":").a32(b.ra);
        t.s(",\"a0\":").a32(b.a0).s(",\"a1\":").a32(b.a1).s(",\"frame\":").u(b.frame).c('}');
    }
    t.s("]}\n");
    t.end();
}

}  // namespace

// Clips the copy at the end of the region found and returns 0 for addresses outside both regions,
// so the caller must use the returned length and not len.
extern "C" uint32_t crash_peek_guest(uint32_t guest_addr, void* dst, uint32_t len) {
    if (!dst || !len) return 0;
    // Drops the top three address bits, so the segments that mirror one physical address read
    // alike: 0x80010000 and 0xA0010000 both become 0x00010000.
    const uint32_t phys = guest_addr & 0x1FFFFFFFu;
    if (phys >= 0x1F800000u && phys <= 0x1F8003FFu) {
        const uint8_t* pad = memory_get_scratchpad_ptr();
        if (!pad) return 0;
        const uint32_t off = phys - 0x1F800000u;
        // With a 1024-byte pad, address 0x1F8003F0 and a length of 32 give off 1008 and copy 16
        // bytes.
        const uint32_t n = len < PSX_SCRATCHPAD_BYTES - off ? len : PSX_SCRATCHPAD_BYTES - off;
        std::memcpy(dst, pad + off, n);
        return n;
    }
    // Any of bits 23 to 28 set means an address at or above 0x00800000, which includes the
    // hardware registers, where a read could change device state.
    if (phys & 0x1F800000u) return 0;
    const uint32_t size = g_psx_ram_size;
    // Folds the mirrors of RAM: with a mask of 0x1FFFFF, 0x00200010 becomes 0x10. A read near the
    // end is cut there and does not wrap to the start.
    const uint32_t off = phys & g_psx_ram_mask;
    if (!g_psx_ram || off >= size) return 0;
    const uint32_t n = len < size - off ? len : size - off;
    std::memcpy(dst, g_psx_ram + off, n);
    return n;
}

// Must be set before the dump starts, as it selects the sections written and the stack scanned.
// The dump does not clear it.
void crash_report_set_in_signal(bool on) { s_in_signal = on; }
bool crash_report_busy() { return s_dump_busy.load() != 0; }

// Writes the file twice. The first version ends with a null native_stack; the second replaces it
// after the stack scan and the dispatch tails. A call made while another is running returns 0 at
// once instead of waiting, since it may have interrupted that very writer.
extern "C" int psx_crash_trace_dump(const char* reason, const PsxFaultInfo* fault) {
    // One writer at a time; a fault inside the writer leaves the early file.
    if (s_dump_busy.exchange(1) != 0) return 0;
    // Refreshed before any section, because the fault section and the stack walk judge addresses
    // against this map; on failure both skip their raw stack reads.
    const bool have_maps = psx_maps_refresh() > 0;
    // The last 64 bytes stay free for the closing text.
    ReportText t(s_report, kReportBytes - 64);
    append_head(t, reason);
    if (fault) append_fault(t, fault, have_maps);
    append_cpu(t, debug_cpu_ptr);
    append_ram_peeks(t, debug_cpu_ptr);
    append_overlay_loader(t);
    append_recent(t);
    if (!s_in_signal) {
        append_producer(t, nullptr, dirty_ram_re954_json, s_re954, sizeof s_re954);
        append_producer(t, "stack_profile", stack_profile_json, s_stack_profile,
                        sizeof s_stack_profile);
        append_producer(t, "xprobe", dirty_ram_xprobe_json, s_xprobe, sizeof s_xprobe);
        append_producer(t, "ce_profile", ce_profile_json, s_ce_profile, sizeof s_ce_profile);
    }

    // Early write: a complete report even if the stack scan below faults.
    static const char kEarlyTail[] = "  \"native_stack\": null\n}\n";
    // Copied in at the text's end without moving pos(), so the full native_stack section later
    // overwrites this tail. Its 25 bytes fit in the 64 kept free even when the text area is full.
    std::memcpy(s_report + t.pos(), kEarlyTail, sizeof kEarlyTail - 1);
    write_report_file(s_report, t.pos() + sizeof kEarlyTail - 1);

    append_native_stack(t, fault, have_maps);
    append_tails(t);
    const size_t end = t.pos();
    std::memcpy(s_report + end, "}\n", 2);
    // If this write fails, an early report already in place stays on disk, though the return value
    // is 0.
    const bool ok = write_report_file(s_report, end + 2);
    if (!ok) {
        // Plain write(2): this may run inside a signal handler.
        static const char kNotWritten[] = "brantovex: cannot write psx_last_run_report.json\n";
        const ssize_t said = write(STDERR_FILENO, kNotWritten, sizeof kNotWritten - 1);
        (void)said;
    }
    const int len = ok ? int(end + 2) : 0;
    s_dump_busy.store(0);
    return len;
}
