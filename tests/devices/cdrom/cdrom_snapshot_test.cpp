// The save-state section: fixed size, timing restored relative to the
// clock, the current sector kept, the lid rebuilt, damaged payloads refused.
#include "devices/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

constexpr uint32_t kSectionBytes = 4935;

std::vector<uint8_t> save() {
    std::vector<uint8_t> b(cdrom_snapshot_bytes());
    EXPECT_EQ(cdrom_snapshot_write(b.data()), 1);
    return b;
}

void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class CdromSnapshot : public CdromTest {
protected:
    // Loads into a freshly reset controller at a much later clock.
    void load(const std::vector<uint8_t>& b) {
        psx_cycle_count += 50'000'000;
        cdrom_init(discs().cue.c_str());
        ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
    }
};

TEST_F(CdromSnapshot, SizeIsTheSameInEveryState) {
    EXPECT_EQ(cdrom_snapshot_bytes(), kSectionBytes);
    setloc(10);
    exchange(0x06);
    run_to_raise();
    debug_force_cd_reinsert();
    EXPECT_EQ(cdrom_snapshot_bytes(), kSectionBytes);
    EXPECT_EQ(save().size(), kSectionBytes);
}

TEST_F(CdromSnapshot, PendingPresentationKeepsItsDistance) {
    command(0x01);
    run(2000);
    const std::vector<uint8_t> b = save();
    EXPECT_EQ(save(), b) << "saving twice gives the same bytes";
    load(b);
    const uint64_t loaded = now();
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
    EXPECT_EQ(run_to_raise(), loaded + 3000);
}

TEST_F(CdromSnapshot, ArmedSecondResponseKeepsItsDistance) {
    exchange(0x1A);  // GetID: second response 33,868 cycles after the command
    run(10000);
    const std::vector<uint8_t> b = save();
    load(b);
    const uint64_t loaded = now();
    EXPECT_EQ(run_to_raise(), loaded + (33868 - 15000) + 5000);
    EXPECT_EQ(flag(), 2);
}

TEST_F(CdromSnapshot, ReadStreamRestoresTheCurrentSectorAndItsNextDue) {
    exchange(0x0E, {0x80});
    setloc(70);
    exchange(0x06);
    for (int n = 0; n < 5; n++) {
        run_to_raise();
        if (n < 4) ack();
    }
    request_data();
    read_data(2);
    run(1000);
    const int32_t delay = cdrom::s.read_delay;
    ASSERT_GT(delay, 0);
    const std::vector<uint8_t> b = save();

    load(b);
    const uint64_t loaded = now();
    EXPECT_EQ(cdrom::s.ring[0].size, 2048);
    for (int i = 1; i < cdrom::kRingSlots; i++) EXPECT_EQ(cdrom::s.ring[i].size, 0) << i;
    EXPECT_EQ(read_data(2), (std::vector<uint8_t>{data_byte(74, 2), data_byte(74, 3)}));
    ack();
    EXPECT_EQ(run_to_raise(), loaded + uint64_t(delay) + 5000);
    request_data();
    EXPECT_EQ(read_data(1)[0], data_byte(75, 0));
}

// A guest taking each sector as it comes: loading a state saved mid-sector
// gives the same interrupts, at the same distances, with the same bytes as
// running on without saving.
TEST_F(CdromSnapshot, LoadedStreamContinuesAsIfNeverSaved) {
    struct Event {
        uint64_t after;
        uint8_t flag;
        std::vector<uint8_t> bytes;
        bool operator==(const Event&) const = default;
    };
    auto continue_stream = [&](uint64_t from) {
        std::vector<Event> events;
        std::vector<uint8_t> rest = read_data(600);  // the rest of the current sector
        events.push_back({0, 0, rest});
        for (int n = 0; n < 6; n++) {
            const uint64_t at = run_to_raise();
            const uint8_t f = flag();
            ack();
            request_data();
            events.push_back({at - from, f, read_data(16)});
            read_data(2048 - 16);
        }
        return events;
    };
    exchange(0x0E, {0x80});
    setloc(30);
    exchange(0x06);
    for (int n = 0; n < 3; n++) {
        run_to_raise();
        ack();
        request_data();
        read_data(n < 2 ? 2048 : 1448);
    }
    run(3000);
    const std::vector<uint8_t> b = save();
    const std::vector<Event> on = continue_stream(now());

    load(b);
    const std::vector<Event> loaded = continue_stream(now());
    ASSERT_EQ(loaded.size(), on.size());
    for (size_t i = 0; i < on.size(); i++) {
        EXPECT_EQ(loaded[i].after, on[i].after) << i;
        EXPECT_EQ(loaded[i].flag, on[i].flag) << i;
        EXPECT_EQ(loaded[i].bytes, on[i].bytes) << i;
    }
    EXPECT_EQ(on[0].bytes[0], data_byte(32, 1448));
    EXPECT_EQ(on[1].bytes[0], data_byte(33, 0));
}

TEST_F(CdromSnapshot, OpenLidClosesTwoSecondsAfterLoading) {
    debug_force_cd_reinsert();
    run(5000);
    ack();
    run(1'000'000);
    const std::vector<uint8_t> b = save();
    load(b);
    const uint64_t loaded = now();
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(67737600 - 20000);
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(40000);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_GE(now(), loaded + 67737600);
    EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x12});
}

TEST_F(CdromSnapshot, WrongSizeOrNullIsRefusedAndChangesNothing) {
    exchange(0x0E, {0x80});
    std::vector<uint8_t> b = save();
    exchange(0x0E, {0x20});
    EXPECT_EQ(cdrom_snapshot_read(b.data(), kSectionBytes - 1), 0);
    EXPECT_EQ(cdrom_snapshot_read(nullptr, kSectionBytes), 0);
    b.push_back(0);
    EXPECT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 0);
    EXPECT_EQ(cdrom::s.mode_reg, 0x20);
}

// Fields only a damaged file holds out of range: the payload is refused by
// the validator and the reader, and the controller stays byte for byte.
TEST_F(CdromSnapshot, HostileCountsAndSizesAreRefused) {
    struct Field {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Field hostile[] = {
        {"parameter count", 37, 0xFFFFFFFF},  {"parameter count", 37, 17},
        {"response read position", 57, 40},   {"response count", 61, 1000},
        {"last sector size", 4761, 2341},     {"last sector size", 4761, 0x80000000},
        {"queued parameter count", 4925, 77}, {"instant budget", 4891, 0},
        {"instant budget", 4891, 4097},       {"instant budget", 4891, 0xFFFFFFFF},
    };
    exchange(0x0E, {0x80});
    setloc(70);
    exchange(0x06);
    run_to_raise();
    const std::vector<uint8_t> good = save();
    // A different controller to load into: any restored field would show.
    ack();
    run_to_raise();
    const std::vector<uint8_t> before = save();
    ASSERT_NE(before, good);
    for (const Field& f : hostile) {
        std::vector<uint8_t> b = good;
        put_u32(b, f.at, f.value);
        EXPECT_EQ(cdrom_snapshot_validate(b.data(), uint32_t(b.size())), 0)
            << f.name << " " << f.value;
        EXPECT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 0) << f.name << " " << f.value;
        EXPECT_EQ(save(), before) << f.name << " " << f.value;
    }
    EXPECT_EQ(cdrom_snapshot_validate(good.data(), uint32_t(good.size()) - 1), 0);
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, kSectionBytes), 0);
    EXPECT_EQ(g_instant_max_per_frame, 32);
}

TEST_F(CdromSnapshot, LimitsOfTheCheckedFieldsAreAccepted) {
    std::vector<uint8_t> b = save();
    put_u32(b, 37, 16);
    put_u32(b, 57, 16);
    put_u32(b, 61, 16);
    put_u32(b, 4761, 2340);
    put_u32(b, 4925, 16);
    put_u32(b, 4891, 4096);
    EXPECT_EQ(cdrom_snapshot_validate(b.data(), uint32_t(b.size())), 1);
    load(b);
    EXPECT_EQ(cdrom::s.param_count, 16);
    EXPECT_EQ(cdrom::s.response_count, 16);
    EXPECT_EQ(cdrom::s.last_sector_size, cdrom::kSlotBytes);
    EXPECT_EQ(g_instant_max_per_frame, 4096);
    put_u32(b, 4891, 1);
    load(b);
    EXPECT_EQ(g_instant_max_per_frame, 1);
    g_instant_max_per_frame = 32;
}

// The slot's size and position are bounded as the section defines them:
// out of range they empty the slot rather than refuse the state.
TEST_F(CdromSnapshot, HostileSlotIsEmptied) {
    std::vector<uint8_t> b = save();
    put_u32(b, 2405, 0x80000000);  // slot read position
    put_u32(b, 2413, 99999);       // slot size
    ASSERT_EQ(cdrom_snapshot_validate(b.data(), uint32_t(b.size())), 1);
    load(b);
    EXPECT_EQ(cdrom::s.ring[0].size, 0);
    EXPECT_EQ(cdrom::s.ring[0].read_pos, 0);
    request_data();
    EXPECT_EQ(cdrom_read(P2), 0u);
}

// A section built by hand from the field list, every field distinct and in
// range, loads and saves back byte for byte: the layout and each field's
// place are the reader's and the writer's alike.
TEST_F(CdromSnapshot, HandBuiltSectionRoundTripsByteForByte) {
    std::vector<uint8_t> b;
    auto u8 = [&](uint32_t v) { b.push_back(uint8_t(v)); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto bytes = [&](size_t n, uint8_t seed) {
        for (size_t i = 0; i < n; i++) b.push_back(uint8_t(seed + i * 13));
    };
    for (uint32_t v : {2u, 0x02u, 0x80u, 0x1Bu, 3u}) u8(v);  // index .. interrupt flag
    for (uint32_t v : {1u, 7u, 6u, 4321u}) u32(v);           // latched, generations, presentation
    bytes(16, 0x11);                                         // parameters
    u32(5);
    bytes(16, 0x21);                                           // responses
    u32(2);                                                    // read position
    u32(4);                                                    // count
    bytes(cdrom::kSlotBytes, 0x31);                            // the current slot
    u32(100);                                                  // its read position
    u32(1);                                                    // unread
    u32(cdrom::kSlotBytes);                                    // its size
    bytes(cdrom::kSlotBytes, 0x41);                            // the last sector
    u32(1234);                                                 // its LBA
    u32(2048);                                                 // its size
    for (int i = 0; i < 12; i++) u8(0);                        // reserved
    u32(0);                                                    // reserved word
    u32(0);                                                    // frame
    for (uint32_t v : {2u, 1u, 2u, 5u, 6u, 0x64u, 1u}) u8(v);  // last sector's mode .. coding
    for (uint32_t v : {0x01u, 0x02u, 0x03u}) u8(v);            // seek target
    for (uint32_t v : {4000u, 1u, 1u, 12u, 34u, 56u}) u32(v);  // Setloc, stream, position
    u8(0xA0);                                                  // mode
    u8(0x06);                                                  // read command
    u32(225792);                                               // read delay
    for (uint32_t v : {1u, 2u, 0u}) u8(v);                     // filter, mute
    for (uint32_t v : {1u, 2u, 5000u, 6000u, 1u, 1u}) u32(v);  // CD audio, data ends
    u32(77);
    u32(0);  // sectors played (64-bit)
    for (uint32_t v : {100u, uint32_t(-200), 300u, uint32_t(-400)}) u32(v);  // histories
    for (uint32_t v : {1u, 2u, 0x01u}) u8(v);                                // XA stream
    u32(1);
    for (uint32_t v : {2u, 4u, 32u}) u32(v);  // divisors, instant budget
    u8(0x1A);                                 // pending command
    for (uint32_t v : {1u, 777u, 1u}) u32(v);
    u8(0x19);  // queued command
    bytes(16, 0x51);
    u32(3);
    u32(1);
    u8(1);  // held data ready
    u8(0x22);
    ASSERT_EQ(b.size(), size_t(kSectionBytes));
    ASSERT_EQ(cdrom_snapshot_validate(b.data(), kSectionBytes), 1);
    load(b);
    EXPECT_EQ(save(), b);
    EXPECT_EQ(cdrom::s.param_count, 5);
    EXPECT_EQ(cdrom::s.ring[0].read_pos, 100);
    EXPECT_EQ(cdrom::s.irq_present_due, now() + 4321);
    EXPECT_EQ(cdrom::s.pending.due, now() + 777);
    EXPECT_EQ(g_game_divisor, 4);
    g_disc_speed_divisor = 1;
    g_game_divisor = 1;
}

TEST_F(CdromSnapshot, ReservedBytesAndFrameReadBackAsZeros) {
    std::vector<uint8_t> b = save();
    for (size_t at = 4765; at < 4785; at++) b[at] = uint8_t(0xA0 + at);
    load(b);
    const std::vector<uint8_t> again = save();
    for (size_t at = 4765; at < 4785; at++) EXPECT_EQ(again[at], 0) << at;
    EXPECT_EQ(save(), again);
}

}  // namespace
}  // namespace cdrom_test
