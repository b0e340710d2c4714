// A port access brings up only the clocked rows it looks at; the others owe
// their cycles until something looks at every row. Each sequence of charges
// and accesses runs twice, once with every access bringing every row up and
// once with the rows each access names, and the two machines must agree at
// every access on the clock, the deadline, every event and the rows the
// access looks at, and on everything once every row is brought up.
#include <string>
#include <vector>

#include "clock_fixture.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/port_sync.h"
#include "runtime/devices/dma/dma.h"

using fake_clock_seams::state;

namespace {

// The rows in the order the fake console attaches them.
constexpr uint32_t kSio = 1u << 0, kCdrom = 1u << 1, kDma = 1u << 2, kTimers = 1u << 3,
                   kIrq = 1u << 4, kSpu = 1u << 5, kEvery = ~0u;

struct Picture {
    uint64_t clock = 0, deadline = 0;
    uint64_t walked[3] = {};  // cycles stepped: serial ports, CD-ROM, DMA
    std::vector<uint64_t> fired[3];
    uint16_t counts[3] = {};
    uint32_t fracs[3] = {};
    uint32_t since_vblank = 0;
    uint64_t sio_progress = 0;
};

Picture picture() {
    Picture p;
    p.clock = psx_cycle_count;
    p.deadline = psx_next_service_cycle;
    for (const auto& a : state().advances)
        p.walked[a.device == 's' ? 0 : a.device == 'c' ? 1 : 2] += a.cycles;
    p.fired[0] = state().sio.fired_at;
    p.fired[1] = state().cdrom.fired_at;
    p.fired[2] = state().dma.fired_at;
    uint16_t targets[3];
    uint32_t modes[3], latches[3];
    timers_get_snapshot(p.counts, modes, targets, latches, p.fracs);
    p.since_vblank = interrupts_get_cycles_since_vblank();
    p.sio_progress = last_sio_progress_cycle;
    return p;
}

// What an access with `rows` must find as the eager machine has it.
void expect_rows_agree(const Picture& lazy, const Picture& eager, uint32_t rows) {
    EXPECT_EQ(lazy.clock, eager.clock);
    EXPECT_EQ(lazy.deadline, eager.deadline);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(lazy.fired[i], eager.fired[i]) << "row " << i;
        if (rows & (1u << i)) {
            EXPECT_EQ(lazy.walked[i], eager.walked[i]) << "row " << i;
        }
    }
    if (rows & kTimers) {
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(lazy.counts[i], eager.counts[i]) << "counter " << i;
            EXPECT_EQ(lazy.fracs[i], eager.fracs[i]) << "counter " << i;
        }
    }
    if (rows & kIrq) {
        EXPECT_EQ(lazy.since_vblank, eager.since_vblank);
        EXPECT_EQ(lazy.sio_progress, eager.sio_progress);
    }
}

// port: an access; horizon, settle: a reader of every row; service: the
// service a charge makes with cycles still batched.
enum class Look { port, horizon, settle, service };

struct Step {
    uint32_t charge;
    uint32_t rows;      // the access's rows (kEvery: a port that looks at all)
    bool moves_serial;  // the access moves a serial exchange on, as a read may
    Look look = Look::port;
    uint32_t cdrom_in = 0;  // non-zero: the CD-ROM's event moves this far ahead first
};

class PortSync : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        state().record_advances = true;
        // Line clock on counter 1, system clock / 8 on counter 2: the
        // counters' accumulators must add up the same owed or stepped.
        timers_write(0x1F801114u, 0x100u);
        timers_write(0x1F801124u, 0x200u);
        state().cdrom.schedule(psx_cycle_count + 5000);
        state().dma.schedule(psx_cycle_count + 1700, 2900);
        state().sio.schedule(psx_cycle_count + 23000);
        psx_devices_mmio_sync();
    }

    // A timed load's access: the batch charged at once, then the in-line
    // sync that takes the plain regime and the clock short of the deadline as
    // found, as a port read after the load's charge makes it.
    static void timed_access(uint32_t rows) {
        psx_cyc_batch_flush();
        if (g_psx_cyc_regime == 0 && psx_cycle_count < psx_next_service_cycle)
            psx_port_sync_in_line(rows, 0, true);
        else
            psx_devices_port_sync(rows);
    }

    bool timed_ = false;  // the lazy machine's accesses are timed loads'

    // One step; `eager` brings every row up at every access.
    uint32_t run(const Step& s, bool eager) {
        psx_advance_cycles(s.charge);
        if (s.cdrom_in != 0) state().cdrom.schedule(psx_cycle_count + s.cdrom_in);
        uint32_t answer = 0;
        switch (s.look) {
            case Look::port:
                if (eager)
                    psx_devices_mmio_sync();
                else if (timed_)
                    timed_access(s.rows);
                else
                    psx_devices_port_sync(s.rows);
                if (s.moves_serial) {
                    g_sio_routed_seq++;  // as the serial port routes a byte
                    psx_clock_serial_moved();
                }
                break;
            case Look::horizon:
                answer = psx_clocked_cycles_to_wake(kEvery);
                break;
            case Look::settle:
                psx_devices_settle();
                break;
            case Look::service:
                g_psx_cyc_batch = 7;
                psx_devices_service_to_now();
                psx_cyc_batch_flush();
                break;
        }
        return answer;
    }

    void check(const std::vector<Step>& steps) {
        std::vector<Picture> eager;
        std::vector<uint32_t> answers;
        for (const Step& s : steps) {
            answers.push_back(run(s, true));
            eager.push_back(picture());
        }
        const size_t eager_steps = state().advances.size();
        SetUp();
        for (size_t i = 0; i < steps.size(); i++) {
            SCOPED_TRACE(i);
            const uint32_t answer = run(steps[i], false);
            const uint32_t rows = steps[i].look == Look::port ? steps[i].rows : kEvery;
            expect_rows_agree(picture(), eager[i], rows);
            EXPECT_EQ(answer, answers[i]);
        }
        EXPECT_LT(state().advances.size(), eager_steps) << "no row was left behind";
        psx_devices_settle();
        expect_rows_agree(picture(), eager.back(), kEvery);
    }
};

std::vector<Step> repeat(std::vector<Step> pattern, int times) {
    std::vector<Step> out;
    for (int i = 0; i < times; i++) out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

// Polls of one port across the devices' events, deadlines and the service
// cap, with and without other ports' accesses among them.
TEST_F(PortSync, AccessesBetweenEventsLeaveTheRowsAsTheFullSyncDoes) {
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"CD-ROM polls", repeat({{37, kCdrom | kDma, false}}, 900)},
        {"DMA polls with an odd charge", repeat({{113, kDma, false}}, 400)},
        {"ports in turn", repeat({{29, kCdrom | kDma, false},
                                  {61, kDma, false},
                                  {17, kSio | kIrq | kDma, false},
                                  {19, kTimers | kIrq | kSpu | kDma, false},
                                  {250, kEvery, false}},
                                 120)},
        {"serial progress at an access",
         repeat({{41, kCdrom | kDma, false}, {23, kSio | kIrq | kDma, true}, {9, kDma, false}},
                300)},
        {"serial progress noted by a service with cycles batched",
         repeat({{41, kCdrom | kDma, false},
                 {23, kSio | kIrq | kDma, true},
                 {13, 0, false, Look::service}},
                200)},
        {"two accesses at one cycle", repeat({{0, kDma, false}, {90, kCdrom | kDma, false}}, 300)},
        {"long gaps past the cap", repeat({{9000, kCdrom | kDma, false}, {31, kDma, false}}, 12)},
        {"an event moved nearer between two accesses", repeat({{41, kDma, false},
                                                               {23, kDma, false, Look::port, 50},
                                                               {19, kSio | kIrq | kDma, false}},
                                                              200)},
    };
    for (const bool timed : {false, true}) {
        timed_ = timed;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (timed ? ", timed loads" : ""));
            SetUp();
            check(c.steps);
        }
    }
}

// A reader of every row (the horizon idle skip asks, or a snapshot taken
// through psx_devices_settle) finds the rows left behind brought up first.
TEST_F(PortSync, AReaderOfEveryRowSettlesTheRowsLeftBehind) {
    const struct {
        const char* what;
        Look look;
    } cases[] = {{"horizon", Look::horizon}, {"snapshot", Look::settle}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::vector<Step> steps =
            repeat({{53, kCdrom | kDma, false}, {7, kDma, false}, {11, 0, false, c.look}}, 150);
        check(steps);
    }
}

// A row handed to the clock with the flag it keeps: attached for one test.
struct QuietRow {
    QuietRow(uint32_t row, const bool* moving) { psx_clock_attach_quiet_row(row, moving, nullptr); }
    ~QuietRow() { psx_clock_attach_quiet_row(0, nullptr, nullptr); }
};

uint64_t dma_walked_since(size_t first) {
    uint64_t n = 0;
    for (size_t i = first; i < state().advances.size(); i++)
        if (state().advances[i].device == 'd') n += state().advances[i].cycles;
    return n;
}

// While its flag is down the DMA row's step does nothing, and an access that
// names it passes it by; once a transfer raises the flag, the row steps from
// the access before, not from where it last was stepped.
TEST_F(PortSync, AQuietRowIsPassedByAndStartsFromTheLastAccess) {
    bool moving = false;
    const QuietRow quiet(kDma, &moving);
    state().dma.scheduled = false;
    psx_clock_events_moved();
    psx_devices_mmio_sync();
    const size_t quiet_from = state().advances.size();
    for (int i = 0; i < 40; i++) {
        psx_advance_cycles(i % 2 ? 37 : 61);
        psx_devices_port_sync(i % 3 ? kCdrom | kDma : kDma);
    }
    EXPECT_EQ(dma_walked_since(quiet_from), 0u) << "the quiet row was stepped";
    EXPECT_GT(state().advances.size(), quiet_from) << "the CD-ROM row was not stepped";

    moving = true;  // a transfer started at the last access
    const size_t moving_from = state().advances.size();
    const uint64_t started = psx_cycle_count;
    for (const uint32_t charge : {23u, 9u, 0u, 140u}) {
        psx_advance_cycles(charge);
        psx_devices_port_sync(kDma);
        EXPECT_EQ(dma_walked_since(moving_from), psx_cycle_count - started);
    }
    psx_advance_cycles(5);
    psx_devices_mmio_sync();
    EXPECT_EQ(dma_walked_since(moving_from), psx_cycle_count - started);
}

// The step the quiet row was attached with, in place of its advance.
uint64_t s_own_steps;
void own_step(uint32_t cycles) {
    s_own_steps += cycles;
    dma_advance(cycles);
}

// With its flag up the row is stepped as every other, through the step it
// was attached with where an access steps it alone: the accesses leave the
// rows as the full sync does.
TEST_F(PortSync, AQuietRowWithItsFlagUpIsSteppedAsTheOthers) {
    const bool moving = true;
    for (void (*step)(uint32_t) : {static_cast<void (*)(uint32_t)>(nullptr), own_step}) {
        for (const bool timed : {false, true}) {
            SCOPED_TRACE(std::string(step != nullptr ? "own step" : "the row's advance") +
                         (timed ? ", timed loads" : ""));
            psx_clock_attach_quiet_row(kDma, &moving, step);
            timed_ = timed;
            s_own_steps = 0;
            SetUp();
            check(repeat({{29, kCdrom | kDma, false},
                          {61, kDma, false},
                          {0, kDma, false},
                          {250, kEvery, false}},
                         120));
            if (step != nullptr) {
                EXPECT_GT(s_own_steps, 0u) << "the own step was passed by";
            }
            psx_clock_attach_quiet_row(0, nullptr, nullptr);
        }
    }
}

}  // namespace
