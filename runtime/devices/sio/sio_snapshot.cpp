// SIO0: the save-state section. One walk over the stored form gives the
// size (a dry run), the part ends, the writer and the reader. A section is
// decoded and checked whole before anything is restored.
#include <cstring>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_internal.h"

using namespace sio_detail;

namespace {

// The older form ends before the motor map and the motors.
constexpr uint32_t kOlderBytes = SIO_SNAPSHOT_BYTES_OLDER;
constexpr uint8_t kDefaultMotorMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};

// Card states that store or fetch at the data index, and how far the index
// may stand there: a write's first data byte is followed by a second one
// before the end test.
constexpr uint32_t kCardReadData = 10;
constexpr uint32_t kCardWriteFirst = 13;
constexpr uint32_t kCardWriteData = 14;

// The pacing countdowns never exceed one byte's transfer, or one transfer
// and its acknowledge delay in synchronous pad mode.
constexpr uint32_t kMaxTransferCycles = 1088;
constexpr uint32_t kMaxAckCycles = 1088 + 170;

int32_t countdown(uint32_t stored, uint32_t most) {
    return int32_t(int32_t(stored) < 0 ? 0 : stored > most ? most : stored);
}

// The stored form of the port, the pad and the card, field for field.
struct Stored {
    uint8_t sio_tx_data, sio_rx_data;
    uint16_t sio_stat, sio_mode, sio_ctrl, sio_baud;
    uint8_t pad_analog, pad_connected;
    uint32_t pad_state, selected_slot;
    uint8_t pad_response[8];
    uint8_t pad_response_len, pad_response_idx, pad_current_cmd, pad_in_config;
    uint16_t pad_type_req;
    CardContext mc;
    uint32_t mc_slot;
    CardContext mc_slots[2];
    uint32_t active_device, g_sio_timing_active, sio_shift_active;
    uint8_t sio_shift_byte;
    uint32_t sio_shift_remaining, sio_tx_buffered;
    uint8_t sio_tx_buffer;
    uint32_t sio_shift_ack_irq_en, sio_tx_buffer_ack_irq_en, sio_pending_ack, sio_ack_remaining,
        sio_pending_ack_irq_en, sio_bus_owner, sio_bus_byte_index, sio_irq_pending,
        sio_irq_countdown, sio_ack_visible_reads;
    SioIrqMeta meta;
    uint8_t pad_rumble_map[6];
    uint8_t pad_rumble_small, pad_rumble_large;
};

// The writer also notes where each part of the section ends.
struct Writer : SnapshotWriteIO {
    uint32_t* ends = nullptr;
    void end_part(int part) {
        if (ends) ends[part] = uint32_t(c.counted);
    }
};

struct Reader : SnapshotReadIO {
    void end_part(int) {}
};

template <class IO>
void walk_card(IO& io, CardContext& c, uint32_t* slot) {
    io.u32(c.state);
    if (slot) io.u32(*slot);
    io.u8(c.cmd);
    io.u16(c.sector);
    io.u8(c.msb);
    io.u8(c.lsb);
    io.bytes(c.data, sizeof c.data);
    io.u32(c.data_idx);
    io.u8(c.checksum);
    io.u8(c.flag);
}

// with_motors: the motor map and motors end the section.
template <class IO>
void walk(IO& io, Stored& v, bool with_motors) {
    io.u8(v.sio_tx_data);
    io.u8(v.sio_rx_data);
    io.u16(v.sio_stat);
    io.u16(v.sio_mode);
    io.u16(v.sio_ctrl);
    io.u16(v.sio_baud);
    io.end_part(0);
    io.u8(v.pad_analog);
    io.u8(v.pad_connected);
    io.u32(v.pad_state);
    io.u32(v.selected_slot);
    io.bytes(v.pad_response, sizeof v.pad_response);
    io.u8(v.pad_response_len);
    io.u8(v.pad_response_idx);
    io.u8(v.pad_current_cmd);
    io.u8(v.pad_in_config);
    io.u16(v.pad_type_req);
    io.end_part(1);
    walk_card(io, v.mc, &v.mc_slot);
    walk_card(io, v.mc_slots[0], nullptr);
    walk_card(io, v.mc_slots[1], nullptr);
    io.u32(v.active_device);
    io.end_part(2);
    io.u32(v.g_sio_timing_active);
    io.u32(v.sio_shift_active);
    io.u8(v.sio_shift_byte);
    io.u32(v.sio_shift_remaining);
    io.u32(v.sio_tx_buffered);
    io.u8(v.sio_tx_buffer);
    io.u32(v.sio_shift_ack_irq_en);
    io.u32(v.sio_tx_buffer_ack_irq_en);
    io.u32(v.sio_pending_ack);
    io.u32(v.sio_ack_remaining);
    io.u32(v.sio_pending_ack_irq_en);
    io.u32(v.sio_bus_owner);
    io.u32(v.sio_bus_byte_index);
    io.u32(v.sio_irq_pending);
    io.u32(v.sio_irq_countdown);
    io.u32(v.sio_ack_visible_reads);
    io.end_part(3);
    io.u8(v.meta.source);
    io.u8(v.meta.port);
    io.u8(v.meta.delay);
    io.u8(v.meta.card_state);
    io.u32(v.meta.byte_seq);
    if (!with_motors) return;
    io.bytes(v.pad_rumble_map, sizeof v.pad_rumble_map);
    io.u8(v.pad_rumble_small);
    io.u8(v.pad_rumble_large);
    io.end_part(4);
}

void capture(Stored& v) {
    std::memset(&v, 0, sizeof v);
    v.sio_tx_data = sio_tx_data;
    v.sio_rx_data = sio_rx_data;
    v.sio_stat = sio_stat;
    v.sio_mode = sio_mode;
    v.sio_ctrl = sio_ctrl;
    v.sio_baud = sio_baud;
    v.pad_analog = pad_analog;
    v.pad_connected = pad_connected;
    v.pad_state = uint32_t(pad_state);
    v.selected_slot = uint32_t(selected_slot);
    std::memcpy(v.pad_response, pad_response, sizeof v.pad_response);
    v.pad_response_len = uint8_t(pad_response_len);
    v.pad_response_idx = uint8_t(pad_response_idx);
    v.pad_current_cmd = pad_current_cmd;
    v.pad_in_config = pad_in_config;
    v.pad_type_req = uint16_t(int16_t(pad_type_req));
    v.mc = mc;
    v.mc_slot = mc_slot;
    v.mc_slots[0] = mc_slots[0];
    v.mc_slots[1] = mc_slots[1];
    v.active_device = uint32_t(active_device);
    v.g_sio_timing_active = g_sio_timing_active;
    v.sio_shift_active = sio_shift_active;
    v.sio_shift_byte = sio_shift_byte;
    v.sio_shift_remaining = uint32_t(sio_shift_remaining);
    v.sio_tx_buffered = sio_tx_buffered;
    v.sio_tx_buffer = sio_tx_buffer;
    v.sio_shift_ack_irq_en = sio_shift_ack_irq_en;
    v.sio_tx_buffer_ack_irq_en = sio_tx_buffer_ack_irq_en;
    v.sio_pending_ack = sio_pending_ack;
    v.sio_ack_remaining = uint32_t(sio_ack_remaining);
    v.sio_pending_ack_irq_en = sio_pending_ack_irq_en;
    v.sio_bus_owner = uint32_t(sio_bus_owner);
    v.sio_bus_byte_index = sio_bus_byte_index;
    v.sio_irq_pending = sio_irq_pending;
    v.sio_irq_countdown = uint32_t(sio_irq_countdown);
    v.sio_ack_visible_reads = uint32_t(sio_ack_visible_reads);
    v.meta = sio_irq_meta;
    v.meta.byte_seq = g_sio_routed_seq;
    std::memcpy(v.pad_rumble_map, pad_rumble_map, sizeof v.pad_rumble_map);
    v.pad_rumble_small = pad_rumble_small;
    v.pad_rumble_large = pad_rumble_large;
}

// A card data index must stay inside the sector buffer wherever the card
// goes on from the stored state.
bool card_index_fits(const CardContext& c) {
    if (c.data_idx > 128) return false;
    if (c.state == kCardReadData || c.state == kCardWriteData) return c.data_idx < 128;
    if (c.state == kCardWriteFirst) return c.data_idx < 127;
    return true;
}

// Reads a whole section into v; false when it is refused.
bool decode(const void* data, size_t size, Stored& v) {
    if (!data || (size != SIO_SNAPSHOT_BYTES && size != kOlderBytes)) return false;
    Reader r{{pst_cursor(const_cast<void*>(data), size)}};
    std::memset(&v, 0, sizeof v);
    walk(r, v, size == SIO_SNAPSHOT_BYTES);
    if (!r.ok || r.c.pos != r.c.end) return false;
    return card_index_fits(v.mc) && card_index_fits(v.mc_slots[0]) &&
           card_index_fits(v.mc_slots[1]);
}

void apply(const Stored& v, bool with_motors) {
    sio_tx_data = v.sio_tx_data;
    sio_rx_data = v.sio_rx_data;
    sio_stat = v.sio_stat;
    sio_mode = v.sio_mode;
    sio_ctrl = v.sio_ctrl;
    sio_baud = v.sio_baud;
    pad_analog = v.pad_analog != 0;
    pad_connected = v.pad_connected;
    pad_state = int(v.pad_state);
    selected_slot = int(v.selected_slot);
    pad_active_logical = v.selected_slot <= 1 ? int(v.selected_slot) : -1;
    std::memcpy(pad_response, v.pad_response, sizeof pad_response);
    pad_response_len = v.pad_response_len;
    pad_response_idx = v.pad_response_idx;
    pad_current_cmd = v.pad_current_cmd;
    pad_in_config = v.pad_in_config != 0;
    // A reply longer than the buffer, or a reply in progress already at its
    // end, cannot go on: the pad starts over.
    const bool replying = pad_state != 0 && pad_state != 1;
    if (pad_response_len > 8 || (replying && pad_response_idx >= pad_response_len))
        pad_protocol_idle();
    pad_type_req = int8_t(uint8_t(v.pad_type_req));
    mc = v.mc;
    mc_slot = v.mc_slot;
    mc_slots[0] = v.mc_slots[0];
    mc_slots[1] = v.mc_slots[1];
    active_device = int(v.active_device);
    g_sio_timing_active = v.g_sio_timing_active != 0;
    sio_shift_active = v.sio_shift_active != 0;
    sio_shift_byte = v.sio_shift_byte;
    sio_shift_remaining = countdown(v.sio_shift_remaining, kMaxTransferCycles);
    sio_tx_buffered = v.sio_tx_buffered != 0;
    sio_tx_buffer = v.sio_tx_buffer;
    sio_shift_ack_irq_en = v.sio_shift_ack_irq_en != 0;
    sio_tx_buffer_ack_irq_en = v.sio_tx_buffer_ack_irq_en != 0;
    sio_pending_ack = v.sio_pending_ack != 0;
    sio_ack_remaining = countdown(v.sio_ack_remaining, kMaxAckCycles);
    sio_pending_ack_irq_en = v.sio_pending_ack_irq_en != 0;
    sio_bus_owner = int(v.sio_bus_owner);
    sio_bus_byte_index = v.sio_bus_byte_index;
    sio_irq_pending = v.sio_irq_pending != 0;
    sio_irq_countdown = int32_t(v.sio_irq_countdown);
    sio_ack_visible_reads = int(v.sio_ack_visible_reads);
    sio_irq_meta = v.meta;
    g_sio_routed_seq = v.meta.byte_seq;
    if (with_motors) {
        std::memcpy(pad_rumble_map, v.pad_rumble_map, sizeof pad_rumble_map);
        pad_rumble_small = v.pad_rumble_small;
        pad_rumble_large = v.pad_rumble_large;
    } else {
        std::memcpy(pad_rumble_map, kDefaultMotorMap, sizeof pad_rumble_map);
        pad_rumble_small = 0;
        pad_rumble_large = 0;
    }
}

}  // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void) {
    Stored v;
    capture(v);
    Writer w{{pst_cursor(nullptr, 0)}};
    walk(w, v, true);
    return uint32_t(w.c.counted);
}

int sio_snapshot_write(void* buffer) {
    const uint32_t size = sio_snapshot_bytes();
    Stored v;
    capture(v);
    Writer w{{pst_cursor(buffer, size)}};
    walk(w, v, true);
    return w.ok;
}

int sio_snapshot_validate(const void* data, size_t size) {
    Stored v;
    return decode(data, size, v) ? 1 : 0;
}

int sio_snapshot_read(const void* data, size_t size) {
    psx_clock_events_moved();
    Stored v;
    if (!decode(data, size, v)) return 0;
    apply(v, size == SIO_SNAPSHOT_BYTES);
    return 1;
}

void sio_snapshot_section_ends(uint32_t* out) {
    if (!out) return;
    Stored v;
    std::memset(&v, 0, sizeof v);
    Writer w{{pst_cursor(nullptr, 0)}};
    w.ends = out;
    walk(w, v, true);
}

}  // extern "C"
