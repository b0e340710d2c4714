// Instructions decoded once and kept per address: code rewritten under a
// kept record, the RAM mirrors sharing one record, entries into the middle
// of code already run, and delay slots run from their records.
#include <string>
#include <vector>

#include "fakes/clock_seams_fake.h"
#include "interp_fixture.h"

namespace {

using namespace asm_;

constexpr uint32_t kCode = 0x80030000u;
constexpr uint32_t kStop = 0x80000100u;

uint32_t op_of_word(uint32_t w) { return w >> 26; }

// A loop whose body stores a0 over an instruction further on in its own
// straight line, then runs it, and switches a0 between two words of
// different opcodes: every pass must run the word just written, not one
// decoded on an earlier pass or an earlier run. With t1 = 0x10F the two
// results (5 and 0x10F) differ from what either word gives when run as the
// other's opcode (0x10F | 5 is kept, 0x10F + 1 = 0x110).
TEST_F(InterpTest, CodeRewrittenAheadOfThePcRunsAsWritten) {
    const uint32_t add5 = addiu(v0, zero, 5), or1 = ori(v0, t1, 1);
    put(kCode, {
                   lui(t0, 0x8003),
                   ori(t0, t0, 0x0014),  // &patched
                   sw(a0, t0, 0),        // rewrite it
                   nop,
                   nop,
                   addiu(v0, zero, 1),  // patched (+0x14)
                   addu(v1, v1, v0),
                   R(38, a0, t2, a0),  // xor a0, a0, t2
                   addiu(a1, a1, -1),
                   I(5, a1, zero, uint32_t(-10)),  // bne a1, zero, top
                   nop,
                   jr(s0),
                   nop,
               });
    const struct {
        uint32_t first_word, passes, sum;
    } cases[] = {
        {add5, 3, 5 + 0x10F + 5},
        {or1, 2, 0x10F + 5},
        {add5, 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_word);
        cpu.gpr[a0] = c.first_word;
        cpu.gpr[t2] = add5 ^ or1;
        cpu.gpr[t1] = 0x10F;
        cpu.gpr[a1] = c.passes;
        cpu.gpr[v1] = 0;
        cpu.gpr[s0] = kStop;
        EXPECT_EQ(run_until(kCode, kStop), 1);
        EXPECT_EQ(cpu.gpr[v1], c.sum);
        EXPECT_EQ(word(kCode + 0x14), c.passes % 2 ? c.first_word : c.first_word ^ add5 ^ or1);
    }
}

// The same RAM word reached through KSEG0, KSEG1 and KUSEG, rewritten in
// between with another opcode: each fetch runs the word RAM holds then.
TEST_F(InterpTest, RamMirrorsRunTheWordRamHolds) {
    const uint32_t at[] = {0x80031000u, 0xA0031000u, 0x00031000u, 0x80031000u};
    cpu.gpr[t1] = 0x10F;
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(at[i]);
        put(0x80031000u, {i % 2 ? ori(v0, t1, 1) : addiu(v0, t1, 1)});
        uint32_t next = 0;
        EXPECT_EQ(step(at[i], &next), 0);
        EXPECT_EQ(next, at[i] + 4);
        EXPECT_EQ(cpu.gpr[v0], i % 2 ? 0x10Fu : 0x110u);
    }
}

// A straight line run from its start, then entered in its middle by a
// branch and by a dispatch: the words after the entry run, those before do
// not.
TEST_F(InterpTest, EntriesIntoTheMiddleOfCodeAlreadyRun) {
    put(kCode, {addiu(a0, a0, 1), addiu(a0, a0, 2), addiu(a0, a0, 4), jr(s0), addiu(v0, a0, 0)});
    put(0x80032000u, {beq(zero, zero, int32_t(kCode + 4 - 0x80032004u) / 4), nop});
    cpu.gpr[s0] = kStop;
    const struct {
        uint32_t entry, sum;
    } cases[] = {{kCode, 7}, {kCode + 8, 4}, {0x80032000u, 6}, {kCode + 4, 6}, {kCode, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        cpu.gpr[a0] = 0;
        EXPECT_EQ(run_until(c.entry, kStop), 1);
        EXPECT_EQ(cpu.gpr[v0], c.sum);
    }
}

// The delay slot's word is fetched when the branch runs: a slot rewritten
// between two runs of the same branch runs its new word, and a slot that
// became a branch is refused then.
TEST_F(InterpTest, DelaySlotsRunTheirCurrentWord) {
    put(kCode, {jr(s0), addiu(v0, zero, 1)});
    cpu.gpr[s0] = kStop;
    EXPECT_EQ(run_until(kCode, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 1u);

    put(kCode + 4, {addiu(v0, zero, 2)});
    EXPECT_EQ(run_until(kCode, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 2u);

    put(kCode + 4, {j(0x80040000u)});
    EXPECT_EQ(step(kCode), 1);
    EXPECT_EQ(g_dirty_ram.g_unsupported_seen, 1);
    EXPECT_STREQ(g_dirty_ram.g_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_dirty_ram.g_unsupported_pc, kCode + 4);
}

// A store over a word further on in the same straight line, near and far:
// the line reaches the word after the store and runs what was written.
TEST_F(InterpTest, AStoreIntoTheLineAheadRunsTheNewWord) {
    for (const uint32_t ahead : {4u, 8u, 0x400u}) {
        SCOPED_TRACE(ahead);
        interp_power_on(cpu);
        std::vector<uint32_t> line(ahead / 4 + 3, addiu(v1, v1, 1));
        line[0] = sw(a0, t0, int32_t(ahead));
        line[ahead / 4] = addiu(v0, zero, 1);  // to be rewritten
        line[ahead / 4 + 1] = jr(s0);
        line[ahead / 4 + 2] = nop;
        for (uint32_t i = 0; i < line.size(); i++) put(kCode + 4 + 4 * i, {line[i]});
        put(kCode, {nop});
        cpu.gpr[t0] = kCode + 4;
        cpu.gpr[a0] = addiu(v0, zero, 2);
        cpu.gpr[s0] = kStop;
        EXPECT_EQ(run_until(kCode, kStop), 1);
        EXPECT_EQ(cpu.gpr[v0], 2u);
        EXPECT_EQ(cpu.gpr[v1], ahead / 4 - 1);
        // The same line again: its record was made from the old word.
        put(kCode + 4 + ahead, {addiu(v0, zero, 3)});
        EXPECT_EQ(run_until(kCode, kStop), 1);
        EXPECT_EQ(cpu.gpr[v0], 2u);
    }
}

// The run's own limits inside a straight line: the stop address and the
// instruction guard end it at their own word, not at the line's end. A
// loop of 1000 ADDIUs and a branch back takes 1002 instructions a pass,
// so the millionth instruction is the fourth ADDIU of pass 999.
TEST_F(InterpTest, TheStopAndTheGuardEndAStraightLineAtTheirWord) {
    std::vector<uint32_t> body(1000, addiu(a0, a0, 1));
    body.push_back(beq(zero, zero, -1001));
    body.push_back(nop);
    for (uint32_t i = 0; i < body.size(); i++) put(kCode + 4 * i, {body[i]});

    cpu.gpr[a0] = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 0x20), 1);
    EXPECT_EQ(cpu.pc, kCode + 0x20);
    EXPECT_EQ(cpu.gpr[a0], 8u);

    cpu.gpr[a0] = 0;
    const uint64_t ran = g_dirty_ram.g_dirty_ram_insns_run;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_insns_run - ran, 1000000u);
    EXPECT_EQ(cpu.pc, kCode + 16);
    EXPECT_EQ(cpu.gpr[a0], 998u * 1000u + 4u);
    EXPECT_STREQ(g_dirty_ram.g_dirty_ram_last_unsupported_reason, "instruction guard");
}

// A device event due in the middle of a straight line is serviced in the
// cycle step of the same instruction as when the words run one at a time:
// the line keeps every instruction's own step.
TEST_F(InterpTest, ADeviceEventInsideAStraightLineFiresAtTheSameInstruction) {
    std::vector<uint32_t> line(40, addiu(a0, a0, 1));
    line.push_back(jr(s0));
    line.push_back(nop);
    struct Seen {
        uint32_t a0 = 0;
        uint64_t clock = 0;
    };
    // Each run starts from power-on with the event `ahead` cycles away.
    auto run = [&](uint64_t ahead, bool one_at_a_time) {
        interp_power_on(cpu);
        for (uint32_t i = 0; i < line.size(); i++) put(kCode + 4 * i, {line[i]});
        cpu.gpr[s0] = kStop;
        Seen seen;
        auto& cdrom = fake_clock_seams::state().cdrom;
        cdrom.schedule(psx_get_cycle_count() + ahead);
        cdrom.on_fire = [&] {
            seen.a0 = cpu.gpr[a0];
            seen.clock = psx_get_cycle_count();
        };
        psx_devices_service_to_now();
        if (one_at_a_time) {
            for (uint32_t pc = kCode; pc != kStop;) {
                uint32_t next = 0;
                if (step(pc, &next) != 0)
                    pc = cpu.pc;
                else
                    pc = next;
            }
        } else {
            EXPECT_EQ(run_until(kCode, kStop), 1);
        }
        EXPECT_EQ(cpu.gpr[a0], 40u);
        cdrom.on_fire = nullptr;
        return seen;
    };
    for (const uint64_t ahead : {3u, 17u, 30u}) {
        SCOPED_TRACE(ahead);
        const Seen line_run = run(ahead, false), stepped = run(ahead, true);
        EXPECT_GT(stepped.a0, 1u);
        EXPECT_LT(stepped.a0, 40u);
        EXPECT_EQ(line_run.a0, stepped.a0);
        EXPECT_EQ(line_run.clock, stepped.clock);
    }
}

// Transfers on a straight line, taken and not, with the delay slot on the
// line, on the next page, or raising an exception there, and a jump register
// that faults: what runs and where the run goes are the branch's own.
TEST_F(InterpTest, TransfersOnALineRunTheirSlotAndGoWhereTheBranchSays) {
    constexpr uint32_t kTarget = 0x80030FE0u;
    const struct {
        const char* name;
        uint32_t branch;
        uint32_t t1;
        bool taken;
    } cases[] = {
        {"j", j(kTarget), 0, true},
        {"jr", jr(t0), 0, true},
        {"beq taken", beq(t1, t2, 0), 5, true},
        {"beq not", beq(t1, t2, 0), 6, false},
        {"bne taken", I(5, t1, t2, 0), 6, true},
        {"bne not", I(5, t1, t2, 0), 5, false},
        {"blez taken", I(6, t1, zero, 0), 0, true},
        {"blez not", I(6, t1, zero, 0), 1, false},
        {"bgtz taken", I(7, t1, zero, 0), 1, true},
        {"bgtz not", I(7, t1, zero, 0), 0, false},
    };
    // The branch at `at`, its slot and the fall-through after it; the
    // target adds to a1 and returns.
    for (const uint32_t at : {0x80030100u, 0x80030FFCu}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (at & 0x800u ? " slot on the next page" : ""));
            interp_power_on(cpu);
            uint32_t branch = c.branch;
            if (op_of_word(branch) >= 4) branch |= ((kTarget - (at + 4)) >> 2) & 0xFFFFu;
            put(at - 4,
                {addiu(a0, a0, 1), branch, addiu(v0, v0, 1), addiu(v1, v1, 1), jr(s0), nop});
            put(kTarget, {addiu(a1, a1, 1), jr(s0), nop});
            cpu.gpr[t0] = kTarget;
            cpu.gpr[t1] = c.t1;
            cpu.gpr[t2] = 5;
            cpu.gpr[s0] = kStop;
            EXPECT_EQ(run_until(at - 4, kStop), 1);
            EXPECT_EQ(cpu.gpr[a0], 1u);
            EXPECT_EQ(cpu.gpr[v0], 1u);
            EXPECT_EQ(cpu.gpr[v1], c.taken ? 0u : 1u);
            EXPECT_EQ(cpu.gpr[a1], c.taken ? 1u : 0u);
        }
    }

    // A call on the line: the slot runs once, the callee follows, and the
    // run continues after the slot.
    for (const uint32_t at : {0x80030100u, 0x80030FFCu}) {
        SCOPED_TRACE(at);
        interp_power_on(cpu);
        put(at - 4,
            {addiu(a0, a0, 1), jal(kTarget), addiu(v0, v0, 1), addiu(v1, v1, 1), jr(s0), nop});
        put(kTarget, {addiu(a1, a1, 1), jr(ra), nop});
        cpu.gpr[s0] = kStop;
        EXPECT_GE(run_until(at - 4, kStop), 1);
        EXPECT_EQ(cpu.pc, kStop);
        EXPECT_EQ(cpu.gpr[ra], at + 8);
        EXPECT_EQ(cpu.gpr[a0] * 1000 + cpu.gpr[v0] * 100 + cpu.gpr[a1] * 10 + cpu.gpr[v1], 1111u);
    }

    // A slot that faults keeps the exception's vector; a misaligned jump
    // register faults before its slot runs.
    for (const uint32_t slot : {lw(v0, a1, 1), addiu(v0, v0, 1)}) {
        SCOPED_TRACE(slot);
        interp_power_on(cpu);
        const bool bad_slot = slot != addiu(v0, v0, 1);
        put(0x80030100u, {addiu(a0, a0, 1), jr(t0), slot});
        cpu.gpr[t0] = bad_slot ? kTarget : kTarget + 2;
        cpu.gpr[a1] = 0x80040000u;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030100u, kStop), 1);
        EXPECT_EQ(cpu.pc, 0x80000080u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], bad_slot ? 0x80030108u : 0x80030104u);
        EXPECT_EQ(cpu.gpr[v0], 0u);
    }
}

}  // namespace
