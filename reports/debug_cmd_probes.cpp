// The PC probe, the cycle watch, the interpreter's boundary probe, the
// store probe ring and the two profile snapshots.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reports/debug_cmd_traces.h"
#include "diagnostics/debug_hooks.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_trace_dump.h"
#include "diagnostics/debug_trace_probes.h"
#include "reports/debug_trace_rings.h"
#include "reports/debug_watch.h"
#include "host/frontend/stack_profile.h"
#include "runtime/dispatch/dispatch_records.h"

using namespace debug_trace_dump;

// The one PC probe state that the environment path and the arm, dump and clear handlers share. It
// starts zeroed, so disarmed and with no slots, and then gets a sample limit of 32, the same
// default handle_pc_probe_arm uses when a request has no n.
DebugPcProbe g_debug_pc_probe = [] {
    DebugPcProbe p{};
    p.s_pc_probe_sample_max = 32;
    return p;
}();

namespace {

// The intro code's probe sets, numbered from 1.
constexpr uint32_t kProbeSets[5][9] = {
    {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10, 0x80044D18, 0x80044DA4, 0x80044E58,
     0x80044EC8},
    {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268,
     0x80044DA4},
    {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C,
     0x8006A6B8},
    {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580, 0x800441A8, 0x80052F98, 0x800444EC,
     0x80044DA4},
    {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20,
     0x80044580},
};

// Disarms before wiping the slots and samples. The watched PCs go with the counts, so the probe
// has to be armed again with a new list. s_pc_probe_sample_max is left as it was; both arming
// paths set it themselves afterwards.
void probe_empty(DebugPcProbe& p) {
    p.s_pc_probe_armed = 0;
    p.s_pc_probe_n = 0;
    p.s_pc_probe_sample_n = 0;
    std::memset(p.s_pc_probe, 0, sizeof p.s_pc_probe);
    std::memset(p.s_pc_probe_samples, 0, sizeof p.s_pc_probe_samples);
}

// Masks the address first, so two spellings that differ just in the masked-off bits share one
// slot. A zero, a duplicate or an address past the last free slot is dropped without an error; a
// caller can tell from s_pc_probe_n how many were taken.
void probe_add(DebugPcProbe& p, uint32_t pc) {
    pc &= kPhys;
    if (!pc || p.s_pc_probe_n >= PC_PROBE_SLOTS) return;
    // The scan keeps one slot per PC when a set and a list overlap: set 1 plus a list naming
    // 0x80044580 again still gives that address a single slot.
    for (int i = 0; i < p.s_pc_probe_n; i++)
        if (p.s_pc_probe[i].pc == pc) return;
    p.s_pc_probe[p.s_pc_probe_n++].pc = pc;
}

// wq_intro 0 adds nothing, 2 to 5 their set, anything else set 1.
void probe_add_set(DebugPcProbe& p, int set) {
    if (set == 0) return;
    // Set numbers start at 1 and rows at 0, so set 3 reads row 2, while 7 or -1 falls back to row
    // 0.
    const uint32_t* pcs = kProbeSets[(set >= 2 && set <= 5) ? set - 1 : 0];
    // Sets 2, 3 and 5 hold eight addresses, so their ninth element is a zero filled in by the
    // language. Looping to 9 for all rows works because probe_add drops zeros.
    for (int i = 0; i < 9; i++) probe_add(p, pcs[i]);
}

// Addresses with C base prefix, separated by commas, blanks, tabs or line feeds.
void probe_add_list(DebugPcProbe& p, const char* text) {
    // A null text ends the loop at once, as does an empty one.
    for (const char* s = text; s && *s;) {
        if (*s == ',' || *s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') {
            s++;
            continue;
        }
        char* end = nullptr;
        // Base 0 lets the prefix decide: 0x10 is 16, 010 is 8 and plain 10 is ten. A hexadecimal
        // address therefore needs its 0x.
        unsigned long v = std::strtoul(s, &end, 0);
        // No digits were consumed, so going on would loop forever on the same character. The rest
        // of the text is dropped but earlier addresses stay: "0x80044580,x,0x80044C80" adds just
        // the first.
        if (end == s) break;
        probe_add(p, static_cast<uint32_t>(v));
        s = end;
    }
}

}  // namespace

// Arms the probe from two environment variables, which can be combined. Returns 1 when at least
// one PC was added and 0 otherwise.
extern "C" int debug_pc_probe_arm_from_env(void) {
    const char* intro = std::getenv("PSX_WQ_INTRO_PROBE");
    const char* list = std::getenv("PSX_PC_PROBE");
    // An unset or empty value, or one starting with 0, turns the set off, so "03" does not select
    // set 3. A word such as "yes" passes this test, but atoi turns it into 0 and probe_add_set
    // then adds nothing.
    const bool use_intro = intro && intro[0] && intro[0] != '0';
    // Leaves before probe_empty, so with neither variable in use the existing probe state is
    // untouched.
    if (!use_intro && !(list && *list)) return 0;
    DebugPcProbe& p = g_debug_pc_probe;
    probe_empty(p);
    p.s_pc_probe_sample_max = 48;
    // The set goes in before the list, so if the slots run out it is the list's later addresses
    // that are dropped.
    if (use_intro) probe_add_set(p, std::atoi(intro));
    if (list) probe_add_list(p, list);
    if (p.s_pc_probe_n == 0) return 0;
    // Armed last, once the slots and the sample limit are in place.
    p.s_pc_probe_armed = 1;
    std::printf("brantovex: pc_probe armed (%d pcs)\n", p.s_pc_probe_n);
    std::fflush(stdout);
    return 1;
}

// Replaces the whole probe setup. The old state is wiped before the request is read, so a request
// that yields no PC ends in an error with the probe disarmed and its earlier counts and samples
// gone.
extern "C" void handle_pc_probe_arm(int id, const char* req) {
    DebugPcProbe& p = g_debug_pc_probe;
    probe_empty(p);
    p.s_pc_probe_sample_max = static_cast<uint32_t>(clamp_int(json_get_int(req, "n", 32), 1, 64));
    // Defaults to 0, so a request with just pcs gets no built-in set. The reply echoes this number
    // as given: 9 adds set 1 but is reported as 9.
    const int wq_intro = json_get_int(req, "wq_intro", 0);
    probe_add_set(p, wq_intro);
    char pcs[512];
    if (json_get_str(req, "pcs", pcs, sizeof pcs)) probe_add_list(p, pcs);
    if (p.s_pc_probe_n == 0)
        return debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or wq_intro=1..5");
    p.s_pc_probe_armed = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"wq_intro\":%d}", id,
        p.s_pc_probe_n, p.s_pc_probe_sample_max, wq_intro);
}

// Sends one JSON object in several pieces, so a return added between the first and last send would
// leave it unclosed. Reading changes nothing, and a dump can be repeated or taken while the probe
// is armed.
extern "C" void handle_pc_probe_dump(int id, const char*) {
    const DebugPcProbe& p = g_debug_pc_probe;
    // Caps the loop at the array size in case the counter has gone past it. The samples_n field
    // still reports the raw counter, so it can be larger than the number of samples listed.
    const uint32_t samples =
        p.s_pc_probe_sample_n < PC_PROBE_SAMPLES ? p.s_pc_probe_sample_n : PC_PROBE_SAMPLES;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,"
        "\"slots\":[",
        id, p.s_pc_probe_armed, p.s_pc_probe_n, p.s_pc_probe_sample_max, p.s_pc_probe_sample_n);
    for (int i = 0; i < p.s_pc_probe_n; i++) {
        const PcProbeSlot& s = p.s_pc_probe[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,"
            "\"last_t0\":\"0x%08X\",\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\","
            "\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\","
            "\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
            i ? "," : "", s.pc, static_cast<unsigned long long>(s.count), s.t0_zero, s.t0_nonzero,
            s.last_t0, s.last_fp, s.last_v0, s.last_mode, s.last_depth, s.last_ot_base,
            s.last_ot_index, s.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    for (uint32_t i = 0; i < samples; i++) {
        const PcProbeSample& s = p.s_pc_probe_samples[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\","
            "\"v0\":\"0x%08X\",\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\","
            "\"ot_index\":\"0x%08X\"}",
            i ? "," : "", s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
    }
    debug_server_send_line("]}");
}

extern "C" void handle_pc_probe_clear(int id, const char*) {
    probe_empty(g_debug_pc_probe);
    send_ok(id);
}

extern "C" void handle_cyc_watch(int id, const char* req) {
    char text[64];
    // The text is read just to tell whether pc is there; the address itself comes from
    // debug_req_hex below.
    if (!json_get_str(req, "pc", text, sizeof text)) {
        debug_server_send_error(id, "cyc_watch requires pc");
        return;
    }
    uint32_t anchor = 0, end = 0;
    debug_req_hex(req, "pc", &anchor);
    debug_req_hex(req, "end", &end);
    // Held to the ring's size, so the hit limit asked for never exceeds the slots there are to
    // store hits.
    int n = clamp_int(json_get_int(req, "n", 16), 1, static_cast<int>(DEBUG_CYC_WATCH_RING));
    debug_cyc_watch_arm(anchor, end, static_cast<uint32_t>(n));
    // The reply is built from the state after arming, so it shows the addresses and limit actually
    // in force. A zero end is reported as region 0, a single anchor with no end address.
    const DebugCycleWatch* c = debug_cyc_watch_state();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\","
        "\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
        id, c->anchor_raw, c->anchor, c->end_raw, c->end, c->end ? 1 : 0, c->max_hits);
}

extern "C" void handle_cyc_watch_dump(int id, const char*) {
    const DebugCycleWatch* c = debug_cyc_watch_state();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\","
        "\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,"
        "\"hits\":%u,\"entries\":[",
        id, c->anchor_raw, c->anchor, c->end_raw, c->end, c->end ? 1 : 0, c->armed ? 1 : 0,
        c->max_hits, c->hits);
    // The raw hit counter goes out in the header, but the loop is capped at the ring size so that
    // it cannot read past the array.
    const uint32_t hits = c->hits < DEBUG_CYC_WATCH_RING ? c->hits : DEBUG_CYC_WATCH_RING;
    for (uint32_t i = 0; i < hits; i++) {
        const DebugCycleHit& h = c->s_cyc_watch_ring[i];
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}",
                              i ? "," : "", h.hit, h.phys,
                              static_cast<unsigned long long>(h.cycles));
    }
    debug_server_send_line("]}");
}

extern "C" void handle_cyc_watch_clear(int id, const char*) {
    debug_cyc_watch_clear();
    send_ok(id);
}

// The three settings default to 0 and are passed on unclamped. The reply repeats the request's
// values and does not read them back from the probe.
extern "C" void handle_xprobe_arm(int id, const char* req) {
    const int frame_trip = json_get_int(req, "frame_trip", 0);
    const int stk_kb = json_get_int(req, "stk_kb", 0);
    const int warmup = json_get_int(req, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}",
                          id, frame_trip, stk_kb, warmup);
}

// Sets the watch list when targets is given, and otherwise just reports the current one. The list
// is read back after the set, so the reply shows what was taken in.
extern "C" void handle_xprobe_watch(int id, const char* req) {
    char targets[512];
    if (json_get_str(req, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char list[768] = "";
    size_t used = 0;
    // An entry takes at most 13 characters, so starting one below 744 leaves room in the 768
    // bytes. That allows 58 addresses: 57 use 740 characters and the 58th brings it to 753. The
    // count field is not cut down, so it can exceed the addresses listed.
    for (int i = 0; i < count && used < 744; i++) {
        uint32_t t = 0;
        if (!dirty_ram_xprobe_watch_get(i, &t)) break;
        int n = std::snprintf(list + used, sizeof list - used, "%s\"0x%08X\"", i ? "," : "", t);
        // snprintf returns the length it wanted, not what it wrote. Stopping here keeps used
        // inside the buffer, which the next size subtraction depends on.
        if (n < 0 || static_cast<size_t>(n) >= sizeof list - used) break;
        used += static_cast<size_t>(n);
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
        count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                     "regardless of what the game calls; pass targets=0x... to watch\""
                   : "");
}

namespace {

// {"id":..,"ok":true,"<key>":<object>} from a producer writing into `size` bytes.
void send_producer(int id, const char* key, int (*producer)(char*, int), int size) {
    char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (!buf) return debug_server_send_error(id, "oom");
    // The string is ended at both ends of the call: here in case the producer writes nothing, and
    // at the last byte in case it fills the buffer.
    buf[0] = 0;
    producer(buf, size);
    buf[size - 1] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, buf);
    std::free(buf);
}

}  // namespace

extern "C" void handle_xprobe(int id, const char*) {
    send_producer(id, "xprobe", dirty_ram_xprobe_json, 56000);
}

extern "C" void handle_stack_profile(int id, const char*) {
    send_producer(id, "sp", stack_profile_json, 24576);
}

extern "C" void handle_ce_profile(int id, const char*) {
    send_producer(id, "ce", ce_profile_json, 49152);
}

extern "C" void handle_probe_trace(int id, const char* req) {
    const DebugTraceRings& r = g_debug_trace_rings;
    const uint64_t total = r.s_probe_trace_seq;
    const uint64_t available = total < PROBE_TRACE_SIZE ? total : PROBE_TRACE_SIZE;
    uint64_t n = static_cast<uint64_t>(
        clamp_int(json_get_int(req, "count", 200), 0, static_cast<int>(PROBE_TRACE_SIZE)));
    // Without this cap, total - n would wrap below zero when fewer records exist than were asked
    // for.
    if (n > available) n = available;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[",
                          id, static_cast<unsigned long long>(total),
                          static_cast<unsigned long long>(available));
    // Walks the latest n sequence numbers, oldest first, and maps each to its slot by the
    // remainder. With a total of 1000 and n of 200 it covers 800 to 999.
    for (uint64_t s = total - n; s < total; s++) {
        const ProbeTraceRecord& e = r.s_probe_trace[s % PROBE_TRACE_SIZE];
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
            "\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
            "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
            "\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
            "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
            s == total - n ? "" : ",", static_cast<unsigned long long>(e.seq), e.pc, e.func,
            e.store_pc, e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.sr, e.epc,
            e.istat, e.imask, e.frame, e.in_exc);
    }
    debug_server_send_line("]}");
}

extern "C" void handle_probe_clear(int id, const char*) {
    DebugTraceRings& r = g_debug_trace_rings;
    std::memset(r.s_probe_trace, 0, sizeof(ProbeTraceRecord) * PROBE_TRACE_SIZE);
    // The dump derives what is available from this counter, so at 0 it lists nothing.
    r.s_probe_trace_seq = 0;
    send_ok(id);
}
