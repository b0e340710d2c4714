// The memory card's byte protocol on SIO0: read sector, write sector and
// get identity, with a saved context per port.
#include <cstring>

#include "diagnostics/card_trace.h"
#include "runtime/core/device_probes.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_internal.h"

using namespace sio_detail;

namespace sio_detail {
CardContext mc;  // the working state
uint32_t mc_slot;
CardContext mc_slots[2];
}  // namespace sio_detail

namespace {

constexpr uint8_t kCmdRead = 0x52;
constexpr uint8_t kCmdWrite = 0x57;
constexpr uint8_t kCmdIdentity = 0x53;
constexpr uint16_t kLastSector = 0x3FF;

uint8_t xor_bytes(const uint8_t* p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; i++) x ^= p[i];
    return x;
}

// Clears the exchange but keeps the sector buffer and FLAG byte.
void clear_exchange(CardContext& c) {
    c.state = 0;
    c.cmd = 0;
    c.sector = 0;
    c.msb = 0;
    c.lsb = 0;
    c.data_idx = 0;
    c.checksum = 0;
}

void fetch_sector() {
    if (mc.sector > kLastSector || memcard_read_sector(int(mc_slot), mc.sector, mc.data) != 0)
        std::memset(mc.data, 0xFF, sizeof mc.data);
    mc.checksum = uint8_t(mc.msb ^ mc.lsb ^ xor_bytes(mc.data, sizeof mc.data));
}

// Stores the sector in the card's image. The file is replaced once the
// guest's writes have stopped (memcard_frame_tick) and at exit, so a save cut
// short by a kill leaves the card as it was before it.
bool store_sector() { return memcard_write_sector(int(mc_slot), mc.sector, mc.data) == 0; }

// The end status of a write: 0x47 written, 0x4E bad checksum, 0xFF a sector
// the card refused.
void check_and_store(uint8_t received) {
    const uint8_t expected = uint8_t(mc.msb ^ mc.lsb ^ xor_bytes(mc.data, sizeof mc.data));
    if (mc.sector > kLastSector) {
        mc.checksum = 0xFF;
    } else if (received != expected) {
        mc.checksum = 0x4E;
    } else {
        mc.checksum = store_sector() ? 0x47 : 0xFF;
    }
}

void step(uint8_t byte) {
    switch (mc.state) {
        case 0:
            if (byte != 0x81) break;
            mc_slot = uint32_t(selected_slot);
            if (memcard_is_present(selected_slot)) {
                mc.state = 1;
                reply(0xFF, true);
            } else {
                reply(0xFF, false);
            }
            return;
        case 1:
            mc.cmd = byte;
            if (byte == kCmdRead || byte == kCmdWrite || byte == kCmdIdentity) {
                mc.state = 2;
                reply(mc.flag, true);
            } else {
                mc.state = 0;
                reply(0xFF, false);
            }
            return;
        case 2:
            mc.state = 3;
            reply(0x5A, true);
            return;
        case 3:
            mc.state = mc.cmd == kCmdIdentity ? 19 : 4;
            reply(0x5D, true);
            return;
        case 4:
            mc.msb = byte;
            mc.state = 5;
            reply(0x00, true);
            return;
        case 5:
            mc.lsb = byte;
            mc.sector = uint16_t(mc.msb * 256 + mc.lsb);
            mc.data_idx = 0;
            if (mc.cmd == kCmdRead) {
                fetch_sector();
                mc.state = 6;
                reply(0x00, true);
            } else {
                mc.state = 13;
                reply(mc.msb, true);
            }
            return;
        case 6:
            mc.state = 7;
            reply(0x5C, true);
            return;
        case 7:
            mc.state = 8;
            reply(0x5D, true);
            return;
        case 8:
            mc.state = 9;
            reply(mc.msb, true);
            return;
        case 9:
            mc.data_idx = 0;
            mc.state = 10;
            reply(mc.lsb, true);
            return;
        case 10: {
            const uint8_t out = mc.data[mc.data_idx++];
            if (mc.data_idx >= 128) mc.state = 11;
            reply(out, true);
            return;
        }
        case 11:
            mc.state = 12;
            reply(mc.checksum, true);
            return;
        case 12:
            card_read_summary_record(mc_slot, mc.cmd, mc.sector, mc.checksum, mc.data_idx, mc.data);
            mc.state = 0;
            reply(mc.sector > kLastSector ? 0xFF : 0x47, false);
            return;
        case 13:
            mc.data[mc.data_idx++] = byte;
            mc.state = 14;
            reply(mc.lsb, true);
            return;
        case 14:
            mc.data[mc.data_idx++] = byte;
            if (mc.data_idx >= 128) mc.state = 15;
            reply(0x00, true);
            return;
        case 15:
            check_and_store(byte);
            mc.state = 16;
            reply(0x00, true);
            return;
        case 16:
            mc.state = 17;
            reply(0x5C, true);
            return;
        case 17:
            mc.state = 18;
            reply(0x5D, true);
            return;
        case 18:
            mc.flag = 0x00;
            mc.state = 0;
            reply(mc.checksum, false);
            return;
        case 19:
            mc.state = 20;
            reply(0x04, true);
            return;
        case 20:
            mc.state = 21;
            reply(0x00, true);
            return;
        case 21:
            mc.state = 22;
            reply(0x00, true);
            return;
        case 22:
            mc.state = 0;
            reply(0x80, false);
            return;
        default:
            break;
    }
    mc.state = 0;
    reply(0xFF, false);
}

}  // namespace

namespace sio_detail {

void mc_init() {
    std::memset(&mc, 0, sizeof mc);
    std::memset(mc_slots, 0, sizeof mc_slots);
    mc.flag = 0x08;
    mc_slots[0].flag = mc_slots[1].flag = 0x08;
    mc_slot = 0;
}

void mc_process_byte(uint8_t byte) { step(byte); }

void mc_load_slot(int port) { mc = mc_slots[port & 1]; }

bool mc_in_exchange() { return mc.state != 0; }

int mc_slot_port() { return int(mc_slot); }

void mc_abandon() { mc.state = 0; }

void mc_park() {
    mc_slots[mc_slot & 1] = mc;
    mc.state = 0;
}

void mc_deselect(bool card_was_active) {
    if (card_was_active) mc_slots[mc_slot & 1].flag = mc.flag;
    clear_exchange(mc);
    clear_exchange(mc_slots[0]);
    clear_exchange(mc_slots[1]);
}

void mc_port_reset() {
    mc.state = 0;
    mc_slots[0].state = 0;
    mc_slots[1].state = 0;
}

bool mc_read_data_phase(uint32_t* state, uint32_t* index) {
    if (mc.cmd != kCmdRead || mc.state < 10 || mc.state > 12) return false;
    *state = mc.state;
    *index = mc.data_idx;
    return true;
}

}  // namespace sio_detail

extern "C" int sio_card_protocol_active(void) {
    return mc.state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0;
}

namespace {
// An exchange under way holds VBLANK back.
[[maybe_unused]] const bool exchange_offered = [] {
    const CoreDeviceProbes probes = {sio_card_protocol_active, nullptr};
    core_attach_device_probes(&probes);
    return true;
}();
}  // namespace
