// SIO0 diagnostics. The port calls in at each routed byte, interrupt, data
// write and card exchange end; every record is a few stores into static
// rings (zero-filled, paid for only as they fill), and nothing allocates.
#include "runtime/devices/sio/sio_diag.h"

#include <cstring>

#include "diagnostics/debug_globals.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_internal.h"

using namespace sio_detail;

// Keeps a passive record of what the port does. Each routed byte is bracketed by diag_byte_begin
// and diag_byte_end, which append a trace entry and, for the card, feed the open transaction;
// interrupts, data writes and arm decisions arrive through their own hooks. A transaction is built
// in d.live and copied into its ring when it closes. Nearly everything sits in the one static d,
// and the C getters at the end expose it as ring pointers, counters or copied records. Hooks read
// g_sio as it stands, so where the port calls them decides what they see.
static_assert(sizeof(SioTraceEntry) == 28, "byte trace entry");
static_assert(sizeof(SioIrqEntry) == 40, "interrupt ring entry");
static_assert(sizeof(SioCardTxn) == 544, "card transaction");
static_assert(sizeof(SioHandoffEntry) == 32, "hand-off entry");
static_assert(sizeof(SioBurstStats) == 80, "burst record");

namespace {

constexpr uint8_t kCardAddress = 0x81;
constexpr uint8_t kCmdRead = 0x52;
constexpr uint32_t kRamWatch = 0x7514;

// The rings, counters and the records being filled.
struct SioDiag {
    // Each ring is paired with a free-running count; the count modulo the ring size is the next
    // slot, so old entries are overwritten in order.
    SioTraceEntry trace[SIO_TRACE_ENTRIES];
    SioIrqEntry irq_ring[SIO_IRQ_RING_ENTRIES];
    SioCardTxn txns[SIO_CARD_TXN_ENTRIES];
    SioHandoffEntry handoff[SIO_CARD_HANDOFF_ENTRIES];
    uint32_t trace_count;
    uint32_t irq_seq;
    uint32_t txn_count;
    uint32_t handoff_count;
    // Once set, stays set until sio_diag_reset_for_tests; until then no hand-off event is logged.
    bool handoff_armed;
    SioCardTxn live;
    bool live_open;
    uint32_t live_state;  // the card state after the exchange's latest byte
    uint8_t byte_card_before, byte_device_before;
    bool byte_abandoned;
    SioCardArmAudit audit;
    uint32_t arm_countdown_after;
    uint32_t mc_probe_count, mc_ack_count, mc_cmd_count, mc_read_count, mc_read_done;
    uint32_t mc_abort_count, mc_last_caller, mc_abort_state, mc_abort_ctrl, mc_max_state;
    uint32_t tx_writes, tx_gated, last_ctrl_on_tx;
    int64_t buffered_writes, dropped_writes, promoted, promoted_in_card, pad_in_card_data;
};

SioDiag d;

uint8_t ram_watch() { return g_psx_ram[kRamWatch]; }

// 10 and 11 are a read's data and checksum, 13 and 14 a write's data bytes.
bool card_data_phase(uint32_t state) {
    return state == 10 || state == 11 || state == 13 || state == 14;
}

// The mask is a parameter because the I_MASK hook passes the new value itself, while the other
// callers pass i_mask. Only its low 11 bits are kept.
void handoff_log(uint8_t kind, uint8_t byte, uint32_t mask) {
    SioHandoffEntry& e = d.handoff[d.handoff_count % SIO_CARD_HANDOFF_ENTRIES];
    e.kind = kind;
    e.byte = byte;
    e.i_mask = uint16_t(mask & 0x7FF);
    e.last_store_pc = g_debug_last_store_pc;
    e.last_store_pc_high = 0;
    e.ctrl = g_sio.sio_ctrl;
    e.stat = g_sio.sio_stat;
    e.zero = 0;
    e.card_state = g_sio.mc.state;
    e.cycles = int64_t(psx_get_cycle_count());
    d.handoff_count++;
}

// Files the live record under its own number and closes it. Completed and refused exchanges stop
// there; any other outcome also counts as an abort and marks the byte being traced.
void close_live(uint8_t outcome, uint32_t end_state) {
    SioCardTxn& t = d.live;
    t.outcome = outcome;
    t.end_state = uint8_t(end_state);
    t.func_close = g_debug_current_func_addr;
    d.txns[t.txn % SIO_CARD_TXN_ENTRIES] = t;
    d.live_open = false;
    if (outcome == SIO_TXN_COMPLETED || outcome == SIO_TXN_REFUSED) return;
    d.mc_abort_count++;
    d.mc_abort_state = end_state;
    d.mc_abort_ctrl = g_sio.sio_ctrl;
    // Lands in the current byte's trace entry only when set between diag_byte_begin and
    // diag_byte_end; the next begin clears it.
    d.byte_abandoned = true;
    // A read cut off after address, command and one more byte arms the hand-off log, so that the
    // events that follow are captured.
    if (t.cmd == kCmdRead && t.byte_count == 3) {
        d.handoff_armed = true;
        handoff_log(SIO_HANDOFF_READ_STOPPED, t.host[2], i_mask);
    }
}

void open_live() {
    SioCardTxn& t = d.live;
    std::memset(&t, 0, sizeof t);
    // The number is taken at opening, not at closing, so txn_count is one ahead of the closed
    // records while an exchange is open.
    t.txn = d.txn_count++;
    t.seq_open = g_sio_routed_seq;
    t.func_open = g_debug_current_func_addr;
    t.port = uint8_t(g_sio.mc_slot);
    // Placeholder until both address bytes have arrived; exchanges that end earlier, and identity
    // requests, keep it.
    t.sector = 0xFFFF;
    d.live_open = true;
    d.live_state = 0;
}

// The card answered this byte of the open exchange.
void card_byte(uint8_t byte) {
    SioCardTxn& t = d.live;
    // Bytes beyond the arrays are still counted, just not stored, so byte_count can exceed what
    // host and card hold.
    if (t.byte_count < sizeof t.host) {
        t.host[t.byte_count] = byte;
        t.card[t.byte_count] = g_sio.sio_rx_data;
    }
    t.byte_count++;
    t.acked += g_sio.device_acked ? 1 : 0;
    t.seq_last = g_sio_routed_seq;
    // Compares the state left by this exchange's previous byte with the state now, which shows
    // what the byte meant. For a read command, before is 1 and after is 2.
    const uint32_t before = d.live_state, after = g_sio.mc.state;
    if (before == 1) {
        t.cmd = byte;
        d.mc_cmd_count++;
        if (byte == kCmdRead && after == 2) d.mc_read_count++;
    }
    if (before == 5 && after != 0) t.sector = g_sio.mc.sector;
    d.live_state = after;
    // A nonzero state means the exchange goes on; zero means this byte ended it, and before tells
    // how.
    if (after != 0) return;
    // The last steps of a read, a write and an identity request. A fall to idle from state 1 is a
    // refused command, and from anywhere else an abandoned exchange.
    if (before == 12 || before == 18 || before == 22) {
        if (before == 12) d.mc_read_done++;
        close_live(SIO_TXN_COMPLETED, before);
    } else {
        close_live(before == 1 ? SIO_TXN_REFUSED : SIO_TXN_ABANDONED, before);
    }
}

}  // namespace

namespace sio_detail {

// Kept outside d, so sio_diag_reset_for_tests does not clear it.
SioAdvanceDiag g_sio_advance_diag;

// An exchange open at this point is dropped without a ring entry; rings and counters carry on.
void diag_port_init() { d.live_open = false; }

// Call before the byte is routed, since the states saved here become the trace entry's before
// values.
void diag_byte_begin() {
    d.byte_card_before = uint8_t(g_sio.mc.state);
    d.byte_device_before = uint8_t(g_sio.active_device);
    d.byte_abandoned = false;
}

void diag_byte_end(uint8_t byte) {
    if (g_sio.active_device == kCard) {
        if (d.live_open) {
            // The byte has already been processed here, so g_sio holds the reply and the new
            // state.
            card_byte(byte);
        } else if (byte == kCardAddress && g_sio.mc.state <= 1) {
            // A present card has moved to state 1 and an absent one is still at 0, so both count
            // as probes. Only an acknowledged probe opens a transaction, with the address as its
            // first byte.
            d.mc_probe_count++;
            d.mc_last_caller = g_debug_current_func_addr;
            if (g_sio.device_acked) {
                d.mc_ack_count++;
                open_live();
                card_byte(byte);
            }
        }
    } else if (g_sio.active_device == kPad) {
        // Counts pad bytes sent while a card exchange, live or parked, is in the middle of its
        // data.
        if (card_data_phase(g_sio.mc.state) || card_data_phase(g_sio.mc_slots[0].state) ||
            card_data_phase(g_sio.mc_slots[1].state))
            d.pad_in_card_data++;
    }
    // A high-water mark of the state after each byte: a full read takes it to 12, a full write to
    // 18.
    if (g_sio.mc.state > d.mc_max_state) d.mc_max_state = g_sio.mc.state;

    SioTraceEntry& e = d.trace[d.trace_count++ % SIO_TRACE_ENTRIES];
    e.seq = g_sio_routed_seq;
    e.host_byte = byte;
    e.reply = g_sio.sio_rx_data;
    e.card_state_before = d.byte_card_before;
    e.card_state_after = uint8_t(g_sio.mc.state);
    e.device_before = d.byte_device_before;
    e.device_after = uint8_t(g_sio.active_device);
    e.ctrl = g_sio.sio_ctrl;
    e.func = g_debug_current_func_addr;
    e.card_abandoned = d.byte_abandoned ? 1 : 0;
    // Clamped to fit one byte: -1 is stored as 0 and 300 as 255.
    e.legacy_countdown = uint8_t(g_sio.sio_irq_countdown < 0     ? 0
                                 : g_sio.sio_irq_countdown > 255 ? 255
                                                                 : g_sio.sio_irq_countdown);
    e.in_exception = uint8_t(psx_get_in_exception() != 0);
    e.ram_7514 = ram_watch();
    e.sr = memory_get_sr();
    e.context_state[0] = uint8_t(g_sio.mc_slots[0].state);
    e.context_state[1] = uint8_t(g_sio.mc_slots[1].state);
}

// Records the card state at the moment of the call, so it has to come before the exchange is
// cleared, or the end state would read 0.
void diag_card_end(int outcome) {
    if (d.live_open) close_live(uint8_t(outcome), g_sio.mc.state);
}

// Addressing the other port ends the open record; addressing the same port leaves it open.
void diag_card_port_addressed(int port) {
    if (d.live_open && d.live.port != uint8_t(port)) close_live(SIO_TXN_OTHER_PORT, g_sio.mc.state);
}

// The caller passes I_STAT from before the interrupt and the current value is read here, so call
// this after the bit has been raised.
void diag_irq_raised(uint32_t i_stat_before) {
    SioIrqEntry& e = d.irq_ring[d.irq_seq % SIO_IRQ_RING_ENTRIES];
    e.irq_seq = d.irq_seq++;
    e.byte_seq = g_sio.sio_irq_meta.byte_seq;
    e.i_stat_before = i_stat_before;
    e.i_stat_after = i_stat;
    e.card_state = g_sio.mc.state;
    e.active_device = uint32_t(g_sio.active_device);
    e.ctrl = g_sio.sio_ctrl;
    e.func = g_debug_current_func_addr;
    e.ram_7514 = ram_watch();
    e.source = g_sio.sio_irq_meta.source;
    e.port = g_sio.sio_irq_meta.port;
    e.delay = g_sio.sio_irq_meta.delay;
    e.pad = 0;
    // Logged only once armed, and only when the card is the active device with an exchange under
    // way.
    if (d.handoff_armed && g_sio.active_device == kCard && sio_card_protocol_active())
        handoff_log(SIO_HANDOFF_CARD_ACK_IRQ, g_sio.sio_rx_data, i_mask);
}

void diag_data_write(uint8_t byte, bool selected) {
    d.tx_writes++;
    d.last_ctrl_on_tx = g_sio.sio_ctrl;
    // Bit 0 of the control register is the transmit enable; this counts writes made while it is
    // clear.
    if (!(g_sio.sio_ctrl & 1u)) d.tx_gated++;
    // Armed before the test below, so the address byte that arms the log is also its first entry.
    if (byte == kCardAddress && selected) d.handoff_armed = true;
    // Matches by value alone, so once armed a 0x52 inside sector data is logged just like a read
    // command.
    if (d.handoff_armed && (byte == kCardAddress || byte == 0x52 || byte == 0x57 || byte == 0x53))
        handoff_log(SIO_HANDOFF_CARD_WRITE, byte, i_mask);
}

void diag_write_buffered() { d.buffered_writes++; }
void diag_write_dropped() { d.dropped_writes++; }

void diag_promoted() {
    d.promoted++;
    if (sio_card_protocol_active()) d.promoted_in_card++;
}

}  // namespace sio_detail

extern "C" {

void sio_diag_reset_for_tests(void) { std::memset(&d, 0, sizeof d); }

// The index is the next slot to be written, so the newest entry is just before it. The return
// value is the port's routed-byte number, the same numbering as each entry's seq, not the count of
// entries.
uint32_t sio_get_trace(const SioTraceEntry** out_ring, uint32_t* out_index) {
    if (out_ring) *out_ring = d.trace;
    if (out_index) *out_index = d.trace_count % SIO_TRACE_ENTRIES;
    return g_sio_routed_seq;
}

uint32_t sio_get_irq_ring(const SioIrqEntry** out_ring, uint32_t* out_index) {
    if (out_ring) *out_ring = d.irq_ring;
    if (out_index) *out_index = d.irq_seq % SIO_IRQ_RING_ENTRIES;
    return d.irq_seq;
}

// With five transactions opened and the last still open, closed is 4 and the index points at the
// slot that record number 4 will fill.
uint32_t sio_get_card_txns(const SioCardTxn** out_ring, uint32_t* out_index, int* out_open) {
    if (out_ring) *out_ring = d.txns;
    // The open record takes the next slot when it closes.
    const uint32_t closed = d.live_open ? d.txn_count - 1 : d.txn_count;
    if (out_index) *out_index = closed % SIO_CARD_TXN_ENTRIES;
    if (out_open) *out_open = d.live_open ? 1 : 0;
    return closed;
}

// Points at the record being filled, so its contents change with each card byte and the next
// exchange reuses it; copy what must be kept.
const SioCardTxn* sio_get_card_txn_live(void) { return d.live_open ? &d.live : nullptr; }

const SioHandoffEntry* sio_get_card_handoff(uint32_t* out_index, uint32_t* out_count) {
    if (out_index) *out_index = d.handoff_count % SIO_CARD_HANDOFF_ENTRIES;
    if (out_count) *out_count = d.handoff_count;
    return d.handoff;
}

uint32_t sio_card_handoff_cap(void) { return SIO_CARD_HANDOFF_ENTRIES; }
int sio_card_handoff_armed(void) { return d.handoff_armed ? 1 : 0; }

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    // Only a change of bit 7 matters: 0x01 to 0x81 is logged as gained, 0x81 to 0x80 not at all.
    if (!d.handoff_armed || ((old_mask ^ new_mask) & 0x80u) == 0) return;
    handoff_log(new_mask & 0x80u ? SIO_HANDOFF_IMASK_GAINED : SIO_HANDOFF_IMASK_LOST, 0, new_mask);
}

SioArmAudit sio_card_arm_audit_record(uint32_t device, uint32_t control, uint32_t status_before,
                                      uint32_t status_after, int armed, uint32_t countdown) {
    // Each call adds to exactly one of the three outcomes below, so together they add up to
    // arm_count. The caller gets a copy of the updated record.
    SioArmAudit& a = device == kCard ? d.audit.card : device == kPad ? d.audit.pad : d.audit.none;
    a.arm_count++;
    // With the acknowledge interrupt enabled, an acknowledge always arms;
    // without it, the acknowledge shows only in the status.
    const bool irq_enabled = (control & (1u << 12)) != 0;
    if (armed)
        a.armed_with_irq++;
    else if (!irq_enabled && (status_after & kStatAck))
        a.acked_irq_disabled++;
    else
        a.not_acked++;
    a.last_ctrl = control;
    a.last_stat_before = status_before;
    a.last_stat_after = status_after;
    // Kept for the card alone, so pad traffic does not overwrite it.
    if (device == kCard) d.arm_countdown_after = countdown;
    return a;
}

void sio_get_card_arm_audit(SioCardArmAudit* out) {
    if (out) *out = d.audit;
}
uint32_t sio_get_card_arm_countdown_after(void) { return d.arm_countdown_after; }

// These counters run on through port initialisation and are cleared only by
// sio_diag_reset_for_tests.
uint32_t sio_get_mc_probe_count(void) { return d.mc_probe_count; }
uint32_t sio_get_mc_ack_count(void) { return d.mc_ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return d.mc_cmd_count; }
uint32_t sio_get_mc_read_count(void) { return d.mc_read_count; }
uint32_t sio_get_mc_read_done(void) { return d.mc_read_done; }
uint32_t sio_get_mc_abort_count(void) { return d.mc_abort_count; }
uint32_t sio_get_mc_last_caller(void) { return d.mc_last_caller; }
uint32_t sio_get_mc_abort_state(void) { return d.mc_abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return d.mc_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return d.mc_max_state; }
uint32_t sio_get_tx_writes(void) { return d.tx_writes; }
uint32_t sio_get_tx_gated(void) { return d.tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return d.last_ctrl_on_tx; }

// Relaxed atomic loads are plain loads on this machine; they only keep the
// compiler from assuming the main thread's values stand still.
void sio_get_freeze_diag(uint32_t* out_pending, int32_t* out_countdown, uint32_t* out_stat,
                         uint32_t* out_ctrl, uint32_t* out_card_active) {
    // Each value is loaded separately, so together they may mix moments before and after a change
    // on the main thread. Null outputs are skipped.
    if (out_pending)
        *out_pending = __atomic_load_n(&g_sio.sio_irq_pending, __ATOMIC_RELAXED) ? 1 : 0;
    if (out_countdown) *out_countdown = __atomic_load_n(&g_sio.sio_irq_countdown, __ATOMIC_RELAXED);
    if (out_stat) *out_stat = __atomic_load_n(&g_sio.sio_stat, __ATOMIC_RELAXED);
    if (out_ctrl) *out_ctrl = __atomic_load_n(&g_sio.sio_ctrl, __ATOMIC_RELAXED);
    if (out_card_active) {
        const bool busy = __atomic_load_n(&g_sio.mc.state, __ATOMIC_RELAXED) != 0 ||
                          __atomic_load_n(&g_sio.mc_slots[0].state, __ATOMIC_RELAXED) != 0 ||
                          __atomic_load_n(&g_sio.mc_slots[1].state, __ATOMIC_RELAXED) != 0;
        *out_card_active = busy ? 1 : 0;
    }
}

void sio_get_burst_stats(SioBurstStats* out) {
    if (out) std::memset(out, 0, sizeof *out);
}

uint64_t sio_get_advance_called(void) { return g_sio_advance_diag.called; }
uint64_t sio_get_advance_with_work(void) { return g_sio_advance_diag.with_work; }

void sio_get_pace_state(SioPaceState* out) {
    if (!out) return;
    // Cleared first, so a field not set below reads as 0. The on flag and the quantum are
    // constants; the rest is copied from the port and the counters in d.
    std::memset(out, 0, sizeof *out);
    out->pacing_on = 1;
    out->quantum = 64;
    out->byte_in_transfer = g_sio.sio_shift_active;
    out->cycles_left = g_sio.sio_shift_remaining;
    out->byte_buffered = g_sio.sio_tx_buffered;
    out->ack_pending = g_sio.sio_pending_ack;
    out->ack_cycles_left = g_sio.sio_ack_remaining;
    out->bus_owner = g_sio.sio_bus_owner;
    out->bus_byte_index = g_sio.sio_bus_byte_index;
    out->buffered_writes = d.buffered_writes;
    out->dropped_writes = d.dropped_writes;
    out->promoted = d.promoted;
    out->promoted_in_card_exchange = d.promoted_in_card;
    out->pad_bytes_in_card_data = d.pad_in_card_data;
}

}  // extern "C"
