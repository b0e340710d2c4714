// The interrupt-mask trace, the BIOS event control blocks, the memory-card
// images, transactions and hand-offs, and the card read and write traces.
#include <cstdlib>
#include <memory>
#include <string>

#include "diagnostics/card_trace.h"
#include "reports/debug_cmd_sio.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_server.h"
#include "reports/debug_text.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio_diag.h"

namespace {

using ull = unsigned long long;

// Used as the modulus when walking the mask trace, so it must equal the length of the ring that
// memory_get_imask_trace hands out.
constexpr uint32_t kImaskTraceEntries = 4096;
// Size of a whole card image, 128 KiB; offset and length of a buffer dump are held within it.
constexpr uint32_t kCardImageBytes = 131072;
// Distance between event blocks in guest memory. The snapshot prints the first five words, 20 of
// these 28 bytes.
constexpr uint32_t kEvcbBytes = 28;
// Limits the walk when the size word in guest memory holds a huge or unset value.
constexpr uint32_t kEvcbMax = 32;

// Reads a guest word straight from the RAM array. The mask drops the segment bits and the low two
// bits are cleared, so with a 2 MiB mask 0x80000122 reads the word at 0x120. Building it from
// bytes gives the guest's little-endian value on any host, and an address past the end of RAM
// gives 0.
uint32_t ram_word(uint32_t address) {
    const uint32_t a = address & g_psx_ram_mask & ~3u;
    if (a + 4 > g_psx_ram_size) return 0;
    const uint8_t* p = g_psx_ram + a;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The position in the table is the outcome number, so a new outcome needs its name in the same
// place and a higher bound below.
const char* txn_end_name(uint8_t outcome) {
    static const char* const names[] = {"open",        "success",    "abort_reselect",
                                        "abort_reset", "abort_slot", "abort_bad_cmd",
                                        "abort_other"};
    return outcome < 7 ? names[outcome] : "unknown";
}

// Kind 0 and kinds from 6 up both come out as a question mark.
const char* handoff_kind_name(uint8_t kind) {
    static const char* const names[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    return kind < 6 ? names[kind] : "?";
}

// Formats one card transaction for both the closed ones and the live one. The bytes member gives
// the full count, while the tx and rx arrays stop at 256, so after a longer transfer the arrays
// are shorter than bytes says.
std::string txn_entry(const SioCardTxn& t, bool live) {
    const unsigned bytes = t.byte_count < 256 ? t.byte_count : 256;
    std::string s;
    debug_appendf(s,
                  "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\","
                  "\"bytes\":%u,\"acks\":%u,\"start_byte_seq\":%u,\"end_byte_seq\":%u,"
                  "\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\",\"end_reason\":\"%s\","
                  "\"terminal_state\":%u,\"live\":%s,\"tx\":",
                  t.txn, t.port, t.cmd, t.sector, t.byte_count, t.acked, t.seq_open, t.seq_last,
                  t.func_open, t.func_close, txn_end_name(t.outcome), t.end_state,
                  live ? "true" : "false");
    debug_append_hex_array(s, "0x%02X", t.host, bytes);
    s += ",\"rx\":";
    debug_append_hex_array(s, "0x%02X", t.card, bytes);
    s += '}';
    return s;
}

}  // namespace

// Lists the latest changes of the interrupt mask, oldest first. The only_b7c filter is applied
// inside the chosen window, so count in the reply is the size of the window and the list may be
// shorter.
extern "C" void handle_imask_trace(int id, const char* req) {
    const int asked = json_get_int(req, "count", 64);
    const bool only_cleared = json_get_int(req, "only_b7c", 0) != 0;
    uint32_t index = 0, total = 0;
    const PsxImaskTraceEntry* ring = memory_get_imask_trace(&index, &total);
    const uint32_t held = total < kImaskTraceEntries ? total : kImaskTraceEntries;
    // The empty ring is handled apart because the clamp would otherwise get a lower bound of 1 and
    // an upper bound of 0.
    const uint32_t n = held == 0 ? 0 : uint32_t(debug_clamp(asked, 1, int(held)));
    std::string head;
    debug_appendf(head,
                  "{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,"
                  "\"total\":%d,\"count\":%d,\"entries\":[",
                  id, int(memory_get_imask_bit7_set_count()),
                  int(memory_get_imask_bit7_clear_count()), int(total), int(n));
    DebugFragmentList list(head);
    for (uint32_t i = 0; ring && i < n; i++) {
        // The index is the slot written next, so the window starts n slots behind it. With index 2
        // and n 4 this visits 4094, 4095, 0 and 1; adding the ring length first keeps the unsigned
        // sum from going below zero.
        const PsxImaskTraceEntry& e =
            ring[(index + kImaskTraceEntries - n + i) % kImaskTraceEntries];
        if (only_cleared && !e.cleared_bit7) continue;
        std::string s;
        debug_appendf(s,
                      "{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\","
                      "\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                      e.previous, e.value, e.func_addr, e.store_pc, e.width_bits, e.set_bit7,
                      e.cleared_bit7, e.in_exception);
        list.element(s);
    }
    list.close();
}

// Reads the event control blocks from guest RAM at the moment of the request. The BIOS keeps the
// table's address at 0x120 and its size in bytes at 0x124, and both are guest data, so the block
// count and the addresses are bounded before use.
extern "C" void handle_evcb_snapshot(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) {
        debug_server_send_error(id, "no cpu ptr");
        return;
    }
    const uint32_t base = ram_word(0x120);
    const uint32_t size = ram_word(0x124);
    // Division drops a partial block at the end: a size of 100 gives 3 blocks.
    uint32_t blocks = size / kEvcbBytes;
    if (blocks > kEvcbMax) blocks = kEvcbMax;
    const uint32_t table = base & g_psx_ram_mask & 0x7FFFFFu;
    uint32_t listed = 0;
    // The rows are collected apart from the reply because entry_count stands ahead of them and is
    // known only after the walk.
    std::string rows;
    for (uint32_t i = 0; i < blocks; i++) {
        const uint32_t at = table + i * kEvcbBytes;
        // Stops at the first block that would run past the end of RAM; the 64-bit sum cannot wrap.
        if (uint64_t(at) + kEvcbBytes > g_psx_ram_size) break;
        debug_appendf(rows,
                      "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\","
                      "\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                      i ? "," : "", i, ram_word(at), ram_word(at + 4), ram_word(at + 8),
                      ram_word(at + 12), ram_word(at + 16));
        listed++;
    }
    std::string s;
    // The two sequence members are the largest 64-bit value, written as fixed text, since a
    // snapshot taken on request has no record number. Registers 4, 5 and 2 are a0, a1 and v0 in
    // the MIPS naming.
    debug_appendf(s,
                  "{\"id\":%d,\"ok\":true,\"snapshot\":{\"seq\":18446744073709551615,"
                  "\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\","
                  "\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,\"entry_count\":%u,"
                  "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
                  "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                  id, base, size, listed, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], ram_word(0x7514),
                  g_psx_ram[0x755A & g_psx_ram_mask], ram_word(0x75C0), unsigned(s_frame_count));
    // Flag 755A is read above as a single byte, unlike its neighbours, which are whole words.
    s += rows;
    s += "]}}";
    debug_server_send_line(s.c_str());
}

// No event-block walk is recorded: the walk ring stays empty.
extern "C" void handle_evcb_walk_dump(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,"
        "\"exit_count\":0,\"shown\":0,\"snapshots\":[]}",
        id);
}

// Answers with fixed figures in the same manner as the walk dump; the 32 agrees with the block
// limit of the snapshot.
extern "C" void handle_evcb_walk_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,"
        "\"exit_count\":0,\"unwound_count\":0,\"pending_active\":0,"
        "\"ring_cap\":4096,\"max_entries\":32}",
        id);
}

// Reports both card slots in one object, with the members slot0 and slot1.
extern "C" void handle_mc_status(int id, const char*) {
    std::string s;
    debug_appendf(s, "{\"id\":%d,\"ok\":true", id);
    for (int slot = 0; slot < 2; slot++) {
        const char* path = nullptr;
        uint8_t magic[2] = {0, 0};
        int present = 0, dirty = 0;
        memcard_debug_info(slot, &path, magic, &present, &dirty);
        // Static to keep it off the stack. The second slot reuses it, so its text has to be copied
        // into the reply before the loop goes round.
        static char escaped[1024];
        json_escape_string(escaped, sizeof escaped, path);
        char shown[3];
        // Bytes outside printable ASCII show as question marks, while magic_hex keeps the real
        // values: 4D 43 shows as MC, and 00 00 as two question marks.
        for (int i = 0; i < 2; i++)
            shown[i] = magic[i] >= 32 && magic[i] <= 126 ? char(magic[i]) : '?';
        shown[2] = 0;
        // Two printable characters take at most two bytes each once escaped, so with the
        // terminator 5 of the 8 bytes are used.
        char shown_escaped[8];
        json_escape_string(shown_escaped, sizeof shown_escaped, shown);
        debug_appendf(s,
                      ",\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\","
                      "\"magic_hex\":\"%02X%02X\"}",
                      slot, present ? "true" : "false", dirty ? "true" : "false", escaped,
                      shown_escaped, magic[0], magic[1]);
    }
    s += '}';
    debug_server_send_line(s.c_str());
}

// Sends a part of a card image as hex. A bad slot, offset or length is answered with its own error
// before anything is allocated.
extern "C" void handle_card_buffer_dump(int id, const char* req) {
    const int slot = json_get_int(req, "slot", 0);
    if (slot != 0 && slot != 1) {
        debug_server_send_error(id, "bad slot");
        return;
    }
    const int offset = json_get_int(req, "offset", 0);
    // An offset equal to the image size passes here, but its length then becomes 0 and the request
    // ends in the read error below.
    if (offset < 0 || uint32_t(offset) > kCardImageBytes) {
        debug_server_send_error(id, "bad offset");
        return;
    }
    int len = json_get_int(req, "len", 256);
    if (len <= 0) {
        debug_server_send_error(id, "bad len");
        return;
    }
    // Cuts the length at the end of the image: offset 131000 with a length of 256 gives 72. The
    // offset check above keeps this subtraction from wrapping.
    if (uint32_t(len) > kCardImageBytes - uint32_t(offset))
        len = int(kCardImageBytes - uint32_t(offset));
    // The extra byte avoids an allocation of size zero, and the nothrow form lets a failure be
    // answered as an error.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(len) + 1]);
    DebugText t;
    if (!bytes || !t.alloc(size_t(len) * 2 + 256)) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    const uint32_t copied =
        len > 0 ? memcard_debug_read_buffer(slot, uint32_t(offset), uint32_t(len), bytes.get()) : 0;
    if (copied == 0) {
        debug_server_send_error(id, "slot empty or read failed");
        return;
    }
    // The len member is the number of bytes copied, which may be less than the request asked for.
    t.add("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot,
          offset, int(copied));
    t.add_hex(bytes.get(), copied, false);
    t.add("\"}");
    t.send();
}

// No card access trace is recorded: the list stays empty.
extern "C" void handle_card_trace_dump(int id, const char* req) {
    int count = json_get_int(req, "count", 200);
    if (count > 65536) count = 65536;
    char unused[32];
    // The bounds themselves are discarded; just their presence is echoed back as filtered.
    const bool filtered = json_get_str(req, "addr_lo", unused, sizeof unused) ||
                          json_get_str(req, "addr_hi", unused, sizeof unused);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,"
        "\"entries\":[]}",
        id, count, filtered ? 1 : 0);
}

// Lists the last closed card transactions, oldest first, and then the one still open, if there is
// one. The slot filter runs inside the window, and a negative slot lets both ports through.
extern "C" void handle_card_txn_dump(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 16), 1, int(SIO_CARD_TXN_ENTRIES));
    const int slot = json_get_int(req, "slot", -1);
    const SioCardTxn* ring = nullptr;
    uint32_t index = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &index, &open);
    uint32_t window = closed < SIO_CARD_TXN_ENTRIES ? closed : SIO_CARD_TXN_ENTRIES;
    if (uint32_t(count) < window) window = uint32_t(count);
    std::string head;
    debug_appendf(head,
                  "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,"
                  "\"slot_filter\":%d,\"count\":%d,\"entries\":[",
                  id, closed, open ? "true" : "false", slot, int(window));
    DebugFragmentList list(head);
    for (uint32_t i = 0; ring && i < window; i++) {
        // Steps back from the slot written next: with the window at 3 and the index at 1 it visits
        // the last two slots and then slot 0.
        const SioCardTxn& t =
            ring[(index + SIO_CARD_TXN_ENTRIES - window + i) % SIO_CARD_TXN_ENTRIES];
        if (slot < 0 || t.port == slot) list.element(txn_entry(t, false));
    }
    // The open transaction comes from its own getter and is not part of count, so emitted can be
    // one more than count.
    const SioCardTxn* live = open ? sio_get_card_txn_live() : nullptr;
    if (live && (slot < 0 || live->port == slot)) list.element(txn_entry(*live, true));
    std::string tail;
    // The emitted total goes in the tail because it is known only once the filter has seen the
    // entries.
    debug_appendf(tail, "],\"emitted\":%d}", list.count());
    list.close(tail.c_str());
}

// Lists the recorded card reads in table order.
extern "C" void handle_card_read_summary(int id, const char*) {
    const CardReadSummaryRecord* table = nullptr;
    const int count = card_read_summary_get(&table);
    DebugText t;
    if (!t.alloc(16384)) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, unsigned(count),
          CARD_READ_SUMMARY_MAX);
    // An entry is begun only while at least 512 of the 16384 bytes are left. The count member
    // gives the number of records held, even when the list stops sooner.
    for (int i = 0; table && i < count && t.length() <= 15871; i++) {
        const CardReadSummaryRecord& r = table[i];
        t.add(
            "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,"
            "\"checksum\":\"0x%02X\",\"data_idx\":%u,\"current_func\":\"0x%08X\","
            "\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\",\"data_peek\":\"",
            i ? "," : "", ull(r.seq), ull(r.cycle), r.slot, r.cmd, r.sector, r.checksum, r.data_idx,
            r.func, r.store_pc, r.dest);
        t.add_hex(r.data, sizeof r.data, true);
        t.add("\"}");
    }
    t.add("]}");
    t.send();
}

extern "C" void handle_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_send_ok(id);
}

// Lists the latest recorded writes of card data, oldest first. The avail member is what the ring
// holds, and count is the smaller of that and the number asked for.
extern "C" void handle_card_data_writes(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 256), 1, CARD_DATA_WRITES_RING);
    const CardDataWriteRecord* ring = nullptr;
    uint64_t seq = 0;
    int head = 0;
    const int held = card_data_writes_get(&ring, &seq, &head);
    const int n = held < count ? held : count;
    DebugText t;
    if (!t.alloc(65536)) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    t.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
          ull(seq), unsigned(held), n);
    // Leaves 512 of the 65536 bytes for the last entry and the closing brackets.
    for (int i = 0; ring && i < n && t.length() < 65024; i++) {
        // The head is the slot written next: with head 0 and n 3 the walk covers the last three
        // slots of the ring.
        const CardDataWriteRecord& r =
            ring[(head + CARD_DATA_WRITES_RING - n + i) % CARD_DATA_WRITES_RING];
        t.add(
            "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\","
            "\"width\":%u,\"mc_state\":%u,\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\","
            "\"func\":\"0x%08X\"}",
            i ? "," : "", ull(r.seq), ull(r.cycle), r.addr, r.value, r.width, r.state, r.idx,
            r.slot, r.store_pc, r.func);
    }
    t.add("]}");
    t.send();
}

extern "C" void handle_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    debug_send_ok(id);
}

// Lists the latest hand-off events, oldest first, after a header that also says whether recording
// is armed.
extern "C" void handle_card_handoff(int id, const char* req) {
    const int asked = json_get_int(req, "count", 64);
    uint32_t index = 0, total = 0;
    const SioHandoffEntry* ring = sio_get_card_handoff(&index, &total);
    // Signed 64-bit arithmetic lets a negative request and a large unsigned total be compared
    // without wrapping. A count of -5 becomes 0 and yields the header with an empty list.
    int64_t n = asked;
    if (n > int64_t(SIO_CARD_HANDOFF_ENTRIES)) n = SIO_CARD_HANDOFF_ENTRIES;
    if (n > int64_t(total)) n = total;
    if (n < 0) n = 0;
    std::string head;
    debug_appendf(head,
                  "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,"
                  "\"entries\":[",
                  id, sio_card_handoff_armed(), int(total), int(n));
    DebugFragmentList list(head);
    for (uint32_t i = 0; ring && i < uint32_t(n); i++) {
        // Slots run from n behind the write index up to the newest; the ring length is added first
        // so the unsigned value stays above zero.
        const SioHandoffEntry& e =
            ring[(index + SIO_CARD_HANDOFF_ENTRIES - uint32_t(n) + i) % SIO_CARD_HANDOFF_ENTRIES];
        std::string s;
        debug_appendf(s,
                      "{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                      "\"func\":\"0x%08X\",\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\","
                      "\"card_state\":%u,\"cyc\":%llu}",
                      handoff_kind_name(e.kind), e.byte, e.i_mask, e.last_store_pc, e.zero, e.ctrl,
                      e.stat, e.card_state, ull(uint64_t(e.cycles)));
        list.element(s);
    }
    list.close();
}
