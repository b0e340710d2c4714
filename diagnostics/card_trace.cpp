/*
 * Keeps two independent static records, both stamped with the recorder cycle and the debug
 * globals' current function and last store address. The read summary fills once and then ignores
 * further reads until it is reset. The write watch cycles instead: arming stores a byte with its
 * context, the first store whose low byte matches is put in a ring, and that match disarms it
 * until the next arming.
 */
#include "diagnostics/card_trace.h"

#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/recorder_stamps.h"
#include "diagnostics/store_watch.h"

namespace {

struct CardReadSummary {
    CardReadSummaryRecord table[CARD_READ_SUMMARY_MAX];
    int s_count;
    uint64_t s_seq;
};

struct CardDataWrites {
    CardDataWriteRecord ring[CARD_DATA_WRITES_RING];
    int s_head;
    uint64_t s_seq;
    uint8_t s_armed_value;
    uint16_t s_armed_state;
    uint8_t s_armed_idx;
    uint8_t s_armed_slot;
};

CardReadSummary s_reads;
CardDataWrites s_writes;

}  // namespace

extern "C" {

uint8_t g_card_data_writes_armed;

void card_read_summary_record(uint8_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum,
                              uint8_t data_idx, const uint8_t* data) {
    CardReadSummary& r = s_reads;
    if (r.s_count >= CARD_READ_SUMMARY_MAX) return;
    CardReadSummaryRecord& e = r.table[r.s_count];
    // Clears what a reused slot held, so dest stays 0 until set and data stays zero when no buffer
    // is given.
    e = CardReadSummaryRecord{};
    e.seq = r.s_seq++;
    e.cycle = g_recorder_stamps.cycle();
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.sector = sector;
    e.slot = slot;
    e.cmd = cmd;
    e.checksum = checksum;
    e.data_idx = data_idx;
    // A non-null buffer must hold at least 16 bytes.
    if (data) std::memcpy(e.data, data, sizeof e.data);
    ++r.s_count;
}

void card_read_summary_set_dest(uint32_t dest) {
    if (s_reads.s_count > 0) s_reads.table[s_reads.s_count - 1].dest = dest;
}

int card_read_summary_get(const CardReadSummaryRecord** table) {
    if (table) *table = s_reads.table;
    return s_reads.s_count;
}

void card_read_summary_reset(void) { std::memset(&s_reads, 0, sizeof s_reads); }

// Arming again before a match replaces the pending byte and its context. The flag and the store
// watch entry are switched together here, on a match and on reset.
void card_data_writes_arm(uint8_t value, uint16_t state, uint8_t idx, uint8_t slot) {
    CardDataWrites& w = s_writes;
    g_card_data_writes_armed = 1;
    diag_store_watch_put(DIAG_STORE_WATCH_CARD, 1);
    w.s_armed_value = value;
    w.s_armed_state = state;
    w.s_armed_idx = idx;
    w.s_armed_slot = slot;
}

int card_data_writes_check(uint32_t addr, uint32_t value, int width) {
    CardDataWrites& w = s_writes;
    // Only the low byte is compared, whatever the width: armed with 0x34, a store of 0x1234
    // matches, and the full value is recorded.
    if (!g_card_data_writes_armed || uint8_t(value) != w.s_armed_value) return 0;
    CardDataWriteRecord& e = w.ring[w.s_head];
    e.seq = w.s_seq;
    e.cycle = g_recorder_stamps.cycle();
    e.addr = addr;
    e.store_pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.value = value;
    e.state = w.s_armed_state;
    e.idx = w.s_armed_idx;
    e.width = uint8_t(width);
    e.slot = w.s_armed_slot;
    w.s_head = (w.s_head + 1) % CARD_DATA_WRITES_RING;
    ++w.s_seq;
    g_card_data_writes_armed = 0;
    diag_store_watch_put(DIAG_STORE_WATCH_CARD, 0);
    return 1;
}

// The head is the next slot to write. After 5000 records it is 904, which is then also the oldest
// entry, and the result is 4096; before the ring fills, the oldest is slot 0.
int card_data_writes_get(const CardDataWriteRecord** ring, uint64_t* seq, int* head) {
    const CardDataWrites& w = s_writes;
    if (ring) *ring = w.ring;
    if (seq) *seq = w.s_seq;
    if (head) *head = w.s_head;
    return w.s_seq < CARD_DATA_WRITES_RING ? int(w.s_seq) : CARD_DATA_WRITES_RING;
}

void card_data_writes_reset(void) {
    std::memset(&s_writes, 0, sizeof s_writes);
    g_card_data_writes_armed = 0;
    diag_store_watch_put(DIAG_STORE_WATCH_CARD, 0);
}

}  // extern "C"
