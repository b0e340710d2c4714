// The six B0 event functions performed natively give, call by call, the
// answer and the event table that the open BIOS's own code gives. Two tables
// live side by side in guest RAM: the BIOS's code (run through the
// interpreter) works on one, the native shortcut on the other.
#include <cstdint>
#include <random>

#include "interp_fixture.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_hle.h"

// The active image's anchors as the shortcut reads them (no registry here).
extern "C" {
PsxBiosImage psx_bios_image;
}

namespace {

constexpr uint32_t kStop = 0x80000100u;
constexpr uint32_t kCommand = 0x80007F00u;
constexpr uint32_t kBiosTable = 0x80100000u;
constexpr uint32_t kNativeTable = 0x80110000u;
constexpr uint32_t kEntries = 8;
constexpr uint32_t kCounters = 0x80007E00u;
constexpr uint32_t kHandlers[] = {0, 0x80020000u, 0x80020100u};

class BiosEventsOracle : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        entry = load_exe(EVCB_ORACLE_EXE);
        ASSERT_NE(entry, 0u);
        gp = cpu.gpr[28];
        psx_bios_image = PsxBiosImage{};
        psx_bios_image.deliver_event_ret = 0xBFC00F00u;
        psx_bios_hle_configure(1, 0);
        ASSERT_EQ(psx_bios_hle_enabled(), 1);
        // Event handlers that count their calls, each in its own word; run
        // through the interpreter when either world calls one out.
        using namespace asm_;
        for (uint32_t k = 0; k < 2; k++) {
            const int32_t counter = int32_t(kCounters + 4 * k - 0x80000000u);
            put(kHandlers[1 + k], {lui(t0, 0x8000), lw(t1, t0, counter), nop, addiu(t1, t1, 1),
                                   sw(t1, t0, counter), jr(ra), nop});
        }
        fake_interp::state().dispatch_call = [this](CPUState*, uint32_t target, uint32_t ret) {
            run_until(target, ret);
        };
    }

    void use_table(uint32_t base) { put(0x80000120u, {base, kEntries * 28}); }

    // Runs the BIOS's function on the table now in use; returns v0.
    uint32_t bios_call(uint32_t fn, const uint32_t (&a)[4]) {
        put(kCommand, {fn, a[0], a[1], a[2], a[3], 0xDEADBEEFu});
        cpu.gpr[28] = gp;
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = kStop;
        const int dispatches = run_until(entry, kStop, 100000);
        EXPECT_EQ(cpu.pc, kStop) << "dispatches " << dispatches;
        return word(kCommand + 20);
    }

    uint32_t entry = 0, gp = 0;
};

TEST_F(BiosEventsOracle, RandomCallsMatchTheBiosCode) {
    std::mt19937 rng(20261217);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    const uint32_t fns[] = {0x07, 0x08, 0x09, 0x0B, 0x0C, 0x0D};
    const uint32_t classes[] = {0xF0000001u, 0xF0000003u, 0xF4000001u};
    int native = 0, left = 0, handler_calls = 0;
    for (int step = 0; step < 2000; step++) {
        const uint32_t fn = fns[pick(6)];
        uint32_t a[4] = {};
        if (fn == 0x07 || fn == 0x08) {
            a[0] = classes[pick(3)];
            a[1] = 1u << pick(3);
            a[2] = pick(2) ? 0x2000u : 0x1000u;
            a[3] = kHandlers[pick(3)];
        } else {
            // Now and then a handle past the table.
            a[0] = 0xF1000000u | pick(kEntries + 2);
        }
        SCOPED_TRACE(testing::Message() << "step " << step << " B0 " << fn << " a0 0x" << std::hex
                                        << a[0] << " a1 0x" << a[1]);
        put(kCounters, {0, 0});
        use_table(kBiosTable);
        const uint32_t want = bios_call(fn, a);
        const uint32_t want_calls[2] = {word(kCounters), word(kCounters + 4)};
        put(kCounters, {0, 0});

        use_table(kNativeTable);
        cpu.gpr[9] = fn;
        for (int r = 0; r < 4; r++) cpu.gpr[4 + r] = a[r];
        cpu.gpr[2] = 0xDEADBEEFu;
        uint32_t got;
        if (bios_hle_dispatch(&cpu, 0xB0)) {
            got = cpu.gpr[2];
            native++;
        } else {
            got = bios_call(fn, a);  // the dispatcher runs the BIOS then
            left++;
        }
        ASSERT_EQ(got, want);
        ASSERT_EQ(word(kCounters), want_calls[0]);
        ASSERT_EQ(word(kCounters + 4), want_calls[1]);
        handler_calls += int(want_calls[0] + want_calls[1]);
        for (uint32_t off = 0; off < kEntries * 28; off += 4)
            ASSERT_EQ(word(kNativeTable + off), word(kBiosTable + off)) << "offset " << off;
    }
    EXPECT_GT(native, 1500);
    EXPECT_GT(left, 40);
    EXPECT_GT(handler_calls, 10);
}

}  // namespace
