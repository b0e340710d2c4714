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

constexpr bool reads(const Writer&) { return false; }
constexpr bool reads(const Reader&) { return true; }

// A field stored wider or narrower than the record holds it: a flag or a
// count as a u32 or a u8.
template <class IO, class T>
void as_u32(IO& io, T& v) {
    uint32_t u = uint32_t(v);
    io.u32(u);
    if (reads(io)) v = T(u);
}

template <class IO, class T>
void as_u8(IO& io, T& v) {
    uint8_t u = uint8_t(v);
    io.u8(u);
    if (reads(io)) v = T(u);
}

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
void walk(IO& io, SioState& s, bool with_motors) {
    io.u8(s.sio_tx_data);
    io.u8(s.sio_rx_data);
    io.u16(s.sio_stat);
    io.u16(s.sio_mode);
    io.u16(s.sio_ctrl);
    io.u16(s.sio_baud);
    io.end_part(0);
    as_u8(io, s.pad_analog);
    io.u8(s.pad_connected);
    as_u32(io, s.pad_state);
    as_u32(io, s.selected_slot);
    io.bytes(s.pad_response, sizeof s.pad_response);
    as_u8(io, s.pad_response_len);
    as_u8(io, s.pad_response_idx);
    io.u8(s.pad_current_cmd);
    as_u8(io, s.pad_in_config);
    // The request sign-extended to 16 bits; -1 is none.
    uint16_t type_req = uint16_t(int16_t(s.pad_type_req));
    io.u16(type_req);
    if (reads(io)) s.pad_type_req = int8_t(uint8_t(type_req));
    io.end_part(1);
    walk_card(io, s.mc, &s.mc_slot);
    walk_card(io, s.mc_slots[0], nullptr);
    walk_card(io, s.mc_slots[1], nullptr);
    as_u32(io, s.active_device);
    io.end_part(2);
    as_u32(io, s.g_sio_timing_active);
    as_u32(io, s.sio_shift_active);
    io.u8(s.sio_shift_byte);
    io.i32(s.sio_shift_remaining);
    as_u32(io, s.sio_tx_buffered);
    io.u8(s.sio_tx_buffer);
    as_u32(io, s.sio_shift_ack_irq_en);
    as_u32(io, s.sio_tx_buffer_ack_irq_en);
    as_u32(io, s.sio_pending_ack);
    io.i32(s.sio_ack_remaining);
    as_u32(io, s.sio_pending_ack_irq_en);
    as_u32(io, s.sio_bus_owner);
    io.u32(s.sio_bus_byte_index);
    as_u32(io, s.sio_irq_pending);
    io.i32(s.sio_irq_countdown);
    as_u32(io, s.sio_ack_visible_reads);
    io.end_part(3);
    io.u8(s.sio_irq_meta.source);
    io.u8(s.sio_irq_meta.port);
    io.u8(s.sio_irq_meta.delay);
    io.u8(s.sio_irq_meta.card_state);
    io.u32(s.sio_irq_meta.byte_seq);
    if (!with_motors) return;
    io.bytes(s.pad_rumble_map, sizeof s.pad_rumble_map);
    io.u8(s.pad_rumble_small);
    io.u8(s.pad_rumble_large);
    io.end_part(4);
}

// The record as stored: the acknowledge's byte stamp is the port's
// progress stamp at the time of the save.
SioState stored_form() {
    SioState s = g_sio;
    s.sio_irq_meta.byte_seq = g_sio_routed_seq;
    return s;
}

// A card data index must stay inside the sector buffer wherever the card
// goes on from the stored state.
bool card_index_fits(const CardContext& c) {
    if (c.data_idx > 128) return false;
    if (c.state == kCardReadData || c.state == kCardWriteData) return c.data_idx < 128;
    if (c.state == kCardWriteFirst) return c.data_idx < 127;
    return true;
}

// Reads a whole section over a copy of the record; false when it is refused.
bool decode(const void* data, size_t size, SioState& s) {
    if (!data || (size != SIO_SNAPSHOT_BYTES && size != kOlderBytes)) return false;
    Reader r{{pst_cursor(const_cast<void*>(data), size)}};
    s = g_sio;
    walk(r, s, size == SIO_SNAPSHOT_BYTES);
    if (!r.ok || r.c.pos != r.c.end) return false;
    return card_index_fits(s.mc) && card_index_fits(s.mc_slots[0]) &&
           card_index_fits(s.mc_slots[1]);
}

void apply(const SioState& s, bool with_motors) {
    g_sio = s;
    g_sio.pad_active_logical = uint32_t(s.selected_slot) <= 1 ? s.selected_slot : -1;
    // A reply longer than the buffer, or a reply in progress already at its
    // end, cannot go on: the pad starts over.
    const bool replying = g_sio.pad_state != 0 && g_sio.pad_state != 1;
    if (g_sio.pad_response_len > 8 ||
        (replying && g_sio.pad_response_idx >= g_sio.pad_response_len))
        pad_protocol_idle();
    g_sio.sio_shift_remaining = countdown(uint32_t(s.sio_shift_remaining), kMaxTransferCycles);
    g_sio.sio_ack_remaining = countdown(uint32_t(s.sio_ack_remaining), kMaxAckCycles);
    g_sio_routed_seq = s.sio_irq_meta.byte_seq;
    psx_clock_serial_moved();
    if (!with_motors) {
        std::memcpy(g_sio.pad_rumble_map, kDefaultMotorMap, sizeof g_sio.pad_rumble_map);
        g_sio.pad_rumble_small = 0;
        g_sio.pad_rumble_large = 0;
    }
}

}  // namespace

extern "C" {

// The walk stores the same fields whatever they hold: its size is the
// constant, and a writer that ends elsewhere fails.
uint32_t sio_snapshot_bytes(void) { return SIO_SNAPSHOT_BYTES; }

int sio_snapshot_write(void* buffer) {
    SioState s = stored_form();
    Writer w{{pst_cursor(buffer, SIO_SNAPSHOT_BYTES)}};
    walk(w, s, true);
    return w.ok && w.c.counted == SIO_SNAPSHOT_BYTES;
}

int sio_snapshot_validate(const void* data, size_t size) {
    SioState s;
    return decode(data, size, s) ? 1 : 0;
}

int sio_snapshot_read(const void* data, size_t size) {
    psx_clock_events_moved();
    SioState s;
    if (!decode(data, size, s)) return 0;
    apply(s, size == SIO_SNAPSHOT_BYTES);
    return 1;
}

void sio_snapshot_section_ends(uint32_t* out) {
    if (!out) return;
    SioState s;
    Writer w{{pst_cursor(nullptr, 0)}};
    w.ends = out;
    walk(w, s, true);
}

}  // extern "C"
