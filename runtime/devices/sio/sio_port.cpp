// SIO0 registers, byte pacing and routing of bytes to the pad or the card.
#include <cstdint>
#include <cstdlib>

#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "diagnostics/card_trace.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/devices/sio/sio_internal.h"

namespace sio_detail {
// The single instance. The pad code writes its fields directly, so a change to a field's meaning
// has to be followed on both sides.
SioState g_sio;
}  // namespace sio_detail

using namespace sio_detail;

namespace {

constexpr uint32_t kDataReg = 0x1F801040;
constexpr uint32_t kStatReg = 0x1F801044;
constexpr uint32_t kModeReg = 0x1F801048;
constexpr uint32_t kCtrlReg = 0x1F80104A;
constexpr uint32_t kBaudReg = 0x1F80104E;

// One byte's time on the line. The baud register is stored and read back, but does not alter it.
constexpr int32_t kTransferCycles = 1088;
constexpr int32_t kAckDelayCycles = 170;
// The synchronous route answers a byte at the write itself, so its acknowledge waits out the
// transfer as well: 1088 + 170 = 1258 cycles.
constexpr int32_t kSyncAckCycles = kTransferCycles + kAckDelayCycles;
constexpr int kQuantumCycles = 64;
constexpr uint64_t kPresentHoldCycles = 5644800;

constexpr uint16_t kCtrlTxEnable = 1u << 0;
constexpr uint16_t kCtrlSelect = 1u << 1;
constexpr uint16_t kCtrlAcknowledge = 1u << 4;
constexpr uint16_t kCtrlReset = 1u << 6;
constexpr uint16_t kCtrlAckIrqEnable = 1u << 12;
constexpr uint16_t kCtrlPort2 = 1u << 13;

// The host's side of the port: the debugger's poll count, a setting read
// once, and the present hold during a card exchange.
struct PortHost {
    uint32_t access_count = 0;
    // Negative until sync_rx_enabled has looked, then 0 or 1.
    int sync_rx = -1;  // PSX_SIO_PAD_SYNC_RX, read once
    bool hold_armed = false;
    uint32_t hold_seq = 0;
    uint64_t hold_cycle = 0;
};
PortHost s_host;

bool ctrl_ack_irq() { return (g_sio.sio_ctrl & kCtrlAckIrqEnable) != 0; }

// Clears the flags and leaves the cycle counts, which mean nothing while their flags are down.
// g_sio_timing_active and the bus fields are left to the callers.
void cancel_pacing() {
    g_sio.sio_shift_active = false;
    g_sio.sio_tx_buffered = false;
    g_sio.sio_pending_ack = false;
    g_sio.sio_shift_ack_irq_en = false;
    g_sio.sio_tx_buffer_ack_irq_en = false;
    g_sio.sio_pending_ack_irq_en = false;
}

// A selection's first byte (or a byte after the card went idle) looks for
// the device it addresses.
void route_new_exchange(uint8_t byte) {
    // The port is latched here, when a byte is routed afresh. Changing the port bit in the middle
    // of an exchange redirects nothing until the next such routing.
    g_sio.selected_slot = (g_sio.sio_ctrl & kCtrlPort2) ? 1 : 0;
    if (byte == 0x01) {
        // A pad poll may fall inside an open card exchange, which is parked here and not abandoned
        // as it is further down.
        if (mc_in_exchange()) mc_park();
        g_sio.active_device = kPad;
        pad_process_byte(byte);
        return;
    }
    diag_card_port_addressed(g_sio.selected_slot);
    // The slot is loaded before the code below asks whether an exchange is open and for which
    // port.
    mc_load_slot(g_sio.selected_slot);
    if (byte == 0x81) {
        diag_card_end(SIO_TXN_NEW_81);
        mc_abandon();
        g_sio.active_device = kCard;
        mc_process_byte(byte);
    } else if (mc_in_exchange() && mc_slot_port() == g_sio.selected_slot) {
        g_sio.active_device = kCard;
        mc_process_byte(byte);
    } else {
        // No device answers: the guest reads 0xFF and no acknowledge is recorded, so no interrupt
        // follows.
        g_sio.sio_stat |= kStatTxReady | kStatTxFinished;
        g_sio.sio_rx_data = 0xFF;
        diag_card_end(SIO_TXN_ABANDONED);
        mc_abandon();
        g_sio.active_device = kNone;
    }
}

void sio_process_byte(uint8_t byte) {
    // Counted before routing, so that note_irq_source, which runs after it, records this byte's
    // own number.
    g_sio_routed_seq++;
    psx_clock_serial_moved();
    diag_byte_begin();
    switch (g_sio.active_device) {
        // The pad keeps the line even after its own exchange has ended. A 0x81 sent before the
        // device is dropped still goes to the pad, which answers 0xFF without an acknowledge.
        case kPad:
            pad_process_byte(byte);
            break;
        case kCard:
            // An idle card takes only a new 0x81. Another byte is routed again, which lets a pad's
            // 0x01 follow a finished card exchange without a new selection.
            if (mc_in_exchange()) {
                mc_process_byte(byte);
            } else if (byte == 0x81) {
                mc_process_byte(byte);
            } else {
                g_sio.active_device = kNone;
                route_new_exchange(byte);
            }
            break;
        default:
            route_new_exchange(byte);
            break;
    }
    diag_byte_end(byte);
}

// The acknowledge interrupt being armed comes from this byte.
void note_irq_source() {
    g_sio.sio_irq_meta.source = g_sio.active_device == kCard ? 1 : 2;
    g_sio.sio_irq_meta.port = uint8_t(g_sio.selected_slot);
    g_sio.sio_irq_meta.delay = uint8_t(kAckDelayCycles);
    g_sio.sio_irq_meta.card_state = uint8_t(g_sio.mc.state);
    g_sio.sio_irq_meta.byte_seq = g_sio_routed_seq;
}

void raise_line_7(uint32_t detail) {
    // Sampled before the raise, so the interrupt ring can show the register on both sides of it.
    const uint32_t before = i_stat;
    psx_irq_raise(7, detail);
    diag_irq_raised(before);
}

void complete_transfer() {
    // reply() only ever sets this flag, so it is cleared before each routed byte; otherwise an
    // earlier acknowledge would count for this one.
    g_sio.device_acked = false;
    sio_process_byte(g_sio.sio_shift_byte);
    g_sio.sio_shift_active = false;
    // reply() has already set the acknowledge bit, but the guest must not see it yet. It is
    // stripped here and set again by deliver_ack 170 cycles later.
    const uint16_t s = g_sio.sio_stat & uint16_t(~kStatAck);
    if (g_sio.device_acked) {
        g_sio.sio_pending_ack = true;
        g_sio.sio_ack_remaining = kAckDelayCycles;
        // Carries the interrupt enable as it stood when the guest wrote the byte, not as it stands
        // now.
        g_sio.sio_pending_ack_irq_en = g_sio.sio_shift_ack_irq_en;
        note_irq_source();
    }
    // The buffered byte starts at once, with a full 1088 cycles, while the acknowledge of the byte
    // before it counts down its 170 alongside.
    if (g_sio.sio_tx_buffered) {
        diag_promoted();
        g_sio.sio_shift_active = true;
        g_sio.sio_shift_byte = g_sio.sio_tx_buffer;
        g_sio.sio_shift_remaining = kTransferCycles;
        g_sio.sio_shift_ack_irq_en = g_sio.sio_tx_buffer_ack_irq_en;
        g_sio.sio_tx_buffered = false;
        g_sio.sio_bus_byte_index++;
        g_sio.sio_stat = s | kStatRxPresent | kStatTxFinished;
    } else {
        g_sio.sio_stat = s | kStatTxReady | kStatRxPresent | kStatTxFinished;
        // A pending acknowledge still needs the clock; deliver_ack switches timing off in that
        // case.
        if (!g_sio.sio_pending_ack) g_sio.g_sio_timing_active = false;
    }
}

void deliver_ack() {
    g_sio.sio_stat |= kStatAck;
    g_sio.sio_pending_ack = false;
    // The bit survives two status reads. The first takes the count to 1, the second takes it to 0
    // and still returns the bit, and the third finds it cleared.
    g_sio.sio_ack_visible_reads = 2;
    // Either the enable saved at the write or the current one is enough, so a guest may also
    // enable the interrupt after sending the byte.
    if (g_sio.sio_pending_ack_irq_en || ctrl_ack_irq()) {
        g_sio.sio_stat |= kStatIrq;
        g_sio.sio_pending_ack_irq_en = false;
        raise_line_7(0);
    }
    if (!g_sio.sio_shift_active && !g_sio.sio_tx_buffered && !g_sio.sio_pending_ack)
        g_sio.g_sio_timing_active = false;
}

// Walks the byte in transfer and the pending acknowledge forward by n cycles.
void sio_pace_walk(int64_t n) {
    // Goes from event to event until n is used up. With 100 cycles of transfer left, nothing
    // buffered and n = 300, the byte completes at 100 and, if acknowledged, its acknowledge
    // arrives at 270; the last 30 cycles find nothing to do.
    for (;;) {
        if (!g_sio.sio_shift_active && !g_sio.sio_pending_ack) return;
        if (n > 0) {
            // On a tie the transfer completes ahead of the acknowledge. The zero-cycle branches
            // below keep the same order.
            const bool shift_first =
                g_sio.sio_shift_active &&
                (!g_sio.sio_pending_ack || g_sio.sio_shift_remaining <= g_sio.sio_ack_remaining);
            const int64_t due = shift_first ? g_sio.sio_shift_remaining : g_sio.sio_ack_remaining;
            // An event falling exactly on the last cycle is not put off: due equal to n continues
            // below and fires in this call.
            if (due > n) {
                if (g_sio.sio_shift_active) g_sio.sio_shift_remaining -= int32_t(n);
                if (g_sio.sio_pending_ack) g_sio.sio_ack_remaining -= int32_t(n);
                return;
            }
            n -= due;
            if (shift_first) {
                // The other count moves by the same amount, so both stay measured from the same
                // moment.
                if (g_sio.sio_pending_ack) g_sio.sio_ack_remaining -= int32_t(due);
                g_sio.sio_shift_remaining = 0;
                complete_transfer();
            } else {
                if (g_sio.sio_shift_active) g_sio.sio_shift_remaining -= int32_t(due);
                g_sio.sio_ack_remaining = 0;
                deliver_ack();
            }
        } else if (g_sio.sio_pending_ack && g_sio.sio_ack_remaining <= 0 &&
                   !(g_sio.sio_shift_active && g_sio.sio_shift_remaining <= 0)) {
            deliver_ack();
        } else if (g_sio.sio_shift_active && g_sio.sio_shift_remaining <= 0) {
            complete_transfer();
        } else {
            return;
        }
    }
}

// The usual step: the byte in transfer and the acknowledge only count down,
// neither reaching its end. False leaves the step to the walk.
inline bool pace_quiet(int64_t n) {
    if (n <= 0) return false;
    // Both tests come before either subtraction, so a false return has changed nothing and the
    // walk can take the whole step.
    if (g_sio.sio_shift_active && g_sio.sio_shift_remaining <= n) return false;
    if (g_sio.sio_pending_ack && g_sio.sio_ack_remaining <= n) return false;
    if (g_sio.sio_shift_active) g_sio.sio_shift_remaining -= int32_t(n);
    if (g_sio.sio_pending_ack) g_sio.sio_ack_remaining -= int32_t(n);
    return true;
}

// Interrupts restored from a save state count down by port activity.
bool legacy_countdown_step() {
    if (!g_sio.sio_irq_pending || g_sio.sio_irq_countdown <= 0) return false;
    psx_clock_events_moved();  // the countdown is the line's horizon
    // A countdown of 3 fires on the third step. Both port accesses and ticks count as steps.
    if (--g_sio.sio_irq_countdown > 0) return false;
    // Sets ready (0x001), finished (0x004), acknowledge (0x080) and interrupt (0x200) together, as
    // if the byte and its acknowledge had just arrived.
    g_sio.sio_stat |= 0x0285;
    g_sio.sio_irq_pending = false;
    g_sio.sio_ack_visible_reads = 2;
    raise_line_7(1);
    return true;
}

void count_access() {
    // Every 1024th access gives the debugger a turn.
    if (++s_host.access_count % 1024 != 0) return;
    debug_server_poll();
    psx_clock_events_moved();  // the debugger may have changed any device
}

bool sync_rx_enabled() {
    // Read on first use and kept, so later changes to the environment have no effect. Only a value
    // beginning with 1 turns it on.
    if (s_host.sync_rx < 0) {
        const char* v = std::getenv("PSX_SIO_PAD_SYNC_RX");
        s_host.sync_rx = (v && v[0] == '1') ? 1 : 0;
    }
    return s_host.sync_rx == 1;
}

void data_write(uint8_t byte) {
    g_sio.sio_tx_data = byte;
    diag_data_write(byte, (g_sio.sio_ctrl & kCtrlSelect) != 0);
    // With transmission disabled the byte is kept in sio_tx_data and logged, but never goes out.
    if (!(g_sio.sio_ctrl & kCtrlTxEnable)) return;
    // The synchronous route is for pad traffic: the pad is active, the byte addresses it, or it
    // already owns the bus. An active card always uses the paced route.
    if (sync_rx_enabled() && g_sio.active_device != kCard &&
        (g_sio.active_device == kPad || byte == 0x01 || g_sio.sio_bus_owner == 2)) {
        cancel_pacing();
        g_sio.sio_bus_byte_index++;
        g_sio.sio_bus_owner = 2;
        g_sio.device_acked = false;
        const uint16_t stat_before = g_sio.sio_stat;
        sio_process_byte(byte);
        // Only an acknowledge with its interrupt enabled is timed. Otherwise the status bits
        // reply() set, acknowledge included, are visible straight away.
        const bool armed = g_sio.device_acked && ctrl_ack_irq();
        if (armed) {
            // The answer is already readable, since the receive bit stays set, but the acknowledge
            // is held back for deliver_ack.
            g_sio.sio_stat &= uint16_t(~(kStatTxReady | kStatTxFinished | kStatAck));
            g_sio.sio_pending_ack = true;
            g_sio.sio_ack_remaining = kSyncAckCycles;
            g_sio.sio_pending_ack_irq_en = true;
            g_sio.g_sio_timing_active = true;
            note_irq_source();
        } else {
            g_sio.sio_stat |= kStatTxReady | kStatTxFinished;
        }
        sio_card_arm_audit_record(uint32_t(g_sio.active_device), g_sio.sio_ctrl, stat_before,
                                  g_sio.sio_stat, armed, uint32_t(g_sio.sio_irq_countdown));
        return;
    }
    // The first byte of a selection names the owner: 1 for the card's 0x81, 2 for the pad's 0x01,
    // 3 for others.
    if (g_sio.sio_bus_byte_index == 0)
        g_sio.sio_bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
    g_sio.sio_bus_byte_index++;
    // One byte travels and one waits behind it. Of three writes within one 1088-cycle transfer,
    // the first is shifted, the second buffered and the third dropped, leaving its trace only in
    // sio_tx_data and the diagnostics.
    if (!g_sio.sio_shift_active) {
        g_sio.sio_shift_active = true;
        g_sio.sio_shift_byte = byte;
        g_sio.sio_stat &= uint16_t(~(kStatTxReady | kStatTxFinished));
        g_sio.sio_shift_ack_irq_en = ctrl_ack_irq();
        g_sio.sio_shift_remaining = kTransferCycles;
        g_sio.g_sio_timing_active = true;
    } else if (!g_sio.sio_tx_buffered) {
        g_sio.sio_tx_buffered = true;
        g_sio.sio_tx_buffer = byte;
        g_sio.sio_stat &= uint16_t(~kStatTxFinished);
        g_sio.sio_tx_buffer_ack_irq_en = ctrl_ack_irq();
        diag_write_buffered();
    } else {
        diag_write_dropped();
    }
}

void end_selection() {
    g_sio.sio_stat |= kStatTxReady | kStatTxFinished;
    diag_card_end(SIO_TXN_ABANDONED);
    // Has to run before active_device is cleared below, because it is told whether the card was
    // the device in use.
    mc_deselect(g_sio.active_device == kCard);
    pad_protocol_idle();
    g_sio.active_device = kNone;
    cancel_pacing();
    g_sio.sio_bus_owner = 0;
    g_sio.sio_bus_byte_index = 0;
    g_sio.g_sio_timing_active = false;
}

void control_write(uint16_t value) {
    const uint16_t old = g_sio.sio_ctrl;
    g_sio.sio_ctrl = value;
    if (value & kCtrlAcknowledge) {
        // Clears only the port's own status bits; i_stat is not touched here.
        g_sio.sio_stat &= uint16_t(~(kStatAck | kStatIrq));
        g_sio.sio_ack_visible_reads = 0;
    }
    if (value & kCtrlReset) {
        g_sio.sio_mode = 0;
        g_sio.sio_ctrl = 0;
        g_sio.sio_baud = 0;
        // Transmitter ready and finished, nothing received, no acknowledge or interrupt: the same
        // word sio_init sets.
        g_sio.sio_stat = 0x0005;
        pad_protocol_idle();
        diag_card_end(SIO_TXN_CONTROL_RESET);
        mc_port_reset();
        g_sio.active_device = kNone;
        g_sio.sio_irq_pending = false;
        g_sio.sio_irq_countdown = 0;
        cancel_pacing();
        g_sio.sio_bus_owner = 0;
        g_sio.sio_bus_byte_index = 0;
        g_sio.sio_ack_visible_reads = 0;
        g_sio.g_sio_timing_active = false;
    }
    // Works on the written value, since a reset has already zeroed sio_ctrl. After a reset nothing
    // is in flight, so cancel is false.
    const bool cancel = (old & kCtrlTxEnable) && !(value & kCtrlTxEnable) &&
                        (g_sio.sio_shift_active || g_sio.sio_tx_buffered || g_sio.sio_pending_ack);
    if (cancel) cancel_pacing();
    if (old & kCtrlSelect) {
        if (!(value & kCtrlSelect)) {
            end_selection();
        } else if (cancel) {
            // The cancelled byte will never complete, so the ready and finished bits its write
            // cleared are restored here. The selection goes on, and the bus owner with it.
            g_sio.sio_stat |= kStatTxReady | kStatTxFinished;
            g_sio.g_sio_timing_active = false;
        }
    } else if (value & kCtrlSelect) {
        // A new selection restarts the byte index, which makes data_write choose the bus owner
        // again from the next byte.
        g_sio.sio_bus_owner = 0;
        g_sio.sio_bus_byte_index = 0;
        if (cancel) {
            g_sio.sio_stat |= kStatTxReady | kStatTxFinished;
            g_sio.g_sio_timing_active = false;
        }
    } else if (cancel) {
        g_sio.sio_stat |= kStatTxReady | kStatTxFinished;
        g_sio.sio_bus_owner = 0;
        g_sio.sio_bus_byte_index = 0;
        g_sio.g_sio_timing_active = false;
    }
}

// A register read, whole: the access count (and the debugger's turn), the
// restored countdown's step, then the register.
[[gnu::noinline]] uint32_t read_port(uint32_t address) {
    count_access();
    // Steps ahead of the register read, so the read that runs the countdown out already sees the
    // new status bits.
    legacy_countdown_step();
    switch (address) {
        case kDataReg: {
            const uint8_t value = g_sio.sio_rx_data;
            // Only the flag is cleared. The byte stays in sio_rx_data, and a second read returns
            // it again.
            g_sio.sio_stat &= uint16_t(~kStatRxPresent);
            uint32_t state = 0, index = 0;
            if (g_sio.active_device == kCard && mc_read_data_phase(&state, &index))
                card_data_writes_arm(value, state, index, uint32_t(mc_slot_port()));
            return value;
        }
        case kStatReg: {
            // Copied before the visible count runs out, so the read that ends the acknowledge
            // still returns it.
            const uint16_t value = g_sio.sio_stat;
            if (g_sio.sio_ack_visible_reads > 0 && --g_sio.sio_ack_visible_reads == 0)
                g_sio.sio_stat &= uint16_t(~kStatAck);
            return value;
        }
        case kModeReg:
            return g_sio.sio_mode;
        case kCtrlReg:
            return g_sio.sio_ctrl;
        case kBaudReg:
            return g_sio.sio_baud;
        default:
            return 0;
    }
}

// Cycles to the line's next timed change, the byte in transfer's end or the
// acknowledge's arrival (INT64_MAX: neither). One with no cycles left (a
// restored state may hold one) is due at the port's next step, reported as
// 0 or less.
int64_t next_timed_change() {
    int64_t due = INT64_MAX;
    if (!g_sio.g_sio_timing_active) return due;
    if (g_sio.sio_shift_active && g_sio.sio_shift_remaining < due) due = g_sio.sio_shift_remaining;
    if (g_sio.sio_pending_ack && g_sio.sio_ack_remaining < due) due = g_sio.sio_ack_remaining;
    return due;
}

}  // namespace

extern "C" {

void sio_init(void) {
    g_sio.sio_tx_data = 0;
    g_sio.sio_rx_data = 0xFF;
    g_sio.sio_stat = 0x0005;
    g_sio.sio_mode = g_sio.sio_ctrl = g_sio.sio_baud = 0;
    g_sio.active_device = kNone;
    g_sio.selected_slot = 0;
    pad_init();
    mc_init();
    cancel_pacing();
    g_sio.sio_shift_remaining = g_sio.sio_ack_remaining = 0;
    g_sio.sio_bus_owner = 0;
    g_sio.sio_bus_byte_index = 0;
    g_sio.sio_ack_visible_reads = 0;
    g_sio.sio_irq_pending = false;
    g_sio.sio_irq_countdown = 0;
    g_sio.g_sio_timing_active = false;
    // hold_seq and hold_cycle are consulted only while the hold is armed, so they need no reset.
    s_host.hold_armed = false;
    s_host.access_count = 0;  // the debugger's turns count from power-on
    g_sio.sio_irq_meta = SioIrqMeta{};
    diag_port_init();
}

uint32_t sio_read(uint32_t address) {
    // The status poll of the pad and card loops, while neither the debugger's
    // turn nor a restored countdown is due: the same steps as read_port's, in
    // line and without a frame.
    const uint32_t count = s_host.access_count + 1;
    // The count is tried before it is stored because read_port counts the access itself; storing
    // it first would count the access twice.
    if (address != kStatReg || count % 1024 == 0 ||
        (g_sio.sio_irq_pending && g_sio.sio_irq_countdown > 0))
        return read_port(address);
    s_host.access_count = count;
    const uint16_t value = g_sio.sio_stat;
    if (g_sio.sio_ack_visible_reads > 0 && --g_sio.sio_ack_visible_reads == 0)
        g_sio.sio_stat &= uint16_t(~kStatAck);
    return value;
}

void sio_write(uint32_t address, uint32_t value) {
    count_access();
    debug_server_log_sio_write(address, value, 2);
    const uint16_t v = uint16_t(value);
    switch (address) {
        case kDataReg:
            data_write(uint8_t(v));
            break;
        case kModeReg:
            g_sio.sio_mode = v;
            break;
        case kCtrlReg:
            control_write(v);
            break;
        case kBaudReg:
            g_sio.sio_baud = v;
            break;
        default:
            break;
    }
    // A write steps the countdown after the register has changed, so a control reset, which clears
    // the pending interrupt, stops it from firing on that same write.
    legacy_countdown_step();
}

uint32_t sio_stat_steady(uint32_t* value) {
    *value = g_sio.sio_stat;
    // A read moves the acknowledge's visible count and the restored
    // countdown; with neither, only a byte's end or the acknowledge's
    // arrival changes the word between stores.
    if (g_sio.sio_ack_visible_reads > 0 || (g_sio.sio_irq_pending && g_sio.sio_irq_countdown > 0))
        return 0;
    // The result is the number of cycles the word holds if no store comes between: 0 means read
    // the port each time, 0xFFFFFFFF that no timed change is due, and longer waits are capped
    // there too.
    const int64_t due = next_timed_change();
    return due <= 0 ? 0u : due > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(due);
}

void sio_stat_reads_made(uint64_t n) {
    // The debugger's turns the reads would have given are taken as one.
    const uint64_t count = uint64_t(s_host.access_count) + n;
    // From 1000 accesses, 50 more cross 1024 and give one turn. 3000 more would pass 1024, 2048
    // and 3072, and still give one.
    const bool turn = count / 1024 != s_host.access_count / 1024;
    s_host.access_count = uint32_t(count);
    if (turn) {
        debug_server_poll();
        psx_clock_events_moved();
    }
}

uint32_t sio_cycles_to_irq(uint32_t interrupt_mask) {
    if (!(interrupt_mask & 0x80)) return 0xFFFFFFFFu;
    int64_t best = INT64_MAX;
    auto consider = [&best](int64_t v) {
        if (v > 0 && v < best) best = v;
    };
    if (g_sio.sio_irq_pending) consider(g_sio.sio_irq_countdown);
    // A change with no cycles left comes at the next step, and may bring the
    // acknowledge's interrupt after it: not "none".
    const int64_t timed = next_timed_change();
    // The end of a transfer counts even though it raises nothing itself, because only then is it
    // known whether the device acknowledges. The answer can therefore come before the interrupt
    // does.
    if (timed != INT64_MAX) consider(timed > 0 ? timed : 1);
    return best == INT64_MAX ? 0xFFFFFFFFu : uint32_t(best);
}

void sio_advance(int cycles) {
    if (cycles == 0) return;
    diag_advance(g_sio.g_sio_timing_active);
    if (g_sio.g_sio_timing_active && !pace_quiet(cycles)) sio_pace_walk(cycles);
}

int sio_tick(int cycles) {
    if (cycles > 0) sio_pace_walk(cycles);
    // Reports only the restored countdown's interrupt. One raised by an acknowledge during the
    // walk does not show in the result.
    return legacy_countdown_step() ? 1 : 0;
}

int sio_istat_reads_count_down(void) {
    return g_sio.sio_irq_pending && g_sio.sio_irq_countdown > 0 ? 1 : 0;
}

void sio_tick_quantum(void) {
    sio_pace_walk(kQuantumCycles);
    legacy_countdown_step();
}

void sio_netplay_canonicalize_session_pads(void) {
    pad_canonicalize();
    // The pad has just gone idle, so the next byte must be routed afresh. A card in use keeps the
    // line.
    if (g_sio.active_device == kPad) g_sio.active_device = kNone;
}

uint32_t sio_peek_stat(void) { return g_sio.sio_stat; }
uint32_t sio_peek_ctrl(void) { return g_sio.sio_ctrl; }
uint32_t sio_peek_rx_data(void) { return g_sio.sio_rx_data; }
uint32_t sio_get_seq(void) { return g_sio_routed_seq; }
// Initialised const objects have internal linkage in C++ by default; extern makes this pointer
// visible to other files.
extern const int32_t* const g_sio_irq_countdown_at = &g_sio.sio_irq_countdown;

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_host.hold_armed = false;
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    // Each newly routed byte restarts the hold. If none arrives for kPresentHoldCycles the answer
    // turns to 0 and stays there until another byte is routed, so a stalled card exchange cannot
    // hold the picture forever.
    if (s_host.hold_armed && s_host.hold_seq == g_sio_routed_seq)
        return now - s_host.hold_cycle < kPresentHoldCycles ? 1 : 0;
    s_host.hold_armed = true;
    s_host.hold_seq = g_sio_routed_seq;
    s_host.hold_cycle = now;
    return 1;
}

}  // extern "C"
