// The memory card's byte protocol on SIO0: read sector, write sector and
// get identity, with a saved context per port.
#include <cstring>

#include "diagnostics/card_trace.h"
#include "runtime/core/device_probes.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_internal.h"

using namespace sio_detail;

namespace {

// Answers the card's half of a serial exchange one byte at a time. The port hands each byte to
// mc_process_byte, which steps a state machine on g_sio.mc, the live context, and sends the answer
// through reply. A read passes states 0-5 and 6-12, a write 0-5 and 13-18, and an identity request
// 0-3 and 19-22. Each port also has a saved context in mc_slots, which mc_load_slot copies in and
// mc_park copies back, so load the port's context before feeding it bytes. Sectors move to and
// from the memcard image code.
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

// An out-of-range or failed read fills the buffer with 0xFF. 128 equal bytes cancel out in the
// XOR, so the checksum is then just msb ^ lsb.
void fetch_sector() {
    if (g_sio.mc.sector > kLastSector ||
        memcard_read_sector(int(g_sio.mc_slot), g_sio.mc.sector, g_sio.mc.data) != 0)
        std::memset(g_sio.mc.data, 0xFF, sizeof g_sio.mc.data);
    g_sio.mc.checksum =
        uint8_t(g_sio.mc.msb ^ g_sio.mc.lsb ^ xor_bytes(g_sio.mc.data, sizeof g_sio.mc.data));
}

// Stores the sector in the card's image. The file is replaced once the
// guest's writes have stopped (memcard_frame_tick) and at exit, so a save cut
// short by a kill leaves the card as it was before it.
bool store_sector() {
    return memcard_write_sector(int(g_sio.mc_slot), g_sio.mc.sector, g_sio.mc.data) == 0;
}

// The end status of a write: 0x47 written, 0x4E bad checksum, 0xFF a sector
// the card refused.
void check_and_store(uint8_t received) {
    // The address bytes count too: sector 0x0140 with all-zero data expects 0x01 ^ 0x40 = 0x41.
    const uint8_t expected =
        uint8_t(g_sio.mc.msb ^ g_sio.mc.lsb ^ xor_bytes(g_sio.mc.data, sizeof g_sio.mc.data));
    // Range comes before checksum, so a bad sector number answers 0xFF whatever the guest sent.
    // The status reuses the checksum field, which state 18 sends as the last byte.
    if (g_sio.mc.sector > kLastSector) {
        g_sio.mc.checksum = 0xFF;
    } else if (received != expected) {
        g_sio.mc.checksum = 0x4E;
    } else {
        g_sio.mc.checksum = store_sector() ? 0x47 : 0xFF;
    }
}

// Each reply passed true leaves a nonzero state and each passed false leaves state 0, so a missing
// acknowledge marks the end of the exchange. Keep the two in step when adding a state.
void step(uint8_t byte) {
    switch (g_sio.mc.state) {
        case 0:
            if (byte != 0x81) break;
            // Latches the port for the whole exchange; later sector access and parking use
            // mc_slot, not the current selection.
            g_sio.mc_slot = uint32_t(g_sio.selected_slot);
            if (memcard_is_present(g_sio.selected_slot)) {
                g_sio.mc.state = 1;
                reply(0xFF, true);
            } else {
                reply(0xFF, false);
            }
            return;
        case 1:
            g_sio.mc.cmd = byte;
            if (byte == kCmdRead || byte == kCmdWrite || byte == kCmdIdentity) {
                g_sio.mc.state = 2;
                reply(g_sio.mc.flag, true);
            } else {
                g_sio.mc.state = 0;
                reply(0xFF, false);
            }
            return;
        case 2:
            g_sio.mc.state = 3;
            reply(0x5A, true);
            return;
        case 3:
            g_sio.mc.state = g_sio.mc.cmd == kCmdIdentity ? 19 : 4;
            reply(0x5D, true);
            return;
        case 4:
            g_sio.mc.msb = byte;
            g_sio.mc.state = 5;
            reply(0x00, true);
            return;
        case 5:
            g_sio.mc.lsb = byte;
            // High byte first: 0x01 then 0x40 gives sector 0x0140, or 320. The two bytes can name
            // sectors up to 65535, hence the later checks against kLastSector.
            g_sio.mc.sector = uint16_t(g_sio.mc.msb * 256 + g_sio.mc.lsb);
            g_sio.mc.data_idx = 0;
            if (g_sio.mc.cmd == kCmdRead) {
                fetch_sector();
                g_sio.mc.state = 6;
                reply(0x00, true);
            } else {
                g_sio.mc.state = 13;
                reply(g_sio.mc.msb, true);
            }
            return;
        case 6:
            g_sio.mc.state = 7;
            reply(0x5C, true);
            return;
        case 7:
            g_sio.mc.state = 8;
            reply(0x5D, true);
            return;
        case 8:
            g_sio.mc.state = 9;
            reply(g_sio.mc.msb, true);
            return;
        case 9:
            g_sio.mc.data_idx = 0;
            g_sio.mc.state = 10;
            reply(g_sio.mc.lsb, true);
            return;
        case 10: {
            const uint8_t out = g_sio.mc.data[g_sio.mc.data_idx++];
            // Stays in state 10 for 128 bytes, indexes 0 to 127, and so never reads past the
            // buffer.
            if (g_sio.mc.data_idx >= 128) g_sio.mc.state = 11;
            reply(out, true);
            return;
        }
        case 11:
            g_sio.mc.state = 12;
            reply(g_sio.mc.checksum, true);
            return;
        case 12:
            card_read_summary_record(g_sio.mc_slot, g_sio.mc.cmd, g_sio.mc.sector,
                                     g_sio.mc.checksum, g_sio.mc.data_idx, g_sio.mc.data);
            g_sio.mc.state = 0;
            reply(g_sio.mc.sector > kLastSector ? 0xFF : 0x47, false);
            return;
        case 13:
            // The first data byte arrives while the low address byte is still being echoed, so
            // state 14 takes only the remaining 127.
            g_sio.mc.data[g_sio.mc.data_idx++] = byte;
            g_sio.mc.state = 14;
            reply(g_sio.mc.lsb, true);
            return;
        case 14:
            g_sio.mc.data[g_sio.mc.data_idx++] = byte;
            if (g_sio.mc.data_idx >= 128) g_sio.mc.state = 15;
            reply(0x00, true);
            return;
        case 15:
            // Must run before state 18, because it replaces the checksum field with the end status
            // sent there.
            check_and_store(byte);
            g_sio.mc.state = 16;
            reply(0x00, true);
            return;
        case 16:
            g_sio.mc.state = 17;
            reply(0x5C, true);
            return;
        case 17:
            g_sio.mc.state = 18;
            reply(0x5D, true);
            return;
        case 18:
            // Clears the flag once a write reaches its last byte, whatever its end status; the
            // next command's reply shows it.
            g_sio.mc.flag = 0x00;
            g_sio.mc.state = 0;
            reply(g_sio.mc.checksum, false);
            return;
        case 19:
            g_sio.mc.state = 20;
            reply(0x04, true);
            return;
        case 20:
            g_sio.mc.state = 21;
            reply(0x00, true);
            return;
        case 21:
            g_sio.mc.state = 22;
            reply(0x00, true);
            return;
        case 22:
            g_sio.mc.state = 0;
            reply(0x80, false);
            return;
        default:
            break;
    }
    // Reached by a first byte other than 0x81, or by a state outside 0-22: drop to idle without an
    // acknowledge.
    g_sio.mc.state = 0;
    reply(0xFF, false);
}

}  // namespace

namespace sio_detail {

// Resets the live and both saved contexts, sector buffers included, and sets each FLAG byte to
// 0x08 until a write completes.
void mc_init() {
    std::memset(&g_sio.mc, 0, sizeof g_sio.mc);
    std::memset(g_sio.mc_slots, 0, sizeof g_sio.mc_slots);
    g_sio.mc.flag = 0x08;
    g_sio.mc_slots[0].flag = g_sio.mc_slots[1].flag = 0x08;
    g_sio.mc_slot = 0;
}

void mc_process_byte(uint8_t byte) { step(byte); }

void mc_load_slot(int port) { g_sio.mc = g_sio.mc_slots[port & 1]; }

bool mc_in_exchange() { return g_sio.mc.state != 0; }

int mc_slot_port() { return int(g_sio.mc_slot); }

void mc_abandon() { g_sio.mc.state = 0; }

// Saves the whole live context under its own port, then idles only the live copy, so mc_load_slot
// can resume the exchange where it stopped.
void mc_park() {
    g_sio.mc_slots[g_sio.mc_slot & 1] = g_sio.mc;
    g_sio.mc.state = 0;
}

void mc_deselect(bool card_was_active) {
    // Carries the FLAG byte back to its port first; otherwise the next mc_load_slot would bring
    // back the value from before a write.
    if (card_was_active) g_sio.mc_slots[g_sio.mc_slot & 1].flag = g_sio.mc.flag;
    clear_exchange(g_sio.mc);
    clear_exchange(g_sio.mc_slots[0]);
    clear_exchange(g_sio.mc_slots[1]);
}

// Only the states drop to idle; FLAG bytes and buffers survive a port reset.
void mc_port_reset() {
    g_sio.mc.state = 0;
    g_sio.mc_slots[0].state = 0;
    g_sio.mc_slots[1].state = 0;
}

// True from the first data byte to the end status; the outputs stay untouched on false. In states
// 11 and 12 the index is already 128.
bool mc_read_data_phase(uint32_t* state, uint32_t* index) {
    if (g_sio.mc.cmd != kCmdRead || g_sio.mc.state < 10 || g_sio.mc.state > 12) return false;
    *state = g_sio.mc.state;
    *index = g_sio.mc.data_idx;
    return true;
}

}  // namespace sio_detail

// Parked exchanges count as well, so switching ports in the middle of one does not make the card
// look idle.
extern "C" int sio_card_protocol_active(void) {
    return g_sio.mc.state != 0 || g_sio.mc_slots[0].state != 0 || g_sio.mc_slots[1].state != 0;
}

namespace {
// An exchange under way holds VBLANK back; the countdown keeps idle skip
// from leaving out the reads it counts.
[[maybe_unused]] const bool exchange_offered = [] {
    const CoreDeviceProbes probes = {.card_exchange_active = sio_card_protocol_active,
                                     .istat_reads_count_down = sio_istat_reads_count_down,
                                     .sio_stat_steady = sio_stat_steady,
                                     .sio_stat_reads_made = sio_stat_reads_made};
    // Runs during static initialisation; the bool exists only to give the call a place to happen.
    core_attach_device_probes(&probes);
    return true;
}();
}  // namespace
