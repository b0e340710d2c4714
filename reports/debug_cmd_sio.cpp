// The serial port's registers, pacing, byte trace and interrupt ring, and
// the traces no module of this program fills (they answer empty lists).
#include "reports/debug_cmd_sio.h"

#include <string>

#include "diagnostics/debug_reply.h"
#include "reports/debug_text.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_diag.h"

namespace {

using ull = unsigned long long;

// Source 0 is "unknown" here, whereas for bus_owner_name 0 is a real state, "none". The two
// mappings cannot be merged.
const char* irq_source_name(uint8_t source) {
    return source == 1 ? "card" : source == 2 ? "pad" : "unknown";
}

const char* bus_owner_name(int64_t owner) {
    return owner == 0 ? "none" : owner == 1 ? "card" : owner == 2 ? "pad" : "unknown";
}

// One JSON object without a separator, shared by handle_sio_trace and handle_sio_trace_window so
// that both commands give entries of the same shape. Several keys differ from the field names,
// such as "mc_pre" for card_state_before.
std::string byte_entry(const SioTraceEntry& e) {
    std::string s;
    debug_appendf(s,
                  "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,"
                  "\"dev_pre\":%d,\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\","
                  "\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\","
                  "\"slot0\":%d,\"slot1\":%d}",
                  e.seq, e.host_byte, e.reply, e.card_state_before, e.card_state_after,
                  e.device_before, e.device_after, e.ctrl, e.func, e.card_abandoned,
                  e.legacy_countdown, e.in_exception, e.ram_7514, e.sr, e.context_state[0],
                  e.context_state[1]);
    return s;
}

// The interrupt ring's counterpart of byte_entry. "byte_seq" is the value handle_sio_irq_window
// filters on. The source is printed as a name, though the "src" key of the requests is compared as
// a number.
std::string irq_entry(const SioIrqEntry& e) {
    std::string s;
    debug_appendf(s,
                  "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,"
                  "\"mc_state\":%u,\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\","
                  "\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                  e.irq_seq, irq_source_name(e.source), e.port, e.delay, e.byte_seq, e.card_state,
                  e.active_device, e.ctrl & 0xFFFFu, e.func, e.ram_7514, e.i_stat_before,
                  e.i_stat_after);
    return s;
}

// The slot of the i-th of the last n entries before the write index.
uint32_t slot_before(uint32_t index, uint32_t n, uint32_t i, uint32_t capacity) {
    // The capacity is added before n is taken away, so the unsigned sum does not drop below zero;
    // n must not exceed the capacity. With index 2, n 5 and capacity 16, i = 0 gives slot 13 and i
    // = 4 gives slot 1, so entries come out oldest first.
    return (index + capacity - n + i) % capacity;
}

uint32_t smallest(uint32_t a, uint32_t b) { return a < b ? a : b; }

// A window around byte number `centre`: [centre - before, centre + after],
// with a negative before counting as 0 and a negative after as 0.
void byte_window(int64_t centre, int before, int after, int64_t* lo, int64_t* hi) {
    *lo = centre - (before < 0 ? 0 : before);
    // Near the start the window is cut at byte 0: centre 3 with before 8 gives -5, which becomes
    // 0. Working in 64 bits keeps centre + after from overflowing for large request values.
    if (*lo < 0) *lo = 0;
    *hi = centre + (after < 0 ? 0 : after);
}

}  // namespace

extern "C" void handle_sio_state(int id, const char*) {
    // Register values are masked to their printed width, so a wider return type cannot lengthen
    // the four-digit and two-digit hex fields.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
        "\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,"
        "\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\","
        "\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,"
        "\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat() & 0xFFFFu, sio_peek_ctrl() & 0xFFFFu, sio_peek_rx_data() & 0xFFu,
        sio_get_pad_buttons(), int(sio_get_mc_probe_count()), int(sio_get_mc_ack_count()),
        int(sio_get_mc_cmd_count()), int(sio_get_mc_read_count()), int(sio_get_mc_read_done()),
        sio_get_mc_last_caller(), int(sio_get_mc_abort_count()), int(sio_get_mc_abort_state()),
        sio_get_mc_abort_ctrl() & 0xFFFFu, int(sio_get_mc_max_state()), int(sio_get_tx_writes()),
        int(sio_get_tx_gated()), sio_get_last_ctrl_on_tx() & 0xFFFFu);
}

extern "C" void handle_pace_state(int id, const char*) {
    SioPaceState p;
    sio_get_pace_state(&p);
    // "sio_model" and "timing_active" both come from pacing_on and so always agree. The two
    // cross-device keys are constant zeros kept in the reply's layout and not counters.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,"
        "\"timing_active\":%d,\"shift_active\":%llu,\"shift_remaining\":%llu,"
        "\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\","
        "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":0,\"tx_buffer_promoted\":%llu,"
        "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
        "\"cross_device_pad_during_card\":0}",
        id, p.pacing_on ? "cycle_paced" : "access_legacy", ull(p.quantum), p.pacing_on ? 1 : 0,
        ull(p.byte_in_transfer), ull(p.cycles_left), ull(p.byte_buffered), ull(p.ack_pending),
        ull(p.ack_cycles_left), bus_owner_name(p.bus_owner), ull(p.bus_byte_index),
        ull(p.buffered_writes), ull(p.dropped_writes), ull(p.promoted),
        ull(p.promoted_in_card_exchange), ull(p.pad_bytes_in_card_data));
}

extern "C" void handle_sio_burst_stats(int id, const char*) {
    SioBurstStats b;
    sio_get_burst_stats(&b);
    // The statistics are a plain array read by position: fields 0 to 7 follow the order of the
    // reply's keys, and field 8 is a code turned into text below. A change to that order has to be
    // made here as well.
    const uint64_t reason = b.fields[8];
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
        "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,"
        "\"fires_in_burst\":%llu,\"last_iters\":%llu,\"last_break_reason\":\"%s\"}",
        id, ull(b.fields[0]), ull(b.fields[1]), ull(b.fields[2]), ull(b.fields[3]),
        ull(b.fields[4]), ull(b.fields[5]), ull(b.fields[6]), ull(b.fields[7]),
        reason == 1   ? "idle"
        : reason == 2 ? "mode_clear"
        : reason == 3 ? "capped"
                      : "n/a");
}

extern "C" void handle_sio_arm_audit(int id, const char*) {
    SioCardArmAudit a;
    sio_get_card_arm_audit(&a);
    std::string s;
    debug_appendf(s, "{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                  int(sio_get_card_arm_countdown_after()));
    // The two arrays run in parallel, so a row and its name must stay at the same index. The order
    // also fixes the order of the keys under "by_device".
    const SioArmAudit* rows[3] = {&a.card, &a.pad, &a.none};
    const char* names[3] = {"card", "pad", "none"};
    for (int i = 0; i < 3; i++) {
        const SioArmAudit& r = *rows[i];
        debug_appendf(s,
                      "%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,"
                      "\"ctrl_last\":\"0x%04X\",\"stat_pre_last\":\"0x%04X\","
                      "\"stat_post_last\":\"0x%04X\"}",
                      i ? "," : "", names[i], r.arm_count, r.armed_with_irq, r.not_acked,
                      r.acked_irq_disabled, r.last_ctrl & 0xFFFFu, r.last_stat_before & 0xFFFFu,
                      r.last_stat_after & 0xFFFFu);
    }
    // Closes "by_device" first and then the reply itself.
    s += "}}";
    debug_server_send_line(s.c_str());
}

extern "C" void handle_sio_trace(int id, const char* req) {
    // Clamping to the ring's size also turns a zero or negative count into 1.
    const int count = debug_clamp(json_get_int(req, "count", 64), 1, int(SIO_TRACE_ENTRIES));
    const SioTraceEntry* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_trace(&ring, &index);
    // The number sent is the least of what was recorded, what the ring can hold and what was
    // asked: 10 recorded bytes and the default count of 64 give 10. This also keeps n within the
    // capacity, as slot_before needs.
    const uint32_t n = smallest(smallest(total, SIO_TRACE_ENTRIES), uint32_t(count));
    std::string head;
    debug_appendf(head, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                  int(n));
    DebugFragmentList list(head);
    // Runs from the oldest of the chosen entries to the newest. A null ring gives an empty list.
    for (uint32_t i = 0; ring && i < n; i++)
        list.element(byte_entry(ring[slot_before(index, n, i, SIO_TRACE_ENTRIES)]));
    list.close();
}

// Looks bytes up by sequence number, where handle_sio_trace takes the newest ones. The wanted
// range is first cut to what the ring still holds, then each number is mapped to its slot.
extern "C" void handle_sio_trace_window(int id, const char* req) {
    const int seq = json_get_int(req, "seq", -1);
    // Sequence numbers start at 0, so -1 can stand for a missing key; an explicit negative value
    // gets the same error.
    if (seq < 0) {
        debug_server_send_error(id, "missing seq");
        return;
    }
    const int before = json_get_int(req, "before", 8);
    const int after = json_get_int(req, "after", 16);
    const SioTraceEntry* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_trace(&ring, &index);
    const int64_t oldest = int64_t(debug_ring_oldest(total, SIO_TRACE_ENTRIES));
    int64_t first = 0, last = 0;
    byte_window(seq, before, after, &first, &last);
    // The newest byte has number total - 1. The subtraction is done in 64-bit signed form, so an
    // empty trace gives -1 instead of wrapping round. With seq 100, the default margins and total
    // 110, the window 92 to 116 ends at 109.
    if (last > int64_t(total) - 1) last = int64_t(total) - 1;
    // Bytes older than the ring's oldest have been overwritten, so the start moves up to the first
    // one still held.
    if (first <= 0 || first < oldest) first = oldest;
    std::string head;
    debug_appendf(head,
                  "{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%llu,\"seq\":%d,"
                  "\"entries\":[",
                  id, total, ull(oldest), seq);
    DebugFragmentList list(head);
    for (int64_t n = first; ring && n <= last; n++) {
        // A byte's slot is its number modulo the ring size, so the write index is not needed here.
        const SioTraceEntry& e = ring[uint64_t(n) % SIO_TRACE_ENTRIES];
        // Leaves out a slot whose stored number is not the one looked for, so an entry of another
        // lap is not passed off as this byte.
        if (e.seq == uint32_t(n)) list.element(byte_entry(e));
    }
    std::string tail;
    // The count goes at the end because it is known only after the loop, which may have skipped
    // slots.
    debug_appendf(tail, "],\"emitted\":%d}", list.count());
    list.close(tail.c_str());
}

// Takes the newest entries first and filters them by source afterwards, so a filter can return
// fewer than "count" even if older matches exist. "shown" is the number examined and "emitted" the
// number sent: 64 examined with 10 from the card give 64 and 10.
extern "C" void handle_sio_irq_dump(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 64), 1, int(SIO_IRQ_RING_ENTRIES));
    const int src = json_get_int(req, "src", -1);
    const SioIrqEntry* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t n = smallest(smallest(total, SIO_IRQ_RING_ENTRIES), uint32_t(count));
    std::string head;
    debug_appendf(head,
                  "{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,"
                  "\"entries\":[",
                  id, total, int(n), src);
    DebugFragmentList list(head);
    for (uint32_t i = 0; ring && i < n; i++) {
        const SioIrqEntry& e = ring[slot_before(index, n, i, SIO_IRQ_RING_ENTRIES)];
        // A negative src, the default, lets every source through. Here 1 selects the card and 2
        // the pad.
        if (src < 0 || e.source == src) list.element(irq_entry(e));
    }
    std::string tail;
    debug_appendf(tail, "],\"emitted\":%d}", list.count());
    list.close(tail.c_str());
}

// Finds the interrupts raised around a given serial byte. The ring is ordered by interrupt and not
// by byte number, so all held entries are scanned and compared; one byte number may match several
// entries or none.
extern "C" void handle_sio_irq_window(int id, const char* req) {
    const int byte_seq = json_get_int(req, "byte_seq", -1);
    if (byte_seq < 0) {
        debug_server_send_error(id, "missing byte_seq");
        return;
    }
    const int src = json_get_int(req, "src", -1);
    int64_t lo = 0, hi = 0;
    // Both ends are inclusive: byte 100 with the default margins covers 92 to 116.
    byte_window(byte_seq, json_get_int(req, "before", 8), json_get_int(req, "after", 16), &lo, &hi);
    const SioIrqEntry* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t held = smallest(total, SIO_IRQ_RING_ENTRIES);
    std::string head;
    debug_appendf(head,
                  "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,"
                  "\"src_filter\":%d,\"entries\":[",
                  id, total, held, byte_seq, src);
    DebugFragmentList list(head);
    for (uint32_t i = 0; ring && i < held; i++) {
        const SioIrqEntry& e = ring[slot_before(index, held, i, SIO_IRQ_RING_ENTRIES)];
        // The entry's number is widened to signed 64 bits to match the bounds, which avoids a
        // mixed signed and unsigned comparison.
        if (int64_t(e.byte_seq) < lo || int64_t(e.byte_seq) > hi) continue;
        if (src >= 0 && e.source != src) continue;
        list.element(irq_entry(e));
    }
    std::string tail;
    debug_appendf(tail, "],\"emitted\":%d}", list.count());
    list.close(tail.c_str());
}

// No program-counter, chain or control-register trace is recorded here:
// these answer empty lists and ignore the keys they would filter by.
extern "C" void handle_sio_pc_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

// Shares the empty reply, so the answer keeps the same keys for all three trace commands.
extern "C" void handle_chain_trace(int id, const char* req) { handle_sio_pc_trace(id, req); }

extern "C" void handle_sio_ctrl_reg_trace(int id, const char* req) { handle_sio_pc_trace(id, req); }

namespace {
// The window commands still insist on byte_seq, with the same error text as handle_sio_irq_window,
// and echo it back. A client can therefore treat their replies like those of a window that matched
// nothing.
void empty_byte_window(int id, const char* req) {
    const int byte_seq = json_get_int(req, "byte_seq", -1);
    if (byte_seq < 0) {
        debug_server_send_error(id, "missing byte_seq");
        return;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,"
        "\"entries\":[],\"emitted\":0}",
        id, byte_seq);
}
}  // namespace

extern "C" void handle_sio_pc_window(int id, const char* req) { empty_byte_window(id, req); }

extern "C" void handle_sio_ctrl_reg_window(int id, const char* req) { empty_byte_window(id, req); }

// With no trace kept there is nothing to clear, so the command only acknowledges.
extern "C" void handle_sio_ctrl_reg_clear(int id, const char*) { debug_send_ok(id); }
