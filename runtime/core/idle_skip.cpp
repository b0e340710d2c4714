// Idle-loop detection: a busy-wait loop that keeps returning to the same
// interrupt check with the same registers (or one register counting down),
// without storing or touching I/O, is skipped forward to the next event that
// could end it.
//
// Every block exit is a check, so a loop that polls through a call (the wait
// for an event through the BIOS) passes several checks per iteration. Checks
// at other pcs that come back to the candidate within the longest quantum,
// with nothing stored and no I/O in between, belong to its iteration. Such a
// loop is skipped only by whole iterations that end before the next device
// service: the rest runs for real, so every event is seen at the same check
// and cycle as without the skip.
//
// A poll of the interrupt controller, the CD-ROM's flags or a DMA channel's
// control word (a loop of plain arithmetic and loads with one way back to
// its check, reading I_STAT, I_MASK, the flags or one control word and
// storing nothing) reads I/O, but what it reads changes only at a device
// event or a store: it is observed as if it read RAM, and skipped by whole
// iterations whose reads all come before the next event that could raise a
// line or change what it reads, its reads counted as made. The words a
// transfer moves into RAM meanwhile are no stores of the loop's, where it
// loads nothing from RAM.
#include "runtime/core/idle_skip.h"

#include <cstdlib>
#include <cstring>

#include "generated/psx_runtime.h"
#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/bus.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/timers.h"
#include "runtime/core/traps.h"

extern "C" {
int32_t g_idle_skip_enabled = -1;
int32_t g_idle_note_suppress;
uint64_t g_idle_skip_cycles;
uint64_t g_idle_skip_count;
uint32_t g_idle_skip_last_pc;
uint32_t g_idle_skip_last_quantum;
}

constinit IdleDetect g_idle_detect = [] {
    IdleDetect d{};
    d.progress_reg = PSX_IDLE_UNCLASSIFIED;
    return d;
}();

namespace {

IdleDetect& idle = g_idle_detect;

constexpr int32_t kNoProgressReg = -1;
constexpr uint32_t kStreakToSkip = 4;
constexpr uint32_t kStreakCap = 1000000;
constexpr uint64_t kMaxSkip = 1200000;
constexpr uint32_t kAllLines = 0x7FFu;

// The words the transfers had stored into RAM at the last snapshot.
uint64_t s_dma_stored_at;

void remember_counters() {
    idle.last_stores = g_guest_store_count;
    idle.last_mmio = g_mmio_access_count;
    s_dma_stored_at = g_dma_ram_words_stored;
}

// A poll loop at one pc: the straight runs of one pass, from pc back to it
// (a run ends at its branch's delay slot), and the loads on the way, each
// from a base register the pass does not write before it. The ways out of
// the loop are not part of it.
struct PollLoad {
    uint8_t base;
    uint8_t width;
    int16_t offset;
};
struct PollRun {
    uint32_t at;
    uint32_t words;
};
constexpr uint32_t kPollMaxWords = 16;
constexpr uint32_t kPollMaxRuns = 4;
struct PollLoop {
    bool ok;        // one way of plain arithmetic and loads leads from pc back to it
    bool met_load;  // a load on any word walked, followed or not
    uint8_t runs;
    uint8_t loads;
    PollRun run[kPollMaxRuns];
    PollLoad load[4];
};

constexpr uint32_t kRamWindow = 0x00800000u;  // RAM and its mirrors
constexpr uint32_t kCdromFlags = 0x1F801803u;
constexpr uint32_t kSioStat = 0x1F801044u;

// What one instruction of the run is.
enum class Op { kPlain, kLoad, kBranch, kOther };

struct Decoded {
    Op op;
    uint32_t writes;  // the register it writes (0: none)
    uint32_t target;  // a branch's
    PollLoad load;
    bool always = false;  // a branch that never falls through
};

Decoded decode(uint32_t word, uint32_t at) {
    const uint32_t op = word >> 26, rs = (word >> 21) & 31u, rt = (word >> 16) & 31u,
                   rd = (word >> 11) & 31u, funct = word & 63u;
    const uint32_t branch_to = at + 4u + (uint32_t(int32_t(int16_t(word & 0xFFFFu))) << 2);
    switch (op) {
        case 0x00:
            // Shifts, the logical and unsigned arithmetic, the set-on-less and
            // the HI/LO moves: nothing that traps or keeps the multiplier busy.
            if (funct <= 0x07u && funct != 0x01u && funct != 0x05u) return {Op::kPlain, rd, 0, {}};
            if (funct == 0x10u || funct == 0x12u) return {Op::kPlain, rd, 0, {}};
            if (funct == 0x21u || (funct >= 0x23u && funct <= 0x27u) || funct == 0x2Au ||
                funct == 0x2Bu)
                return {Op::kPlain, rd, 0, {}};
            return {Op::kOther, 0, 0, {}};
        case 0x01:
            if (rt == 0x00u || rt == 0x01u) return {Op::kBranch, 0, branch_to, {}};
            return {Op::kOther, 0, 0, {}};
        case 0x02:
            return {
                Op::kBranch, 0, ((at + 4u) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2), {}, true};
        case 0x04:
            return {Op::kBranch, 0, branch_to, {}, rs == rt};
        case 0x05:
        case 0x06:
        case 0x07:
            return {Op::kBranch, 0, branch_to, {}};
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
            return {Op::kPlain, rt, 0, {}};
        case 0x20:
        case 0x21:
        case 0x23:
        case 0x24:
        case 0x25: {
            const uint8_t width = op == 0x23u ? 4 : (op == 0x21u || op == 0x25u) ? 2 : 1;
            return {Op::kLoad, rt, 0, {uint8_t(rs), width, int16_t(word & 0xFFFFu)}};
        }
        default:
            return {Op::kOther, 0, 0, {}};
    }
}

// The words at pc, up to the longest run, when they lie in RAM.
const uint8_t* code_at(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if ((pc & 3u) != 0 || phys >= kRamWindow) return nullptr;
    const uint32_t offset = phys & g_psx_ram_mask;
    if (offset > g_psx_ram_mask + 1u - 4u * kPollMaxWords) return nullptr;
    return g_psx_ram + offset;
}

// Every run a decode read, followed or not: whether the loop is taken
// depends on the ways out as well as the way back.
constexpr uint32_t kPollMaxWalked = 32;
struct PollWalked {
    uint32_t runs;
    bool overflow;  // more than it keeps: the decode is not kept either
    PollRun run[kPollMaxWalked];
};

// Follows a pass of the loop at pc from the run at `at`, reached with the
// registers in `written` changed: true, the runs and loads on the way added
// to loop, when exactly one way leads back to pc within `budget` words and
// the runs left. A way that meets anything else is a way out: one the
// decoder does not follow, not one shown to leave the loop.
bool walk_poll(uint32_t pc, uint32_t at, uint32_t written, uint32_t budget, PollLoop* loop,
               PollWalked* walked) {
    const uint8_t* code = code_at(at);
    if (code == nullptr || loop->runs == kPollMaxRuns) return false;
    PollRun& run = loop->run[loop->runs++];
    run = {at, 0};
    PollRun* seen = nullptr;
    if (walked->runs < kPollMaxWalked)
        seen = &(walked->run[walked->runs++] = {at, 0});
    else
        walked->overflow = true;
    const Decoded* branch = nullptr;
    Decoded last{};
    for (uint32_t i = 0; i < budget; i++) {
        uint32_t word;
        std::memcpy(&word, code + 4u * i, 4);
        const Decoded d = decode(word, at + 4u * i);
        run.words = i + 1;
        if (seen != nullptr) seen->words = i + 1;
        if (d.op == Op::kLoad) loop->met_load = true;
        if (d.op == Op::kOther || (d.op == Op::kBranch && branch != nullptr)) return false;
        if (d.op == Op::kLoad) {
            if ((written >> d.load.base) & 1u || loop->loads == 4) return false;
            loop->load[loop->loads++] = d.load;
        }
        written |= (1u << d.writes) & ~1u;
        if (branch != nullptr) {
            // The delay slot ends the run: on by the branch or past it.
            const uint32_t ways[2] = {branch->target, at + 4u * (i + 1)};
            const uint32_t n = branch->always ? 1u : 2u;
            PollLoop found{};
            uint32_t leads_back = 0;
            for (uint32_t w = 0; w < n; w++) {
                PollLoop trial = *loop;
                if (ways[w] == pc ||
                    walk_poll(pc, ways[w], written, budget - run.words, &trial, walked)) {
                    found = trial;
                    leads_back++;
                }
                loop->met_load |= trial.met_load;
            }
            if (leads_back != 1) return false;
            found.met_load |= loop->met_load;
            *loop = found;
            return true;
        }
        if (d.op == Op::kBranch) {
            last = d;
            branch = &last;
        }
    }
    return false;
}

PollLoop decode_poll(uint32_t pc, PollWalked* walked) {
    PollLoop loop{};
    *walked = {};
    loop.ok = walk_poll(pc, pc, 0, kPollMaxWords, &loop, walked);
    return loop;
}

// Whether the loop at pc may be skipped by counting `reg` down: not when a
// load takes its address from it (the skipped passes would have read other
// addresses), nor, where the loop cannot be followed, when it loads at all.
bool counts_down_only(uint32_t pc, int32_t reg) {
    PollWalked walked;
    const PollLoop loop = decode_poll(pc, &walked);
    if (!loop.ok) return !loop.met_load;
    for (uint32_t i = 0; i < loop.loads; i++)
        if (loop.load[i].base == uint32_t(reg)) return false;
    return true;
}

// What one pass of the poll at pc reads with the registers as they stand
// (the loop's check compares them from pass to pass): its I/O reads, none
// when a load reads anything but RAM, the scratchpad, the interrupt
// controller's two registers, the CD-ROM's flags, one DMA channel's control
// word or the serial port's status, or there is no such loop at pc; and
// which of those it reads.
struct PollReads {
    uint32_t reads;
    bool cdrom_flags;
    bool ram;            // it loads from RAM too
    uint8_t chcr_reads;  // of which of a DMA channel's control word
    uint32_t chcr;       // that word's address (one word only)
    uint8_t sio_reads;   // of the serial status (never with a control word)
};

// A DMA channel's control word (0x1F801088 + 16 * channel).
bool is_chcr(uint32_t phys) { return phys - 0x1F801088u < 0x70u && (phys & 15u) == 8u; }

PollReads poll_reads_now(const CPUState* cpu, uint32_t pc);

// An observation asks up to three times at one block exit: the answer is
// kept for the same pc, clock and counts (no code ran, so the registers and
// the code stand). A loaded state forgets it.
struct PollAsked {
    uint32_t pc;
    uint64_t cycle, stores, mmio;
    PollReads reads;
};
PollAsked s_asked;

PollReads poll_reads(const CPUState* cpu, uint32_t pc) {
    const uint64_t cycle = psx_get_cycle_count();
    if (s_asked.pc == pc && s_asked.cycle == cycle && s_asked.stores == g_guest_store_count &&
        s_asked.mmio == g_mmio_access_count)
        return s_asked.reads;
    const PollReads reads = poll_reads_now(cpu, pc);
    s_asked = {pc, cycle, g_guest_store_count, g_mmio_access_count, reads};
    return reads;
}

PollReads poll_reads_now(const CPUState* cpu, uint32_t pc) {
    // The last loop decoded, kept with every word it looked at (the code may
    // have been loaded over since), and its answer with the registers the
    // loads took their bases from.
    static uint32_t s_pc;
    static PollWalked s_walked;
    static uint32_t s_words[kPollMaxWalked * kPollMaxWords];
    static PollLoop s_loop;
    static uint32_t s_bases[4];
    static PollReads s_reads;
    static bool s_known;
    bool same_code = s_pc == pc && s_walked.runs != 0 && !s_walked.overflow;
    for (uint32_t r = 0, w = 0; same_code && r < s_walked.runs; r++) {
        const uint8_t* code = code_at(s_walked.run[r].at);
        same_code =
            code != nullptr && std::memcmp(s_words + w, code, 4u * s_walked.run[r].words) == 0;
        w += s_walked.run[r].words;
    }
    if (!same_code) {
        if (code_at(pc) == nullptr) return {};
        s_pc = pc;
        s_loop = decode_poll(pc, &s_walked);
        for (uint32_t r = 0, w = 0; r < s_walked.runs; r++) {
            std::memcpy(s_words + w, code_at(s_walked.run[r].at), 4u * s_walked.run[r].words);
            w += s_walked.run[r].words;
        }
        s_known = false;
    }
    const PollLoop& loop = s_loop;
    if (!loop.ok) return {};
    bool same = s_known;
    for (uint32_t i = 0; i < loop.loads; i++)
        same = same && s_bases[i] == cpu->gpr[loop.load[i].base];
    if (same) return s_reads;
    for (uint32_t i = 0; i < loop.loads; i++) s_bases[i] = cpu->gpr[loop.load[i].base];
    s_known = true;
    s_reads = {};
    PollReads& reads = s_reads;
    for (uint32_t i = 0; i < loop.loads; i++) {
        const PollLoad& l = loop.load[i];
        const uint32_t address = cpu->gpr[l.base] + uint32_t(int32_t(l.offset));
        const uint32_t phys = address & 0x1FFFFFFFu;
        // KSEG2 is not a mirror of the rest: the bus maps none of it there.
        if ((address & (l.width - 1u)) != 0 || address >= 0xC0000000u) return reads = {};
        if (phys < kRamWindow || (phys - 0x1F800000u < 0x400u && address < 0xA0000000u)) {
            // No transfer stores into the scratchpad.
            reads.ram |= phys < kRamWindow;
            continue;
        }
        if (phys - 0x1F801070u < 8u) {
            reads.reads++;
        } else if (phys == kCdromFlags) {
            reads.reads++;
            reads.cdrom_flags = true;
        } else if (is_chcr(phys) && l.width == 4u && reads.sio_reads == 0 &&
                   (reads.chcr_reads == 0 || reads.chcr == phys)) {
            reads.reads++;
            reads.chcr_reads++;
            reads.chcr = phys;
        } else if (phys == kSioStat && l.width != 1u && reads.chcr_reads == 0) {
            reads.reads++;
            reads.sio_reads++;
        } else {
            return reads = {};
        }
    }
    return reads;
}

// What the registers a poll reads hold now, the devices brought up to the
// clock: I_STAT's lines, and the CD-ROM's flags above them where the poll
// reads those; and how many cycles from now they are sure to stand still.
struct PollView {
    uint32_t value;
    uint32_t word;  // the control word or the serial status it reads
    uint32_t steady;
};

// A view not taken: it matches any.
constexpr uint32_t kUnseen = 0xFFFFFFFFu;

PollView poll_view(const PollReads& reads) {
    psx_devices_mmio_sync();
    PollView v{i_stat & kAllLines, 0, psx_clocked_cycles_to_wake(kAllLines)};
    if (reads.cdrom_flags) {
        uint32_t flags = 0;
        const uint32_t steady = g_core_device_probes.cdrom_flags_steady(&flags);
        v.value |= flags << 16;
        if (steady < v.steady) v.steady = steady;
    }
    if (reads.chcr_reads != 0) {
        const uint32_t steady = g_core_device_probes.dma_chcr_steady(reads.chcr, &v.word);
        if (steady < v.steady) v.steady = steady;
    }
    if (reads.sio_reads != 0) {
        const uint32_t steady = g_core_device_probes.sio_stat_steady(&v.word);
        if (steady < v.steady) v.steady = steady;
    }
    return v;
}

// Whether a pass of the loop at pc may load from RAM where a transfer may
// store meanwhile: any load of a loop that cannot be followed may. A loop
// through other checks is skipped only up to the next device service, where
// a transfer moves its words, so none arrive in the passes skipped.
bool may_load_ram(const CPUState* cpu, uint32_t pc, const PollReads& polled) {
    if (idle.pattern_reads != 0) return polled.ram;
    if (idle.pattern_crossed) return false;
    PollWalked walked;
    const PollLoop loop = decode_poll(pc, &walked);
    if (!loop.ok) return true;
    for (uint32_t i = 0; i < loop.loads; i++) {
        const PollLoad& l = loop.load[i];
        const uint32_t address = cpu->gpr[l.base] + uint32_t(int32_t(l.offset));
        if ((address & 0x1FFFFFFFu) < kRamWindow) return true;
    }
    return false;
}

void take_snapshot(const CPUState* cpu, uint64_t now) {
    std::memcpy(idle.gpr, cpu->gpr, sizeof idle.gpr);
    idle.hi = cpu->hi;
    idle.lo = cpu->lo;
    idle.last_cycle = now;
    remember_counters();
    idle.state = uint8_t((idle.state & PSX_IDLE_STALE) | PSX_IDLE_HAVE_SNAP);
    idle.probe = 0;
    idle.probe_returns = 0;
    idle.probe_age = 0;
}

void forget_candidate() {
    idle.pc = 0;
    idle.state &= uint8_t(~(PSX_IDLE_FRESH | PSX_IDLE_HAVE_SNAP));
    idle.streak = 0;
}

void reset_pattern() {
    idle.streak = 0;
    idle.quantum = 0;
    idle.progress_delta = 0;
    idle.progress_reg = kIdleUnclassified;
}

// Whether this observation repeats the loop: HI/LO unchanged and either no
// register changed or exactly one went down by one.
bool classify(const CPUState* cpu, int32_t* reg, int32_t* delta) {
    if (cpu->hi != idle.hi || cpu->lo != idle.lo) return false;
    int32_t changed = kNoProgressReg;
    for (int r = 1; r < 32; r++) {
        if (cpu->gpr[r] == idle.gpr[r]) continue;
        if (changed != kNoProgressReg || cpu->gpr[r] != idle.gpr[r] - 1) return false;
        changed = r;
    }
    *reg = changed;
    *delta = changed == kNoProgressReg ? 0 : -1;
    return true;
}

}  // namespace

void idle_skip_forget_after_restore(uint64_t now) {
    psx_idle_catch_up();
    s_asked = {};
    forget_candidate();
    idle.progress_reg = kIdleUnclassified;
    idle.last_cycle = now;
}

extern "C" {

void psx_idle_skip_set_enabled(int32_t on) {
    g_idle_skip_enabled = on;
    psx_exit_attention_put(PSX_ATTEND_IDLE_SKIP, on != 0);
    psx_exit_attention_put(PSX_ATTEND_SKIP_UNREAD, on != 0 && on != 1);
}

int psx_idle_skip_is_enabled(void) {
    if (g_psx_netplay_on || g_psx_selfcheck_on) return 0;
    if (g_idle_skip_enabled < 0) {
        const char* v = std::getenv("PSX_IDLE_SKIP");
        psx_idle_skip_set_enabled((v != nullptr && v[0] == '1') ? 1 : 0);
    }
    return g_idle_skip_enabled;
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    const uint32_t f = psx_clocked_cycles_to_wake(i_mask);
    return f == 0 ? 1 : f;
}

}  // extern "C"

void idle_note_enabled(CPUState* cpu, uint32_t pc, uint64_t now) {
    psx_idle_catch_up();
    if (g_ls_replay_active || g_idle_note_suppress) return;
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        forget_candidate();
        return;
    }
    if (!psx_idle_note_elsewhere(cpu, pc, now)) idle_note_repeat(cpu, pc, now);
}

void idle_note_repeat(CPUState* cpu, uint32_t pc, uint64_t now) {
    psx_idle_catch_up();
    psx_idle_settle(&idle);
    if (!(idle.state & PSX_IDLE_HAVE_SNAP)) {
        take_snapshot(cpu, now);
        idle.streak = 0;
        idle.quantum = 0;
        return;
    }

    const bool crossed = (idle.state & PSX_IDLE_CROSSED) != 0;
    // Traffic since the last observation that reached here was the poll's.
    // What it reads is the lines as they stand: they are set only by an
    // event and cleared only by a store, so the same lines here as at the
    // last observation are the lines every read between them saw.
    // A skip compares the views of two observations in a row, so the view
    // (a device sync) is taken only where the streak may reach one by the
    // next; an observation without it matches any.
    const uint32_t reads = uint32_t(g_mmio_access_count - idle.last_mmio);
    PollReads polled{};
    PollView view{kUnseen, 0, 0};
    if (reads != 0) {
        polled = poll_reads(cpu, pc);
        if (idle.streak + 2 >= kStreakToSkip) view = poll_view(polled);
    }
    const bool same_view = view.value == kUnseen || idle.pattern_lines == kUnseen ||
                           (view.value == idle.pattern_lines && view.word == idle.pattern_word);
    int32_t reg = kIdleUnclassified, delta = 0;
    if (!classify(cpu, &reg, &delta)) {
        reset_pattern();
    } else {
        uint64_t d = now - idle.last_cycle;
        if (d < 1 || d > kIdleMaxQuantum) {
            reset_pattern();
        } else if (d == idle.quantum && reg == idle.progress_reg && delta == idle.progress_delta &&
                   crossed == idle.pattern_crossed && reads == idle.pattern_reads && same_view) {
            if (idle.streak < kStreakCap) idle.streak++;
        } else {
            idle.quantum = uint32_t(d);
            idle.progress_reg = reg;
            idle.progress_delta = delta;
            idle.pattern_crossed = crossed;
            idle.pattern_reads = reads;
            idle.streak = 1;
        }
    }
    idle.pattern_lines = view.value;
    idle.pattern_word = view.word;
    take_snapshot(cpu, now);
    if (idle.streak < kStreakToSkip) return;

    const uint32_t quantum = idle.quantum;
    uint64_t k;
    if (idle.pattern_reads != 0) {
        // A poll reads the registers themselves, at some point of its pass:
        // every line's next event and the next change of what it reads
        // count, and the skipped passes' reads all come before them; the
        // pass that meets the first runs. The devices stand at the clock
        // since the observation above, which passes other checks or not
        // see alike.
        if (view.value == kUnseen || (i_stat & i_mask & kAllLines)) return;
        if (quantum >= view.steady) return;
        k = (view.steady - 1) / quantum;
    } else if (idle.pattern_crossed) {
        // A loop that passes other checks may see an event at any of them,
        // and the devices are looked at only when the clock reaches the next
        // service (an event a register access scheduled since is seen there,
        // not before). So bring nothing forward and skip only the whole
        // iterations that end before that service: the loop then meets it,
        // and whatever it raises, at the same check and cycle as without the
        // skip.
        if (psx_next_service_cycle <= now + quantum) return;
        k = (psx_next_service_cycle - now - 1) / quantum;
    } else {
        // Horizons count from the devices' last service: bring them up to
        // the current cycle so the skip ends on the event, not up to a
        // service interval past it. An interrupt that fell due meanwhile is
        // taken first.
        psx_devices_mmio_sync();
        if (i_stat & i_mask & kAllLines) return;
        const uint32_t horizon = psx_idle_cycles_to_next_observable_event();
        if (quantum >= horizon) return;
        // Seen only here, the loop takes the event at this check: enough
        // iterations to reach it.
        k = (uint64_t(quantum) + horizon - 1) / quantum;
    }
    // A transfer storing into RAM on its own may change what a load from it
    // reads at any of its words, and its events need not raise a line.
    if (g_core_device_probes.dma_ram_words_left() != 0 && may_load_ram(cpu, pc, polled)) return;
    uint64_t iterations = k;
    if (idle.progress_reg >= 0) {
        const uint32_t v = cpu->gpr[idle.progress_reg];
        if (v <= 1 || !counts_down_only(pc, idle.progress_reg)) return;
        iterations = k < uint64_t(v) - 1 ? k : uint64_t(v) - 1;
    }
    const uint64_t skip = iterations * quantum;
    if (skip > kMaxSkip) return;
    // The loop's counter advances as if the skipped iterations had run; at
    // least one iteration is left to run for real.
    if (idle.progress_reg >= 0) cpu->gpr[idle.progress_reg] -= uint32_t(iterations);
    // The reads the skipped passes would have made are counted as made.
    const uint64_t skipped_reads = iterations * idle.pattern_reads;
    g_mmio_access_count += skipped_reads;
    g_shadow_mmio_hits += skipped_reads * uint64_t(int64_t(g_shadow_mmio_watch));
    if (polled.chcr_reads != 0)
        g_core_device_probes.dma_chcr_reads_made(polled.chcr, iterations * polled.chcr_reads);
    g_idle_skip_cycles += skip;
    g_idle_skip_count++;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = quantum;
    psx_cyc_batch_flush();
    // A multiply, divide or GTE command still busy here was issued by the
    // loop itself, so it would be as far from done after the skipped
    // iterations: its ready stamp moves with the clock.
    const uint64_t before = psx_get_cycle_count();
    if (cpu->muldiv_ready > before) cpu->muldiv_ready += skip;
    if (cpu->gte_ready > before) cpu->gte_ready += skip;
    psx_advance_cycles(uint32_t(skip));
    // Made once the machine stands where the skip leaves it: the port may
    // give the debugger its turn here, and it must see a whole skip.
    if (polled.sio_reads != 0)
        g_core_device_probes.sio_stat_reads_made(iterations * polled.sio_reads);
    // A loop through a call stopped short of the next service, and a poll
    // short of the event; once the iteration that meets it matches again it
    // is skipped to the one after.
    if (!idle.pattern_crossed && idle.pattern_reads == 0) idle.streak = 0;
    take_snapshot(cpu, psx_get_cycle_count());
}

extern "C" int psx_idle_poll_since(const CPUState* cpu, uint32_t pc) {
    // Checks at other pcs on the way belong to the pass: the one deferred
    // is made first.
    if (pc != idle.pc) return 0;
    psx_idle_catch_up();
    if (pc != idle.pc) return 0;
    const uint64_t reads = g_mmio_access_count - idle.last_mmio;
    if (reads == 0 || g_mmio_trace_active != 0 ||
        g_core_device_probes.istat_reads_count_down() != 0)
        return 0;
    // Stores since are no pass's when they are exactly the words the
    // transfers stored into RAM on their own (a CPU store would be one more;
    // a count of words left may also drop when a store cancels a transfer),
    // and the loop loads nothing from RAM. Without a snapshot
    // the observation only takes one, which a transfer storing on every
    // pass would otherwise keep from it.
    const uint64_t stores = g_guest_store_count - idle.last_stores;
    if (stores != 0) {
        const bool moved = (idle.state & PSX_IDLE_HAVE_SNAP)
                               ? g_dma_ram_words_stored - s_dma_stored_at == stores
                               : g_dma_ram_storing != 0;
        if (!moved) return 0;
    }
    // A loop refused is asked again at every pass: the decode kept with its
    // code and base registers answers.
    const PollReads polled = poll_reads(cpu, pc);
    return reads == polled.reads && (stores == 0 || !polled.ram);
}

extern "C" void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (psx_idle_skip_is_enabled()) idle_note_enabled(cpu, pc, psx_get_cycle_count());
}
