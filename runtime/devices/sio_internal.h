// State the SIO0 port shares with its two devices (pad, memory card). The
// port owns the registers and the routing; the devices answer bytes.
#pragma once

#include <cstdint>

namespace sio_detail {

enum ActiveDevice { kNone = 0, kPad = 1, kCard = 2 };

constexpr uint16_t kStatTxReady = 1u << 0;
constexpr uint16_t kStatRxPresent = 1u << 1;
constexpr uint16_t kStatTxFinished = 1u << 2;
constexpr uint16_t kStatAck = 1u << 7;
constexpr uint16_t kStatIrq = 1u << 9;

extern uint8_t sio_rx_data;
extern uint16_t sio_stat;
extern int selected_slot;
extern bool device_acked;  // the byte being routed was acknowledged

// A device's answer to one byte: status bits 0-2 set, bit 7 too when the
// device acknowledges.
inline void reply(uint8_t byte, bool ack) {
    sio_rx_data = byte;
    sio_stat |= kStatTxReady | kStatRxPresent | kStatTxFinished;
    if (ack) {
        sio_stat |= kStatAck;
        device_acked = true;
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

}  // namespace sio_detail
