// State the SIO0 port shares with its two devices (pad, memory card). The
// port owns the registers and the routing; the devices answer bytes.
#pragma once

#include <cstdint>

#include "runtime/core/device_probes.h"

namespace sio_detail {

enum ActiveDevice { kNone = 0, kPad = 1, kCard = 2 };

constexpr uint16_t kStatTxReady = 1u << 0;
constexpr uint16_t kStatRxPresent = 1u << 1;
constexpr uint16_t kStatTxFinished = 1u << 2;
constexpr uint16_t kStatAck = 1u << 7;
constexpr uint16_t kStatIrq = 1u << 9;

// Where the latest acknowledge interrupt came from.
struct SioIrqMeta {
    uint8_t source;  // 1 card, 2 other
    uint8_t port;
    uint8_t delay;
    uint8_t card_state;
    uint32_t byte_seq;
};

// The memory card's exchange: the working state, the port it serves and a
// saved context per port.
struct CardContext {
    uint32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb;
    uint8_t lsb;
    uint8_t data[128];
    uint32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};

// Everything the port and its two devices hold between bytes.
struct SioState {
    // Registers.
    uint8_t sio_tx_data = 0;
    uint8_t sio_rx_data = 0;
    uint16_t sio_stat = 0;
    uint16_t sio_mode = 0;
    uint16_t sio_ctrl = 0;
    uint16_t sio_baud = 0;

    // Routing.
    int active_device = kNone;
    int selected_slot = 0;
    bool device_acked = false;  // the byte being routed was acknowledged

    // Pacing: a byte in transfer, one buffered behind it, a pending
    // acknowledge, and the legacy access-counted interrupt.
    bool g_sio_timing_active = false;
    bool sio_shift_active = false;
    uint8_t sio_shift_byte = 0;
    int32_t sio_shift_remaining = 0;
    bool sio_shift_ack_irq_en = false;
    bool sio_tx_buffered = false;
    uint8_t sio_tx_buffer = 0;
    bool sio_tx_buffer_ack_irq_en = false;
    bool sio_pending_ack = false;
    int32_t sio_ack_remaining = 0;
    bool sio_pending_ack_irq_en = false;
    int sio_bus_owner = 0;
    uint32_t sio_bus_byte_index = 0;
    int sio_ack_visible_reads = 0;
    bool sio_irq_pending = false;
    int32_t sio_irq_countdown = 0;
    SioIrqMeta sio_irq_meta = {};

    // The pad in port 1.
    uint8_t pad_connected = 0;
    uint16_t pad_buttons = 0xFFFF;
    uint8_t pad_stick[4] = {0x80, 0x80, 0x80, 0x80};
    bool pad_analog = false;
    bool pad_in_config = false;
    bool analog_mode_locked = false;
    bool pad_supports_config = true;
    int8_t pad_type_req = -1;
    uint8_t pad_rumble_map[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t pad_rumble_small = 0;
    uint8_t pad_rumble_large = 0;
    int pad_state = 0;
    uint8_t pad_current_cmd = 0;
    uint8_t pad_response[8] = {};
    uint32_t pad_response_idx = 0;
    uint32_t pad_response_len = 0;
    int pad_active_logical = 0;

    // The memory card.
    CardContext mc = {};  // the working state
    uint32_t mc_slot = 0;
    CardContext mc_slots[2] = {};
};
extern SioState g_sio;

// A device's answer to one byte: status bits 0-2 set, bit 7 too when the
// device acknowledges.
inline void reply(uint8_t byte, bool ack) {
    g_sio.sio_rx_data = byte;
    g_sio.sio_stat |= kStatTxReady | kStatRxPresent | kStatTxFinished;
    if (ack) {
        g_sio.sio_stat |= kStatAck;
        g_sio.device_acked = true;
    }
}

// Pad in port 1.
void pad_init();
void pad_protocol_idle();
void pad_process_byte(uint8_t byte);
void pad_canonicalize();

// Memory-card protocol.
void mc_init();
void mc_process_byte(uint8_t byte);
void mc_load_slot(int port);
bool mc_in_exchange();
int mc_slot_port();
void mc_abandon();
void mc_park();
void mc_deselect(bool card_was_active);
void mc_port_reset();
bool mc_read_data_phase(uint32_t* state, uint32_t* index);

// Diagnostics (sio_diag.cpp), called by the port at its events.
void diag_port_init();
void diag_byte_begin();
void diag_byte_end(uint8_t byte);
void diag_card_end(int outcome);  // the port ends an open card exchange
void diag_card_port_addressed(int port);
void diag_irq_raised(uint32_t i_stat_before);
void diag_data_write(uint8_t byte, bool selected);
void diag_write_buffered();
void diag_write_dropped();
void diag_promoted();
// Advances counted, and those with timing work: bumped on every clock step,
// so they sit where the step reads them.
struct SioAdvanceDiag {
    uint64_t called, with_work;
};
extern SioAdvanceDiag g_sio_advance_diag;
inline void diag_advance(bool work) {
    g_sio_advance_diag.called++;
    g_sio_advance_diag.with_work += work ? 1u : 0u;
}

}  // namespace sio_detail
