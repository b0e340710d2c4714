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
uint8_t sio_rx_data;
uint16_t sio_stat;
int selected_slot;
bool device_acked;
uint8_t sio_tx_data;
uint16_t sio_mode;
uint16_t sio_ctrl;
uint16_t sio_baud;
int active_device;

bool g_sio_timing_active;
bool sio_shift_active;
uint8_t sio_shift_byte;
int32_t sio_shift_remaining;
bool sio_shift_ack_irq_en;
bool sio_tx_buffered;
uint8_t sio_tx_buffer;
bool sio_tx_buffer_ack_irq_en;
bool sio_pending_ack;
int32_t sio_ack_remaining;
bool sio_pending_ack_irq_en;
int sio_bus_owner;
uint32_t sio_bus_byte_index;
int sio_ack_visible_reads;
bool sio_irq_pending;
int32_t sio_irq_countdown;
SioIrqMeta sio_irq_meta;
}  // namespace sio_detail

using namespace sio_detail;

namespace {

constexpr uint32_t kDataReg = 0x1F801040;
constexpr uint32_t kStatReg = 0x1F801044;
constexpr uint32_t kModeReg = 0x1F801048;
constexpr uint32_t kCtrlReg = 0x1F80104A;
constexpr uint32_t kBaudReg = 0x1F80104E;

constexpr int32_t kTransferCycles = 1088;
constexpr int32_t kAckDelayCycles = 170;
constexpr int32_t kSyncAckCycles = kTransferCycles + kAckDelayCycles;
constexpr int kQuantumCycles = 64;
constexpr uint64_t kPresentHoldCycles = 5644800;

constexpr uint16_t kCtrlTxEnable = 1u << 0;
constexpr uint16_t kCtrlSelect = 1u << 1;
constexpr uint16_t kCtrlAcknowledge = 1u << 4;
constexpr uint16_t kCtrlReset = 1u << 6;
constexpr uint16_t kCtrlAckIrqEnable = 1u << 12;
constexpr uint16_t kCtrlPort2 = 1u << 13;

uint32_t s_access_count;
int s_sync_rx = -1;  // PSX_SIO_PAD_SYNC_RX, read once

bool s_hold_armed;
uint32_t s_hold_seq;
uint64_t s_hold_cycle;

bool ctrl_ack_irq() { return (sio_ctrl & kCtrlAckIrqEnable) != 0; }

void cancel_pacing() {
    sio_shift_active = false;
    sio_tx_buffered = false;
    sio_pending_ack = false;
    sio_shift_ack_irq_en = false;
    sio_tx_buffer_ack_irq_en = false;
    sio_pending_ack_irq_en = false;
}

// A selection's first byte (or a byte after the card went idle) looks for
// the device it addresses.
void route_new_exchange(uint8_t byte) {
    selected_slot = (sio_ctrl & kCtrlPort2) ? 1 : 0;
    if (byte == 0x01) {
        if (mc_in_exchange()) mc_park();
        active_device = kPad;
        pad_process_byte(byte);
        return;
    }
    diag_card_port_addressed(selected_slot);
    mc_load_slot(selected_slot);
    if (byte == 0x81) {
        diag_card_end(SIO_TXN_NEW_81);
        mc_abandon();
        active_device = kCard;
        mc_process_byte(byte);
    } else if (mc_in_exchange() && mc_slot_port() == selected_slot) {
        active_device = kCard;
        mc_process_byte(byte);
    } else {
        sio_stat |= kStatTxReady | kStatTxFinished;
        sio_rx_data = 0xFF;
        diag_card_end(SIO_TXN_ABANDONED);
        mc_abandon();
        active_device = kNone;
    }
}

void sio_process_byte(uint8_t byte) {
    g_sio_routed_seq++;
    diag_byte_begin();
    switch (active_device) {
        case kPad:
            pad_process_byte(byte);
            break;
        case kCard:
            if (mc_in_exchange()) {
                mc_process_byte(byte);
            } else if (byte == 0x81) {
                mc_process_byte(byte);
            } else {
                active_device = kNone;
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
    sio_irq_meta.source = active_device == kCard ? 1 : 2;
    sio_irq_meta.port = uint8_t(selected_slot);
    sio_irq_meta.delay = uint8_t(kAckDelayCycles);
    sio_irq_meta.card_state = uint8_t(mc.state);
    sio_irq_meta.byte_seq = g_sio_routed_seq;
}

void raise_line_7(uint32_t detail) {
    const uint32_t before = i_stat;
    psx_irq_raise(7, detail);
    diag_irq_raised(before);
}

void complete_transfer() {
    device_acked = false;
    sio_process_byte(sio_shift_byte);
    sio_shift_active = false;
    const uint16_t s = sio_stat & uint16_t(~kStatAck);
    if (device_acked) {
        sio_pending_ack = true;
        sio_ack_remaining = kAckDelayCycles;
        sio_pending_ack_irq_en = sio_shift_ack_irq_en;
        note_irq_source();
    }
    if (sio_tx_buffered) {
        diag_promoted();
        sio_shift_active = true;
        sio_shift_byte = sio_tx_buffer;
        sio_shift_remaining = kTransferCycles;
        sio_shift_ack_irq_en = sio_tx_buffer_ack_irq_en;
        sio_tx_buffered = false;
        sio_bus_byte_index++;
        sio_stat = s | kStatRxPresent | kStatTxFinished;
    } else {
        sio_stat = s | kStatTxReady | kStatRxPresent | kStatTxFinished;
        if (!sio_pending_ack) g_sio_timing_active = false;
    }
}

void deliver_ack() {
    sio_stat |= kStatAck;
    sio_pending_ack = false;
    sio_ack_visible_reads = 2;
    if (sio_pending_ack_irq_en || ctrl_ack_irq()) {
        sio_stat |= kStatIrq;
        sio_pending_ack_irq_en = false;
        raise_line_7(0);
    }
    if (!sio_shift_active && !sio_tx_buffered && !sio_pending_ack) g_sio_timing_active = false;
}

// Walks the byte in transfer and the pending acknowledge forward by n cycles.
void sio_pace_walk(int64_t n) {
    for (;;) {
        if (!sio_shift_active && !sio_pending_ack) return;
        if (n > 0) {
            const bool shift_first =
                sio_shift_active && (!sio_pending_ack || sio_shift_remaining <= sio_ack_remaining);
            const int64_t due = shift_first ? sio_shift_remaining : sio_ack_remaining;
            if (due > n) {
                if (sio_shift_active) sio_shift_remaining -= int32_t(n);
                if (sio_pending_ack) sio_ack_remaining -= int32_t(n);
                return;
            }
            n -= due;
            if (shift_first) {
                if (sio_pending_ack) sio_ack_remaining -= int32_t(due);
                sio_shift_remaining = 0;
                complete_transfer();
            } else {
                if (sio_shift_active) sio_shift_remaining -= int32_t(due);
                sio_ack_remaining = 0;
                deliver_ack();
            }
        } else if (sio_pending_ack && sio_ack_remaining <= 0 &&
                   !(sio_shift_active && sio_shift_remaining <= 0)) {
            deliver_ack();
        } else if (sio_shift_active && sio_shift_remaining <= 0) {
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
    if (sio_shift_active && sio_shift_remaining <= n) return false;
    if (sio_pending_ack && sio_ack_remaining <= n) return false;
    if (sio_shift_active) sio_shift_remaining -= int32_t(n);
    if (sio_pending_ack) sio_ack_remaining -= int32_t(n);
    return true;
}

// Interrupts restored from a save state count down by port activity.
bool legacy_countdown_step() {
    if (!sio_irq_pending || sio_irq_countdown <= 0) return false;
    psx_clock_events_moved();  // the countdown is the line's horizon
    if (--sio_irq_countdown > 0) return false;
    sio_stat |= 0x0285;
    sio_irq_pending = false;
    sio_ack_visible_reads = 2;
    raise_line_7(1);
    return true;
}

void count_access() {
    if (++s_access_count % 1024 != 0) return;
    debug_server_poll();
    psx_clock_events_moved();  // the debugger may have changed any device
}

bool sync_rx_enabled() {
    if (s_sync_rx < 0) {
        const char* v = std::getenv("PSX_SIO_PAD_SYNC_RX");
        s_sync_rx = (v && v[0] == '1') ? 1 : 0;
    }
    return s_sync_rx == 1;
}

void data_write(uint8_t byte) {
    sio_tx_data = byte;
    diag_data_write(byte, (sio_ctrl & kCtrlSelect) != 0);
    if (!(sio_ctrl & kCtrlTxEnable)) return;
    if (sync_rx_enabled() && active_device != kCard &&
        (active_device == kPad || byte == 0x01 || sio_bus_owner == 2)) {
        cancel_pacing();
        sio_bus_byte_index++;
        sio_bus_owner = 2;
        device_acked = false;
        const uint16_t stat_before = sio_stat;
        sio_process_byte(byte);
        const bool armed = device_acked && ctrl_ack_irq();
        if (armed) {
            sio_stat &= uint16_t(~(kStatTxReady | kStatTxFinished | kStatAck));
            sio_pending_ack = true;
            sio_ack_remaining = kSyncAckCycles;
            sio_pending_ack_irq_en = true;
            g_sio_timing_active = true;
            note_irq_source();
        } else {
            sio_stat |= kStatTxReady | kStatTxFinished;
        }
        sio_card_arm_audit_record(uint32_t(active_device), sio_ctrl, stat_before, sio_stat, armed,
                                  uint32_t(sio_irq_countdown));
        return;
    }
    if (sio_bus_byte_index == 0) sio_bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
    sio_bus_byte_index++;
    if (!sio_shift_active) {
        sio_shift_active = true;
        sio_shift_byte = byte;
        sio_stat &= uint16_t(~(kStatTxReady | kStatTxFinished));
        sio_shift_ack_irq_en = ctrl_ack_irq();
        sio_shift_remaining = kTransferCycles;
        g_sio_timing_active = true;
    } else if (!sio_tx_buffered) {
        sio_tx_buffered = true;
        sio_tx_buffer = byte;
        sio_stat &= uint16_t(~kStatTxFinished);
        sio_tx_buffer_ack_irq_en = ctrl_ack_irq();
        diag_write_buffered();
    } else {
        diag_write_dropped();
    }
}

void end_selection() {
    sio_stat |= kStatTxReady | kStatTxFinished;
    diag_card_end(SIO_TXN_ABANDONED);
    mc_deselect(active_device == kCard);
    pad_protocol_idle();
    active_device = kNone;
    cancel_pacing();
    sio_bus_owner = 0;
    sio_bus_byte_index = 0;
    g_sio_timing_active = false;
}

void control_write(uint16_t value) {
    const uint16_t old = sio_ctrl;
    sio_ctrl = value;
    if (value & kCtrlAcknowledge) {
        sio_stat &= uint16_t(~(kStatAck | kStatIrq));
        sio_ack_visible_reads = 0;
    }
    if (value & kCtrlReset) {
        sio_mode = 0;
        sio_ctrl = 0;
        sio_baud = 0;
        sio_stat = 0x0005;
        pad_protocol_idle();
        diag_card_end(SIO_TXN_CONTROL_RESET);
        mc_port_reset();
        active_device = kNone;
        sio_irq_pending = false;
        sio_irq_countdown = 0;
        cancel_pacing();
        sio_bus_owner = 0;
        sio_bus_byte_index = 0;
        sio_ack_visible_reads = 0;
        g_sio_timing_active = false;
    }
    const bool cancel = (old & kCtrlTxEnable) && !(value & kCtrlTxEnable) &&
                        (sio_shift_active || sio_tx_buffered || sio_pending_ack);
    if (cancel) cancel_pacing();
    if (old & kCtrlSelect) {
        if (!(value & kCtrlSelect)) {
            end_selection();
        } else if (cancel) {
            sio_stat |= kStatTxReady | kStatTxFinished;
            g_sio_timing_active = false;
        }
    } else if (value & kCtrlSelect) {
        sio_bus_owner = 0;
        sio_bus_byte_index = 0;
        if (cancel) {
            sio_stat |= kStatTxReady | kStatTxFinished;
            g_sio_timing_active = false;
        }
    } else if (cancel) {
        sio_stat |= kStatTxReady | kStatTxFinished;
        sio_bus_owner = 0;
        sio_bus_byte_index = 0;
        g_sio_timing_active = false;
    }
}

// A register read, whole: the access count (and the debugger's turn), the
// restored countdown's step, then the register.
[[gnu::noinline]] uint32_t read_port(uint32_t address) {
    count_access();
    legacy_countdown_step();
    switch (address) {
        case kDataReg: {
            const uint8_t value = sio_rx_data;
            sio_stat &= uint16_t(~kStatRxPresent);
            uint32_t state = 0, index = 0;
            if (active_device == kCard && mc_read_data_phase(&state, &index))
                card_data_writes_arm(value, state, index, uint32_t(mc_slot_port()));
            return value;
        }
        case kStatReg: {
            const uint16_t value = sio_stat;
            if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0)
                sio_stat &= uint16_t(~kStatAck);
            return value;
        }
        case kModeReg:
            return sio_mode;
        case kCtrlReg:
            return sio_ctrl;
        case kBaudReg:
            return sio_baud;
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

void sio_init(void) {
    sio_tx_data = 0;
    sio_rx_data = 0xFF;
    sio_stat = 0x0005;
    sio_mode = sio_ctrl = sio_baud = 0;
    active_device = kNone;
    selected_slot = 0;
    pad_init();
    mc_init();
    cancel_pacing();
    sio_shift_remaining = sio_ack_remaining = 0;
    sio_bus_owner = 0;
    sio_bus_byte_index = 0;
    sio_ack_visible_reads = 0;
    sio_irq_pending = false;
    sio_irq_countdown = 0;
    g_sio_timing_active = false;
    s_hold_armed = false;
    sio_irq_meta = SioIrqMeta{};
    diag_port_init();
}

uint32_t sio_read(uint32_t address) {
    // The status poll of the pad and card loops, while neither the debugger's
    // turn nor a restored countdown is due: the same steps as read_port's, in
    // line and without a frame.
    const uint32_t count = s_access_count + 1;
    if (address != kStatReg || count % 1024 == 0 || (sio_irq_pending && sio_irq_countdown > 0))
        return read_port(address);
    s_access_count = count;
    const uint16_t value = sio_stat;
    if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0) sio_stat &= uint16_t(~kStatAck);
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
            sio_mode = v;
            break;
        case kCtrlReg:
            control_write(v);
            break;
        case kBaudReg:
            sio_baud = v;
            break;
        default:
            break;
    }
    legacy_countdown_step();
}

uint32_t sio_cycles_to_irq(uint32_t interrupt_mask) {
    if (!(interrupt_mask & 0x80)) return 0xFFFFFFFFu;
    int64_t best = INT64_MAX;
    auto consider = [&best](int64_t v) {
        if (v > 0 && v < best) best = v;
    };
    if (sio_irq_pending) consider(sio_irq_countdown);
    if (g_sio_timing_active) {
        if (sio_pending_ack) consider(sio_ack_remaining);
        if (sio_shift_active) consider(sio_shift_remaining);
    }
    return best == INT64_MAX ? 0xFFFFFFFFu : uint32_t(best);
}

void sio_advance(int cycles) {
    if (cycles == 0) return;
    diag_advance(g_sio_timing_active);
    if (g_sio_timing_active && !pace_quiet(cycles)) sio_pace_walk(cycles);
}

int sio_tick(int cycles) {
    if (cycles > 0) sio_pace_walk(cycles);
    return legacy_countdown_step() ? 1 : 0;
}

void sio_tick_quantum(void) {
    sio_pace_walk(kQuantumCycles);
    legacy_countdown_step();
}

void sio_netplay_canonicalize_session_pads(void) {
    pad_canonicalize();
    if (active_device == kPad) active_device = kNone;
}

uint32_t sio_peek_stat(void) { return sio_stat; }
uint32_t sio_peek_ctrl(void) { return sio_ctrl; }
uint32_t sio_peek_rx_data(void) { return sio_rx_data; }
uint32_t sio_get_seq(void) { return g_sio_routed_seq; }

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_hold_armed = false;
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    if (s_hold_armed && s_hold_seq == g_sio_routed_seq)
        return now - s_hold_cycle < kPresentHoldCycles ? 1 : 0;
    s_hold_armed = true;
    s_hold_seq = g_sio_routed_seq;
    s_hold_cycle = now;
    return 1;
}

}  // extern "C"
