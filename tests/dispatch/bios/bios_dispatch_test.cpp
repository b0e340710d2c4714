// The BIOS dispatcher loop over a small table laid out like the open BIOS:
// kernel copy [0x500, 0x4BA0) from ROM offset 0x1E4D4, shell window 0x30000
// (0x13D44 bytes) from ROM offset 0xA500.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "fakes/bios_dispatch_neighbours_fake.h"
#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

using fake_bios_dispatch::state;

// What each routine of the table does when it runs, and the keys that ran.
std::map<uint32_t, std::function<void(CPUState*)>> g_actions;
std::vector<uint32_t> g_ran;

template <uint32_t Key>
void routine(CPUState* ctx) {
    g_ran.push_back(Key);
    auto it = g_actions.find(Key);
    if (it != g_actions.end()) it->second(ctx);
}

#define ENTRY(k) \
    { k, 0u, routine<k> }
const BiosDispatchEntry kTable[] = {
    ENTRY(0x500u),  ENTRY(0x548u),      ENTRY(0x5C4u),      ENTRY(0x1000u),
    ENTRY(0x2000u), ENTRY(0x2100u),     ENTRY(0x3000u),     ENTRY(0x3100u),
    ENTRY(0x3200u), ENTRY(0x1FC00000u), ENTRY(0x1FC0A500u),
};
#undef ENTRY
constexpr uint32_t kCount = sizeof kTable / sizeof kTable[0];

const BiosDispatchImage kImage = {kTable,   kCount,   0x500u,   0x4BA0u,
                                  0x1E4D4u, 0x30000u, 0x13D44u, 0xA500u};

// The low words of RAM the vector decode reads.
uint32_t g_low[64];
uint32_t read_low(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys < sizeof g_low ? g_low[phys / 4] : 0xFFFFFFFFu;
}

uint64_t charged() { return psx_cycle_count + g_psx_cyc_batch; }

class BiosDispatch : public testing::Test {
protected:
    CPUState ctx{};
    static constexpr uint32_t kSp = 0x801FFF00u;

    void SetUp() override {
        fake_bios_dispatch::reset();
        psx_cycles_reset_for_boot();
        g_actions.clear();
        g_ran.clear();
        std::fill(std::begin(g_low), std::end(g_low), 0u);
        for (const BiosDispatchEntry& e : kTable)
            if (e.key < 0x4BA0u) state().blessed.insert(e.key);
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        g_dirty_ram.g_psx_bail_first = g_dirty_ram.g_psx_bail_resolved = g_psx_bail_flattened = 0;
        g_psx_bios_hle_hook = nullptr;
        ctx.read32 = read_low;
        ctx.pending_load_reg = PSX_NO_REG;
        ctx.last_load_slot = PSX_NO_REG;
        ctx.gpr[29] = kSp;
    }
    void returns(uint32_t key) {
        g_actions[key] = [](CPUState* c) { c->pc = 0; };
    }
    void set_vector(uint32_t phys, std::initializer_list<uint32_t> words) {
        uint32_t i = phys / 4;
        for (uint32_t w : words) g_low[i++] = w;
    }
};

TEST(BiosDispatchFind, SignedSearchNeverLeavesTheTable) {
    // An empty table, and keys below the first record (mid reaches 0 and hi
    // goes to -1), find nothing; every present key is found.
    EXPECT_EQ(psx_bios_dispatch_find(nullptr, 0, 0x500u), nullptr);
    EXPECT_EQ(psx_bios_dispatch_find(kTable, 0, 0x500u), nullptr);
    EXPECT_EQ(psx_bios_dispatch_find(kTable, kCount, 0x4FCu), nullptr);
    EXPECT_EQ(psx_bios_dispatch_find(kTable, 1, 0x0u), nullptr);
    EXPECT_EQ(psx_bios_dispatch_find(kTable, kCount, 0x1FC0A504u), nullptr);
    EXPECT_EQ(psx_bios_dispatch_find(kTable, kCount, 0x54Cu), nullptr);
    for (uint32_t i = 0; i < kCount; i++)
        EXPECT_EQ(psx_bios_dispatch_find(kTable, kCount, kTable[i].key), &kTable[i]) << i;
}

TEST(BiosDispatchKey, KernelRomImageMapsToRamAndShellRamToRom) {
    const struct {
        uint32_t pc, key;
    } cases[] = {
        {0xBFC1E51Cu, 0x548u},                                   // kernel ROM image -> its RAM copy
        {0x9FC1E4D4u, 0x500u},                                   // first byte, kseg0 ROM
        {0xBFC1E4D0u, 0x1FC1E4D0u},                              // just before the image: a ROM key
        {0xBFC22B74u, 0x1FC22B74u},                              // just after it (0x46A0 bytes)
        {0xBFC00000u, 0x1FC00000u}, {0x80030000u, 0x1FC0A500u},  // shell window -> shell ROM image
        {0x00043D40u, 0x1FC1E240u},                              // last word of the window
        {0x80043D44u, 0x00043D44u},                              // past the window: plain RAM
        {0x80000548u, 0x548u},      {0xA0000548u, 0x548u},
        {0x80200548u, 0x548u},  // RAM mirror under the 2 MiB mask
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_bios_dispatch_key(&kImage, c.pc), c.key) << std::hex << c.pc;
}

TEST_F(BiosDispatch, KernelRoutineRunsFromItsRomAddressOnlyWhileBlessed) {
    returns(0x548u);
    psx_dispatch_impl(&kImage, &ctx, 0xBFC1E51Cu, 0);
    EXPECT_EQ(g_ran, std::vector<uint32_t>{0x548u});
    EXPECT_EQ(g_debug_current_func_addr, 0x548u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(state().interrupt_checks, 1);  // the outermost loop checks on its way out
    ASSERT_EQ(state().misses.size(), 1u);    // ROM segment, kernel routine
    EXPECT_EQ(state().misses[0].home, 0x548u);
    EXPECT_EQ(state().misses[0].kind, 1);

    // The RAM copy no longer matches: the interpreter is asked, then the trap.
    fake_bios_dispatch::reset();
    g_ran.clear();
    psx_dispatch_impl(&kImage, &ctx, 0xBFC1E51Cu, 0);
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(state().dirty_dispatched, std::vector<uint32_t>{0xBFC1E51Cu});
    EXPECT_EQ(state().unknown_keys, std::vector<uint32_t>{0x548u});
}

// A second image whose table holds some of the same keys with routines of
// its own and lacks another: whatever one image's dispatch has looked up
// before, the other runs its own table's routine or none.
TEST_F(BiosDispatch, EachImageRunsItsOwnTablesRoutineForASharedKey) {
    static const BiosDispatchEntry kOther[] = {{0x548u, 0u, routine<0x10548u>},
                                               {0x3000u, 0u, routine<0x13000u>}};
    const BiosDispatchImage other = {kOther,   2u,       0x500u,   0x4BA0u,
                                     0x1E4D4u, 0x30000u, 0x13D44u, 0xA500u};
    for (uint32_t key : {0x548u, 0x10548u, 0x3000u, 0x13000u, 0x2000u}) returns(key);
    std::vector<uint32_t> expected;
    for (int round = 0; round < 2; round++) {
        for (uint32_t pc : {0x80000548u, 0x80003000u, 0x80002000u}) {
            psx_dispatch_impl(&kImage, &ctx, pc, 0);
            psx_dispatch_impl(&other, &ctx, pc, 0);
            expected.push_back(pc & 0xFFFFu);
            if (pc != 0x80002000u) expected.push_back(0x10000u | (pc & 0xFFFFu));
        }
    }
    EXPECT_EQ(g_ran, expected);
    // The key the other table lacks is reported unknown each time it is asked.
    EXPECT_EQ(state().unknown_keys, (std::vector<uint32_t>{0x2000u, 0x2000u}));
}

TEST_F(BiosDispatch, ShellAddressRunsTheShellRomRoutineUntilTheGameTakesIt) {
    returns(0x1FC0A500u);
    psx_dispatch_impl(&kImage, &ctx, 0x80030000u, 0);
    EXPECT_EQ(g_ran, std::vector<uint32_t>{0x1FC0A500u});
    EXPECT_TRUE(state().misses.empty());  // its canonical address is 0x80030000

    g_ran.clear();
    state().game_started = true;
    state().dirty_dispatch = [](CPUState* c, uint32_t, uint32_t) {
        c->pc = 0;
        return 1;
    };
    psx_dispatch_impl(&kImage, &ctx, 0x80030000u, 0);
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(state().dirty_dispatched, std::vector<uint32_t>{0x80030000u});
}

TEST_F(BiosDispatch, CallVectorsChargeTheirStubAndContinueAtTheTarget) {
    const uint32_t jr_t0 = 0x01000008u;
    const struct {
        const char* name;
        uint32_t pc;
        std::vector<uint32_t> words;
        uint32_t target;
        std::vector<uint32_t> fetches;
    } cases[] = {
        {"lui/addiu/jr/nop at B0",
         0xB0u,
         {0x3C088000u, 0x250805C4u, jr_t0, 0},
         0x800005C4u,
         {0xB0u, 0xB4u, 0xB8u, 0xBCu}},
        {"lui/addiu/jr/nop at kseg0 A0",
         0x800000A0u,
         {0x3C088000u, 0x250805C4u, jr_t0, 0},
         0x800005C4u,
         {0x800000A0u, 0x800000A4u, 0x800000A8u, 0x800000ACu}},
        {"addiu/jr/nop/nop at B0",
         0xB0u,
         {0x240805C4u, jr_t0, 0, 0},
         0x5C4u,
         {0xB0u, 0xB4u, 0xB8u}},
        {"addiu/jr/nop/nop at C0",
         0xC0u,
         {0x240805C4u, jr_t0, 0, 0},
         0x5C4u,
         {0xC0u, 0xC4u, 0xC8u}},
    };
    for (const auto& c : cases) {
        SetUp();
        returns(0x5C4u);
        std::fill(std::begin(g_low), std::end(g_low), 0u);
        for (size_t k = 0; k < 4; k++) g_low[(c.pc & 0xFFu) / 4 + k] = c.words[k];
        const uint64_t before = charged();
        psx_dispatch_impl(&kImage, &ctx, c.pc, 0);
        EXPECT_EQ(ctx.gpr[8], c.target) << c.name;
        EXPECT_EQ(g_ran, std::vector<uint32_t>{0x5C4u}) << c.name;
        EXPECT_EQ(state().fetches, c.fetches) << c.name;
        EXPECT_EQ(charged() - before, c.fetches.size()) << c.name;
        EXPECT_EQ(state().traced, (std::vector<uint32_t>{c.pc, c.target})) << c.name;
    }
}

TEST_F(BiosDispatch, AStubWordTheCacheHoldsIsChargedWithoutAskingTheCache) {
    // A hit changes nothing in the cache model, so the loop tests the line
    // itself; the instruction is charged all the same.
    returns(0x5C4u);
    set_vector(0xB0u, {0x3C088000u, 0x250805C4u, 0x01000008u, 0});
    uint32_t& line = g_psx_icache_tv[(0xB4u >> 2) & (PSX_ICACHE_ENTRIES - 1u)];
    line = 0xB4u;
    const uint64_t before = charged();
    psx_dispatch_impl(&kImage, &ctx, 0xB0u, 0);
    line = 0;
    EXPECT_EQ(state().fetches, (std::vector<uint32_t>{0xB0u, 0xB8u, 0xBCu}));
    EXPECT_EQ(charged() - before, 4u);
    EXPECT_EQ(g_ran, std::vector<uint32_t>{0x5C4u});
}

// The loop may charge a stub's instructions at once; whatever the timing
// state, the cycles (clock and batch together) and the load fields it
// leaves are those of the instructions stepped one by one. Outside a
// routine with nothing batched before, the stub's cycles are in the clock,
// so that the routine at the target finds nothing batched.
TEST_F(BiosDispatch, AStubChargedAtOnceLeavesWhatItsStepsWould) {
    struct Timing {
        uint8_t credit[33], slot, last, pending;
        uint32_t wait;
        uint64_t cycles;
        bool operator==(const Timing&) const = default;
    };
    const auto timing = [&] {
        Timing t{};
        std::copy(std::begin(ctx.load_credit), std::end(ctx.load_credit), t.credit);
        t.slot = ctx.credit_slot;
        t.last = ctx.last_load_slot;
        t.pending = ctx.pending_load_reg;
        t.wait = ctx.pending_load_wait;
        t.cycles = psx_cycle_count + g_psx_cyc_batch;
        return t;
    };
    struct Stub {
        uint32_t words[4];
        std::vector<uint32_t> masks;  // of each instruction's step
    };
    const Stub lui{{0x3C088000u, 0x250805C4u, 0x01000008u, 0}, {0x100, 0x100, 0x101, 0x1}};
    const Stub addiu{{0x240805C4u, 0x01000008u, 0, 0}, {0x100, 0x100, 0}};
    const struct {
        const char* name;
        const Stub& stub;
        int32_t defer;         // routine depth the loop runs at
        uint32_t cached;       // stub words the cache holds, from the first
        uint8_t pending;       // the load handed over by the first step
        uint8_t slot, credit;  // the current slot and its credit
        uint32_t batch, room;  // cycles batched, and to the next service
        bool committed;        // the stub's cycles end in the clock
    } cases[] = {
        {"usual state, four words", lui, 1, 4, PSX_NO_REG, 0, 0, 5, 1000, false},
        {"usual state, three words", addiu, 2, 4, PSX_NO_REG, 0, 0, 5, 1000, false},
        {"last word not cached", lui, 1, 3, PSX_NO_REG, 0, 0, 5, 1000, false},
        {"a load pending", lui, 1, 4, 3, 0, 0, 5, 1000, false},
        {"a load into t0 pending", lui, 1, 4, 8, 0, 0, 5, 1000, false},
        {"credit in the slot", addiu, 1, 4, PSX_NO_REG, 3, 2, 5, 1000, false},
        {"credit in t0's slot", lui, 1, 4, PSX_NO_REG, 8, 3, 5, 1000, false},
        {"credit beside a pending load", lui, 1, 4, 5, 2, 1, 5, 1000, false},
        {"outside any routine", lui, 0, 4, PSX_NO_REG, 0, 0, 0, 1000, true},
        {"outside, three words", addiu, 0, 4, PSX_NO_REG, 3, 2, 0, 1000, true},
        {"outside, a batch open", lui, 0, 4, PSX_NO_REG, 0, 0, 5, 1000, false},
        {"outside, the limit reached", lui, 0, 4, PSX_NO_REG, 0, 0, 61, 1000, false},
        {"outside, a service due", lui, 0, 4, PSX_NO_REG, 0, 0, 0, 2, false},
        {"inside, a service due", lui, 1, 4, PSX_NO_REG, 0, 0, 0, 2, false},
    };
    const int32_t defer0 = g_psx_cyc_bb_defer;
    const int32_t delay0 = g_psx_load_delay;
    for (const auto& c : cases) {
        SetUp();
        returns(0x5C4u);
        const uint32_t* w = c.stub.words;
        set_vector(0xB0u, {w[0], w[1], w[2], w[3]});
        const auto arrange = [&] {
            psx_cycles_reset_for_boot();
            psx_cycle_count = 1000;
            psx_next_service_cycle = 1000 + c.room;
            g_psx_cyc_batch = c.batch;
            g_psx_cyc_batch_limit = c.batch != 0 ? 64 : 0;
            g_psx_cyc_bb_defer = c.defer;
            g_psx_load_delay = 1;
            std::fill(std::begin(ctx.load_credit), std::end(ctx.load_credit), uint8_t{0});
            ctx.pending_load_wait = 2;
            ctx.load_credit[PSX_NO_REG] = 2;
            ctx.pending_load_reg = c.pending;
            ctx.last_load_slot = PSX_NO_REG;
            ctx.credit_slot = c.slot;
            ctx.load_credit[c.slot] = c.credit;
            for (uint32_t k = 0; k < 4; k++) {
                const uint32_t a = 0xB0u + 4 * k;
                g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = k < c.cached ? a : 0;
            }
        };
        arrange();
        for (size_t k = 0; k < c.stub.masks.size(); k++) {
            psx_rt_icache_fetch(&ctx, 0xB0u + 4 * uint32_t(k));
            psx_cyc_step(&ctx, c.stub.masks[k]);
        }
        const Timing stepped = timing();
        const uint32_t stepped_batch = g_psx_cyc_batch;
        const std::vector<uint32_t> fetched = state().fetches;
        state().fetches.clear();

        arrange();
        // The routine at the target sees the timing the stub left.
        Timing seen{};
        uint32_t batch_seen = 0;
        g_actions[0x5C4u] = [&](CPUState* x) {
            seen = timing();
            batch_seen = g_psx_cyc_batch;
            x->pc = 0;
        };
        psx_dispatch_impl(&kImage, &ctx, 0xB0u, 0);
        EXPECT_TRUE(seen == stepped) << c.name;
        if (c.committed) EXPECT_EQ(batch_seen, 0u) << c.name;
        if (!c.committed) EXPECT_EQ(batch_seen, stepped_batch) << c.name;
        EXPECT_EQ(state().fetches, fetched) << c.name;
        EXPECT_EQ(g_ran, std::vector<uint32_t>{0x5C4u}) << c.name;
    }
    for (uint32_t k = 0; k < 4; k++)
        g_psx_icache_tv[((0xB0u + 4 * k) >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = 0;
    g_psx_cyc_bb_defer = defer0;
    g_psx_load_delay = delay0;
}

TEST_F(BiosDispatch, AnyOtherVectorContentsAreLookedUpLikeAnyAddress) {
    set_vector(0xB0u, {0x3C088000u, 0x250805C4u, 0x01000008u, 0x00000001u});  // no nop
    const uint64_t before = charged();
    psx_dispatch_impl(&kImage, &ctx, 0xB0u, 0);
    EXPECT_TRUE(state().fetches.empty());
    EXPECT_EQ(charged(), before);
    EXPECT_EQ(state().unknown_keys, std::vector<uint32_t>{0xB0u});
}

TEST_F(BiosDispatch, PutcharCallsFeedTheGuestTty) {
    set_vector(0xA0u, {0x240805C4u, 0x01000008u, 0, 0});
    set_vector(0xB0u, {0x240805C4u, 0x01000008u, 0, 0});
    returns(0x5C4u);
    const struct {
        uint32_t pc, fn, ch;
    } calls[] = {
        {0xB0u, 0x3Du, 'h'}, {0xA0u, 0x3Cu, 'i'}, {0xA0u, 0x3Du, 'x'}, {0xB0u, 0x3Cu, 'y'}};
    for (const auto& c : calls) {
        ctx.gpr[9] = c.fn;
        ctx.gpr[4] = c.ch;
        psx_dispatch_impl(&kImage, &ctx, c.pc, 0);
    }
    EXPECT_EQ(state().tty, "hi");
}

int hle_answers_b0(CPUState*, uint32_t phys) { return phys == 0xB0u ? 1 : 0; }

TEST_F(BiosDispatch, HleHookAnsweringReturnsToRaWithoutRunningBiosCode) {
    set_vector(0xB0u, {0x240805C4u, 0x01000008u, 0, 0});
    g_psx_bios_hle_hook = hle_answers_b0;
    returns(0x1000u);
    ctx.gpr[31] = 0x80001000u;
    psx_dispatch_impl(&kImage, &ctx, 0xB0u, 0);
    EXPECT_EQ(g_ran, std::vector<uint32_t>{0x1000u});
    EXPECT_TRUE(state().fetches.empty());
    g_psx_bios_hle_hook = nullptr;
}

// The loop keeps what its questions before the table answered for an
// address; each round below dispatches a kernel routine through its ROM
// address and a return into game text, which the fallback runs.
constexpr uint32_t kKernelPc = 0xBFC1E51Cu, kGamePc = 0x80012000u;

class BiosDispatchRoad : public BiosDispatch {
protected:
    void SetUp() override {
        BiosDispatch::SetUp();
        returns(0x548u);
        prepare();
    }
    // The fake's answers for a round: the kernel's verdicts, the game's
    // text and its fallback.
    static void prepare() {
        for (const BiosDispatchEntry& e : kTable)
            if (e.key < 0x4BA0u) state().blessed.insert(e.key);
        state().text_lo = 0x10000u;
        state().text_hi = 0x20000u;
        state().dirty_dispatch = [](CPUState* c, uint32_t, uint32_t) {
            c->pc = 0;
            return 1;
        };
    }
    void round() {
        psx_dispatch_impl(&kImage, &ctx, kKernelPc, 0);
        psx_dispatch_impl(&kImage, &ctx, kGamePc, 0);
    }
};

int hle_takes_game_pc(CPUState*, uint32_t phys) { return phys == (kGamePc & 0x1FFFFFFFu); }

TEST_F(BiosDispatchRoad, AKeptRoadIsRetakenUntilAnAnswerMayHaveChanged) {
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<uint32_t> ran, dispatched, unknown;  // in the round after
        int asked;                                       // questions it asks
    } cases[] = {
        // The kernel's copy rewritten: its verdict forgotten, the epoch moved.
        {"kernel code rewritten",
         [] {
             state().blessed.erase(0x548u);
             g_psx_kbless_epoch++;
         },
         {},
         {kKernelPc, kGamePc},
         {},
         2},
        // A store made the game's page dirty: the code stamp moved.
        {"game page dirtied",
         [] {
             state().dirty.insert(kGamePc & 0x1FFFFFFFu);
             g_code_watch_stamp++;
         },
         {0x548u},
         {kGamePc},
         {},
         2},
        // A state loaded between rounds moves both words; the answers are
        // the same ones, asked again.
        {"state loaded",
         [] {
             g_code_watch_stamp++;
             g_psx_kbless_epoch++;
         },
         {0x548u},
         {kGamePc},
         {},
         2},
        // A hook offered the address is asked before any kept road.
        {"hook added",
         [] {
             g_psx_bios_hle_hook = hle_takes_game_pc;
             g_psx_bios_hle_shell_offer = kGamePc & 0x1FFFFFFFu;
         },
         {0x548u},
         {},
         {},
         0},
    };
    for (const auto& c : cases) {
        fake_bios_dispatch::reset();
        prepare();
        round();
        const int first = state().bless_asked + state().dirty_asked;
        EXPECT_EQ(first, 2) << c.name << ": the full way asks both";
        round();
        EXPECT_EQ(state().bless_asked + state().dirty_asked, first)
            << c.name << ": a kept road asks nothing";
        c.change();
        g_ran.clear();
        state().dirty_dispatched.clear();
        const int before = state().bless_asked + state().dirty_asked;
        round();
        EXPECT_EQ(g_ran, c.ran) << c.name;
        EXPECT_EQ(state().dirty_dispatched, c.dispatched) << c.name;
        EXPECT_EQ(state().unknown_keys, c.unknown) << c.name;
        EXPECT_EQ(state().bless_asked + state().dirty_asked - before, c.asked) << c.name;
        g_psx_bios_hle_hook = nullptr;
        g_psx_bios_hle_shell_offer = 0xFFFFFFFFu;
    }
}

// What a dispatch leaves, the one the full way makes and the one a kept
// road makes compared field by field: the routines and dispatches, the
// entry and miss records, the counters and the current routine.
struct Left {
    std::vector<uint32_t> ran, traced, dispatched, unknown, miss_homes;
    uint64_t static_hits, bless_hits;
    uint32_t current, pc;
    bool operator==(const Left&) const = default;
};

TEST_F(BiosDispatchRoad, AKeptRoadLeavesTheRecordsTheFullWayLeaves) {
    returns(0x1FC00000u);
    returns(0x2000u);
    returns(0x1FC0A500u);
    const uint32_t pcs[] = {
        kKernelPc,    // kernel routine from its ROM image: a segment miss
        0x80000548u,  // the same from its RAM copy
        0xA0002000u,  // another kernel routine, uncached segment
        0xBFC00000u,  // a ROM routine outside the kernel: no verdict asked
        kGamePc,      // game text: the fallback
        0x80030000u,  // the shell window, never kept
        0x80004000u,  // the kernel area with no routine: the fallback
    };
    for (uint32_t pc : pcs) {
        Left got[2];
        for (int kept = 0; kept < 2; kept++) {
            for (int run = 0; run < 2; run++) {
                // The full way: every answer may have changed before each run.
                if (!kept) g_code_watch_stamp++;
                fake_bios_dispatch::reset();
                prepare();
                if (kept) {
                    g_code_watch_stamp--;  // reset's move undone: the road holds
                    g_psx_kbless_epoch--;
                }
                g_ran.clear();
                const uint64_t hits = g_dispatch_static_hits, bless = g_psx_kbless_native_hits;
                g_debug_current_func_addr = 0;
                psx_dispatch_impl(&kImage, &ctx, pc, 0);
                Left& l = got[kept];
                l = {g_ran,
                     state().traced,
                     state().dirty_dispatched,
                     state().unknown_keys,
                     {},
                     g_dispatch_static_hits - hits,
                     g_psx_kbless_native_hits - bless,
                     g_debug_current_func_addr,
                     ctx.pc};
                for (const auto& m : state().misses) l.miss_homes.push_back(m.home);
            }
        }
        EXPECT_EQ(got[0], got[1]) << std::hex << pc;
        EXPECT_FALSE(got[1].traced.empty()) << std::hex << pc;
        const bool shell = pc == 0x80030000u;
        EXPECT_EQ(state().bless_asked + state().dirty_asked == 0, !shell)
            << std::hex << pc << ": only the shell window asks again";
    }
}

TEST_F(BiosDispatch, DispatchCallEndsAtTheStopOnlyWithItsEntryStack) {
    constexpr uint32_t stop = 0x80002100u;
    const struct {
        const char* name;
        uint32_t sp_at_return;
        uint32_t ra_at_return;
        std::vector<uint32_t> ran;
    } cases[] = {
        {"same sp", kSp, stop, {0x2000u}},
        // Another stack: the stop address is dispatched like any address;
        // its routine puts the stack back and comes there again.
        {"different sp", kSp - 16, 0, {0x2000u, 0x2100u}},
        // Exactly one of the two stacks in the scratchpad, ra at the stop.
        {"scratchpad sp", 0x1F8003F0u, stop, {0x2000u}},
    };
    for (const auto& c : cases) {
        SetUp();
        g_actions[0x2000u] = [&](CPUState* x) {
            x->gpr[29] = c.sp_at_return;
            x->gpr[31] = c.ra_at_return;
            x->pc = stop;
        };
        g_actions[0x2100u] = [](CPUState* x) {
            x->gpr[29] = kSp;
            x->pc = stop;
        };
        psx_dispatch_impl(&kImage, &ctx, 0x80002000u, stop);
        EXPECT_EQ(g_ran, c.ran) << c.name;
        EXPECT_EQ(ctx.pc, 0u) << c.name;
        EXPECT_EQ(state().checked_at, std::vector<uint32_t>{stop}) << c.name;
        EXPECT_EQ(g_psx_dispatch_depth, 0) << c.name;
    }
}

TEST_F(BiosDispatch, BailRaisedInANestedLoopIsFlattenedByTheOutermost) {
    // 0x3000 runs a nested call of 0x3100 awaiting 0x80003004; 0x3100
    // returns to nowhere with ra 0x80003200, which the outer loop goes on at.
    g_actions[0x3000u] = [](CPUState* x) {
        psx_dispatch_impl(&kImage, x, 0x80003100u, 0x80003004u);
        EXPECT_EQ(g_psx_call_bail, 1u);  // left set for the outer loop
        EXPECT_EQ(g_psx_dispatch_depth, 1);
    };
    g_actions[0x3100u] = [](CPUState* x) {
        x->gpr[31] = 0x80003200u;
        x->pc = 0;
    };
    returns(0x3200u);
    psx_dispatch_impl(&kImage, &ctx, 0x80003000u, 0);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x3000u, 0x3100u, 0x3200u}));
    EXPECT_EQ(g_dirty_ram.g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_dirty_ram.g_psx_bail_resolved, 0u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(BiosDispatch, BailEndingAtTheAwaitedReturnIsResolvedThere) {
    // 0x3000 calls 0x3100 awaiting 0x80003200; inside, 0x3100 calls 0x2000
    // awaiting 0x80002100, which returns to nowhere with ra 0x80003200: the
    // bail unwinds to the loop awaiting 0x80003200 and ends there.
    g_actions[0x3000u] = [](CPUState* x) {
        psx_dispatch_impl(&kImage, x, 0x80003100u, 0x80003200u);
        EXPECT_EQ(x->pc, 0u);
    };
    g_actions[0x3100u] = [](CPUState* x) {
        psx_dispatch_impl(&kImage, x, 0x80002000u, 0x80002100u);
    };
    g_actions[0x2000u] = [](CPUState* x) {
        x->gpr[31] = 0x80003200u;
        x->pc = 0;
    };
    psx_dispatch_impl(&kImage, &ctx, 0x80003000u, 0);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x3000u, 0x3100u, 0x2000u}));
    EXPECT_EQ(g_dirty_ram.g_psx_bail_first, 1u);
    EXPECT_EQ(g_dirty_ram.g_psx_bail_resolved, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 0u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_TRUE(state().checked_at.empty());  // only the outermost finish checks
}

TEST_F(BiosDispatch, OutermostCallReturningToNowhereGoesOnAtRa) {
    g_actions[0x3100u] = [](CPUState* x) {
        x->gpr[31] = 0x80003200u;
        x->pc = 0;
    };
    g_actions[0x3200u] = [](CPUState* x) {
        x->gpr[31] = 0x80003004u;
        x->pc = 0x80003004u;
    };
    psx_dispatch_impl(&kImage, &ctx, 0x80003100u, 0x80003004u);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x3100u, 0x3200u}));
    EXPECT_EQ(g_dirty_ram.g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

}  // namespace
