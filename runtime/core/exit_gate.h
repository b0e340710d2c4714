/* What the block-exit gate of translated code reads: generated/psx_runtime.h
 * calls the interrupt check only when a pending line that SR lets interrupt,
 * a software line, a render pass, the idle-skip switch or the safe point's
 * own state asks for it. Every other exit is quiet and only counts as a
 * quiet exit, as the check itself counts it, so the periodic maintenance
 * runs at the same exits.
 *
 * g_psx_exit_attention holds a bit for each input, kept by the writer of
 * the input, plus the precise slicer's switch. A bit set without need only
 * sends the exit to the exact test; a bit missing would skip a check, so
 * every writer of an input keeps it.
 *
 * The usual case touches one word: g_psx_exit_countdown, the quiet exits
 * left before the next maintenance exit while the attention word is clear,
 * and 1 while it is not, so that the exit's decrement reaching 0 sends it to
 * the exact test. The count itself is g_psx_quiet_exit_mark minus the
 * countdown; both change only through psx_quiet_exits_set and
 * psx_exit_attention_store (a countdown below the true one only costs an
 * exact test, one above it would skip a check). */
#ifndef BRANTOVEX_RUNTIME_CORE_EXIT_GATE_H
#define BRANTOVEX_RUNTIME_CORE_EXIT_GATE_H

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/bus.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/interp_resume.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/traps.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_exit_attention;
extern uint32_t g_psx_exit_countdown;
extern uint64_t g_psx_quiet_exit_mark;
#define PSX_QUIET_EXIT_MAINTENANCE_MASK 0x3FFFu

/* The quiet exits counted so far (block exits and checks that found nothing
 * to do); every 16,384th runs the maintenance polls. */
static inline uint64_t psx_quiet_exits(void) {
    return g_psx_quiet_exit_mark - g_psx_exit_countdown;
}

/* Makes the count n and winds the countdown for it. */
static inline void psx_quiet_exits_set(uint64_t n) {
    const uint32_t left = g_psx_exit_attention != 0
                              ? 1u
                              : PSX_QUIET_EXIT_MAINTENANCE_MASK + 1u -
                                    (uint32_t)(n & PSX_QUIET_EXIT_MAINTENANCE_MASK);
    g_psx_exit_countdown = left;
    g_psx_quiet_exit_mark = n + left;
}

/* Whether the next quiet exit is one that runs the maintenance polls. A
 * countdown above 1 is the true one (the attention word's writers only ever
 * cut it short, to 1), so it answers alone; a short one is wound again while
 * the word is clear. So after a no with the word clear the countdown is
 * above 1, and psx_quiet_exits_add_clear counts that exit. */
static inline int psx_quiet_exit_due(void) {
    if (__builtin_expect(g_psx_exit_countdown > 1, 1)) return 0;
    const uint64_t n = psx_quiet_exits();
    if (((n + 1) & PSX_QUIET_EXIT_MAINTENANCE_MASK) == 0) return 1;
    psx_quiet_exits_set(n);
    return 0;
}

/* Counts the quiet exit psx_quiet_exit_due has just said no to, the
 * attention word clear and nothing counted since. */
static inline __attribute__((always_inline)) void psx_quiet_exits_add_clear(void) {
    g_psx_exit_countdown--;
}

/* Counts one quiet exit and returns the new count. */
static inline uint64_t psx_quiet_exits_add(void) {
    const uint32_t left = g_psx_exit_countdown;
    if (__builtin_expect(left > 1, 1)) {
        g_psx_exit_countdown = left - 1;
        return g_psx_quiet_exit_mark - (left - 1);
    }
    const uint64_t n = psx_quiet_exits() + 1;
    psx_quiet_exits_set(n);
    return n;
}

/* While the attention word is non-zero the countdown is 1 (the runtime's
 * code only ever sees it so: see psx_exit_attention_follow): there the count
 * is the mark less 1, and a quiet exit only moves the mark. */
static inline uint64_t psx_quiet_exits_attended(void) { return g_psx_quiet_exit_mark - 1; }
static inline void psx_quiet_exits_attended_set(uint64_t n) { g_psx_quiet_exit_mark = n + 1; }

/* The one writer of the attention word: the count stays, the countdown
 * follows the word. */
static inline void psx_exit_attention_store(uint32_t word) {
    const uint64_t n = psx_quiet_exits();
    g_psx_exit_attention = word;
    psx_quiet_exits_set(n);
}

/* For a writer that changed the attention word in place (an overlay
 * library's MTC0 to CAUSE, through the address the runtime hands it): the
 * countdown follows the word again. Every way from such code back into the
 * runtime's own calls this first. */
static inline void psx_exit_attention_follow(void) {
    psx_exit_attention_store(g_psx_exit_attention);
}

/* Block exits inside a handler with interrupts masked that the gate kept
 * from the runtime: there the check only counts its entry. */
extern uint64_t g_psx_masked_handler_exits;

/* Where and when the last interrupt check was made (the dispatcher's entry
 * skips a second check at the same pc and cycle). */
extern uint32_t g_psx_last_check_pc;
/* The precise slicer's stepping: no idle observation while it runs. */
extern int g_precise_mode;
extern uint64_t g_psx_last_check_cycle;

/* Idle detection's state: the candidate loop and what it was last seen with.
 * Kept by runtime/core/idle_skip.cpp; the block exit below decides its usual
 * outcomes without a call, so what it writes lies in few words: the
 * candidate and its state bits, the probe, the counters and the cycle (the
 * 64-bit fields apart, which the compiler would otherwise pack through
 * vector registers). */
typedef struct IdleDetect {
    uint32_t pc;          /* the candidate, 0 = none */
    uint8_t state;        /* PSX_IDLE_* bits */
    bool pattern_crossed; /* whether the learned iteration passes other checks */
    uint64_t last_stores; /* g_guest_store_count at the last observation */
    uint64_t last_mmio;   /* g_mmio_access_count then */
    /* While the candidate has not come back: another check that may belong
     * to a loop the candidate is not part of, how often it came back, and
     * the checks seen since it last did (all 0 while there is none). */
    uint32_t probe;
    uint16_t probe_returns;
    uint16_t probe_age;
    uint32_t quantum;
    uint32_t streak;
    uint64_t last_cycle;
    int32_t progress_reg;
    int32_t progress_delta;
    /* The register reads of a learned poll iteration (0: the loop reads
     * none; see psx_idle_poll_since). */
    uint32_t pattern_reads;
    /* What the poll's registers held at its last observation (I_STAT's
     * lines, the CD-ROM's flags register above them). */
    uint32_t pattern_lines;
    /* and the one device word it reads besides (a DMA channel's control
     * word or the serial port's status) */
    uint32_t pattern_word;
    uint32_t gpr[32]; /* r1..r31 used */
    uint32_t hi, lo;
} IdleDetect;
extern IdleDetect g_idle_detect;

/* The state bits. */
enum {
    /* Just made the candidate: no snapshot, nothing crossed, no probe. The
     * usual check at another pc then decides on this one bit. */
    PSX_IDLE_FRESH = 1u,
    /* The candidate's iteration is known to pass checks at other pcs: one
     * more such check changes nothing. */
    PSX_IDLE_CROSSED = 2u,
    PSX_IDLE_HAVE_SNAP = 4u,
    /* The pattern (streak, quantum, progress register and delta) is an
     * earlier candidate's and reads as cleared: most candidates are dropped
     * before their own check comes back, which is the pattern's one reader. */
    PSX_IDLE_STALE = 8u,
    /* The observation at the last check (g_psx_last_check_pc and _cycle), a
     * check at another pc with nothing stored and no I/O since the one
     * before, is not made yet: most are followed by a store or I/O, and the
     * start-over then leaves what it would have written as if it had been
     * made. psx_idle_catch_up makes it; every reader of the record but the
     * start-over, and every writer of the last check, calls it first. */
    PSX_IDLE_DEFERRED = 16u,
};

/* The longest iteration a loop may take between two of its checks; after
 * how many checks without coming back a probe gives way to the next one. */
#define PSX_IDLE_MAX_QUANTUM 32768u
#define PSX_IDLE_PROBE_AGE 32u
/* How often a probe may come back before the candidate does until the
 * candidate counts as passed on the way into the probe's loop. */
#define PSX_IDLE_PROBE_RETURNS 8u
#define PSX_IDLE_UNCLASSIFIED (-2)

/* The memory bus's stores and I/O accesses are counted apart (neither
 * count goes down between two observations: a render pass puts back what it
 * found, and observes nothing). The detector keeps both as they stood at its
 * last observation; most block exits have stored since, which one compare
 * tells. */

/* Makes pc the candidate of d, seen at cycle now with the counts as d holds
 * them. Its pattern is only marked stale: psx_idle_settle clears it before
 * it is read. */
static inline void psx_idle_restart(IdleDetect* d, uint32_t pc, uint64_t now) {
    d->pc = pc;
    d->state = PSX_IDLE_FRESH | PSX_IDLE_STALE;
    d->probe = 0;
    d->probe_returns = 0;
    d->probe_age = 0;
    d->last_cycle = now;
}

/* Makes pc the candidate, seen at cycle now; this drops a deferred
 * observation, whose fields it all writes. */
static inline void psx_idle_start_candidate(uint32_t pc, uint64_t now) {
    psx_idle_restart(&g_idle_detect, pc, now);
    g_idle_detect.last_stores = g_guest_store_count;
    g_idle_detect.last_mmio = g_mmio_access_count;
}

/* Clears a stale pattern: no streak, no quantum, the progress register
 * unclassified. */
static inline void psx_idle_settle(IdleDetect* d) {
    if (!(d->state & PSX_IDLE_STALE)) return;
    d->state &= (uint8_t)~PSX_IDLE_STALE;
    d->streak = 0;
    d->quantum = 0;
    d->progress_delta = 0;
    d->progress_reg = PSX_IDLE_UNCLASSIFIED;
}

/* At a check with I/O reads since the last observation: whether it is the
 * candidate's and those reads were a poll's, one pass of a loop that comes
 * back to this check, stores nothing (the words a transfer moved into RAM
 * on its own meanwhile aside) and reads only registers that stand still
 * until the next device event. Such a loop is observed as if it had read
 * RAM. */
int psx_idle_poll_since(const CPUState* cpu, uint32_t pc);

/* Whether an observation at pc must start over: the code since stored or
 * touched I/O, and not as the candidate's poll. A store since with no
 * transfer storing, the usual answer, is one compare and a second, also at
 * the candidate's own check (a loop that stores on every pass, an upload to
 * a port, comes back there each time). Only the candidate's check can be a
 * poll's, and a poll with stores since (a transfer's) has read I/O too,
 * while one stores. */
static inline bool psx_idle_traffic_since_at(const CPUState* cpu, uint32_t pc) {
    const IdleDetect* d = &g_idle_detect;
    if (__builtin_expect(g_guest_store_count != d->last_stores, 1)) {
        if (__builtin_expect(!g_dma_ram_storing, 1) || pc != d->pc ||
            g_mmio_access_count == d->last_mmio)
            return true;
    } else if (__builtin_expect(g_mmio_access_count == d->last_mmio, 1)) {
        return false;
    } else if (pc != d->pc) {
        return true;
    }
    return !psx_idle_poll_since(cpu, pc);
}

/* One idle observation of d at pc (never 0) and cycle now with nothing
 * stored and no I/O since the last one, unless it is the candidate's own
 * check (false, nothing changed: that one compares the registers and may
 * skip). A check with no candidate or past the longest iteration starts over
 * at pc. A check at another pc within it belongs to the candidate's
 * iteration; until the candidate has come back such a check is the probe,
 * and a probe that keeps coming back without the candidate takes its place:
 * the candidate was passed on the way into the probe's loop. The first check
 * past a new candidate, the usual outcome, comes first. Nothing was stored,
 * so the traffic count is still the one d holds. */
static inline __attribute__((always_inline)) bool psx_idle_note_quiet_in(IdleDetect* d, uint32_t pc,
                                                                         uint64_t now) {
    if (pc == d->pc) return false;
    if (now - d->last_cycle <= PSX_IDLE_MAX_QUANTUM) {
        if (__builtin_expect(d->state & PSX_IDLE_FRESH, 1)) {
            d->probe = pc;
            /* Fresh is never crossed: this clears the one, sets the other. */
            d->state ^= (uint8_t)(PSX_IDLE_FRESH | PSX_IDLE_CROSSED);
            return true;
        }
        if (d->pc == 0) {
            psx_idle_restart(d, pc, now);
            return true;
        }
        if (!(d->state & PSX_IDLE_HAVE_SNAP)) {
            if (pc == d->probe) {
                if (++d->probe_returns >= PSX_IDLE_PROBE_RETURNS) {
                    psx_idle_restart(d, pc, now);
                    return true;
                }
                d->probe_age = 0;
            } else if (d->probe == 0) {
                d->probe = pc; /* with no probe its count and age are 0 */
            } else if (++d->probe_age > PSX_IDLE_PROBE_AGE) {
                d->probe = pc;
                d->probe_returns = 0;
                d->probe_age = 0;
            }
        }
        d->state |= PSX_IDLE_CROSSED;
        return true;
    }
    psx_idle_restart(d, pc, now);
    return true;
}

/* Makes the deferred observation. */
static __attribute__((unused, noinline, cold)) void psx_idle_make_deferred(void) {
    IdleDetect* d = &g_idle_detect;
    d->state &= (uint8_t)~PSX_IDLE_DEFERRED;
    (void)psx_idle_note_quiet_in(d, g_psx_last_check_pc, g_psx_last_check_cycle);
}

/* Makes the deferred observation, if there is one. */
static inline void psx_idle_catch_up(void) {
    if (__builtin_expect(g_idle_detect.state & PSX_IDLE_DEFERRED, 0)) psx_idle_make_deferred();
}

/* The record as it stands once the deferred observation is made, for a
 * reader that must not make it (statistics, tests). */
static inline IdleDetect psx_idle_seen(void) {
    IdleDetect d = g_idle_detect;
    if (d.state & PSX_IDLE_DEFERRED) {
        d.state &= (uint8_t)~PSX_IDLE_DEFERRED;
        (void)psx_idle_note_quiet_in(&d, g_psx_last_check_pc, g_psx_last_check_cycle);
    }
    return d;
}

/* The observation of psx_idle_note_quiet_in made on the record. */
static inline bool psx_idle_note_quiet(uint32_t pc, uint64_t now) {
    psx_idle_catch_up();
    return psx_idle_note_quiet_in(&g_idle_detect, pc, now);
}

/* The usual outcome of psx_idle_note_quiet left for later: a check at
 * another pc than the candidate's with no observation deferred already. The
 * caller then records pc and the cycle as the last check. False changes
 * nothing. */
static inline bool psx_idle_note_defer(uint32_t pc) {
    IdleDetect* d = &g_idle_detect;
    if (pc == d->pc || (d->state & PSX_IDLE_DEFERRED)) return false;
    d->state |= PSX_IDLE_DEFERRED;
    return true;
}

/* The same observation whatever ran since the last one: code that stored or
 * touched I/O starts over at pc. */
static inline bool psx_idle_note_elsewhere(const CPUState* cpu, uint32_t pc, uint64_t now) {
    if (__builtin_expect(psx_idle_traffic_since_at(cpu, pc), 1)) {
        psx_idle_start_candidate(pc, now);
        return true;
    }
    return psx_idle_note_quiet(pc, now);
}

/* The bits of g_psx_exit_attention and who keeps them. The last seven only
 * keep the idle route below off: each stands for a switch under which the
 * runtime's check observes differently or not at all. */
enum {
    PSX_ATTEND_EXCEPTION = 1u,        /* safe point: in an exception */
    PSX_ATTEND_DEFERRED_SWITCH = 2u,  /* safe point: a thread switch waits */
    PSX_ATTEND_SUPPRESS_RECORD = 4u,  /* safe point: lockstep recording held */
    PSX_ATTEND_RENDER_PASS = 8u,      /* cycles: a render pass runs */
    PSX_ATTEND_IDLE_SKIP = 16u,       /* idle skip: switch on or not yet read */
    PSX_ATTEND_SLICER = 32u,          /* precise slicer on */
    PSX_ATTEND_LINES = 64u,           /* interrupts: i_stat & i_mask != 0 */
    PSX_ATTEND_SOFT_LINES = 128u,     /* writers of CAUSE: a software line set */
    PSX_ATTEND_SKIP_UNREAD = 256u,    /* idle skip: switch neither 0 nor 1 */
    PSX_ATTEND_LOCKSTEP = 512u,       /* psx_ls_mode_set: g_ls_mode != 0 */
    PSX_ATTEND_PRECISE = 1024u,       /* psx_precise_mode_set: g_precise_mode != 0 */
    PSX_ATTEND_NOTE_SUPPRESS = 2048u, /* psx_idle_note_suppress_add: the depth != 0 */
    PSX_ATTEND_SELFCHECK = 4096u,     /* the self-check's switch (or network play's) on */
    PSX_ATTEND_RECORD_HELD = 8192u,   /* writers of g_ls_suppress_record: != 0 */
    PSX_ATTEND_RESUME_PC = 16384u,    /* psx_safe_resume_pc_set: g_dirty_safe_resume_pc != 0 */
};
#define PSX_ATTEND_SAFE_POINT \
    (PSX_ATTEND_EXCEPTION | PSX_ATTEND_DEFERRED_SWITCH | PSX_ATTEND_SUPPRESS_RECORD)

static inline void psx_exit_attention_put(uint32_t bits, int on) {
    psx_exit_attention_store(on ? (g_psx_exit_attention | bits) : (g_psx_exit_attention & ~bits));
}

/* The writers of the switches behind the idle route's bits; nothing else
 * writes them. */
static inline void psx_precise_mode_set(int on) {
    g_precise_mode = on;
    psx_exit_attention_put(PSX_ATTEND_PRECISE, on != 0);
}

static inline void psx_idle_note_suppress_add(int32_t delta) {
    g_idle_note_suppress += delta;
    psx_exit_attention_put(PSX_ATTEND_NOTE_SUPPRESS, g_idle_note_suppress != 0);
}

static inline void psx_safe_resume_pc_set(uint32_t pc) {
    g_dirty_safe_resume_pc = pc;
    psx_exit_attention_put(PSX_ATTEND_RESUME_PC, pc != 0);
}

/* For every writer of g_ls_suppress_record, after the write. */
static inline void psx_exit_attention_note_record(void) {
    psx_exit_attention_put(PSX_ATTEND_RECORD_HELD, g_ls_suppress_record != 0);
}

/* For the writers of the self-check's and network play's switches. */
static inline void psx_exit_attention_note_selfcheck(void) {
    psx_exit_attention_put(PSX_ATTEND_SELFCHECK, (g_psx_selfcheck_on | g_psx_netplay_on) != 0);
}

/* For every writer of i_stat or i_mask, after the write. */
static inline void psx_exit_attention_note_lines(void) {
    psx_exit_attention_put(PSX_ATTEND_LINES, (i_stat & i_mask) != 0);
}

/* For every writer of CAUSE (MTC0, a thread's or a whole CPU's restore),
 * after the write. */
static inline void psx_exit_attention_note_cause(const CPUState* cpu) {
    psx_exit_attention_put(PSX_ATTEND_SOFT_LINES, (cpu->cop0[PSX_COP0_CAUSE] & 0x300u) != 0);
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);

/* True when the check at this point would only count the exit; counts
 * nothing. Pending lines count only while SR lets them interrupt. */
static inline int psx_exit_gate_quiet(const CPUState* cpu) {
    if (g_idle_skip_enabled != 0) return 0; /* the usual case with the skip on */
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t lines = (sr & 0x401u) == 0x401u ? (i_stat & i_mask) : 0u;
    const uint32_t wants = (g_psx_exit_attention & PSX_ATTEND_SAFE_POINT) | lines |
                           g_psx_render_pass_active | (uint32_t)g_idle_skip_enabled |
                           (cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300u);
    return wants == 0 && !psx_quiet_exit_due();
}

/* The gate's usual case tested without SR: nothing in the attention word
 * (so no line pending at all, no software line and the precise slicer off)
 * and no maintenance due, both in the countdown. True counts the quiet exit;
 * false counts nothing and leaves everything as it was, and the caller makes
 * the exact test. */
static inline int psx_exit_gate_pass_loose(const CPUState* cpu) {
    (void)cpu;
#if defined(__GNUC__) && defined(__x86_64__)
    /* One decrement in memory and its branch: in C the compiler loads the
     * word early for both sides of a branch and stores and tests it again
     * in each. */
    __asm__ goto("subl $1, %0\n\tjz %l[spent]" : "+m"(g_psx_exit_countdown) : : "cc" : spent);
    return 1;
spent:
#else
    if (__builtin_expect(--g_psx_exit_countdown != 0, 1)) return 1;
#endif
    g_psx_exit_countdown = 1;
    return 0;
}

/* True when the check at this point would only count the exit, which is
 * then counted here; false when the runtime's check must run. */
static inline int psx_exit_gate_pass(const CPUState* cpu) {
    if (!psx_exit_gate_quiet(cpu)) return 0;
    psx_quiet_exits_add();
    return 1;
}

/* Whether a block exit towards pc may take the idle route below: idle skip
 * on and nothing but the skip asks for the check (the attention word holds
 * only its bit: no switch that changes the observation, no held recording,
 * no interpreter resume pc standing in for pc), the periodic maintenance not
 * due, nothing batched and no native-call bail. */
static inline int psx_exit_idle_open(uint32_t pc) {
    if (g_psx_exit_attention != PSX_ATTEND_IDLE_SKIP) return 0;
    if (((psx_quiet_exits_attended() + 1) & PSX_QUIET_EXIT_MAINTENANCE_MASK) == 0) return 0;
    /* Replay and a local accumulator are in the charging regime's word; the
     * rest of that word (a device service, conservative stepping) only sends
     * the exit the runtime's way, which is never wrong. */
    return (g_psx_cyc_regime | g_psx_cyc_batch | g_psx_call_bail) == 0 && pc != 0;
}

/* The same at an exit whose commit has just left nothing batched. */
static inline int psx_exit_idle_open_committed(uint32_t pc) {
    if (g_psx_exit_attention != PSX_ATTEND_IDLE_SKIP) return 0;
    if (((psx_quiet_exits_attended() + 1) & PSX_QUIET_EXIT_MAINTENANCE_MASK) == 0) return 0;
    return (g_psx_cyc_regime | g_psx_call_bail) == 0 && pc != 0;
}

/* The check recorded and the exit counted as the runtime's check does it,
 * once the route made (or deferred) the observation at cycle now: a
 * deferred one is made at this check, so no catch-up here. */
static inline void psx_exit_idle_counted(uint32_t pc, uint64_t now) {
    g_psx_last_check_pc = pc;
    g_psx_last_check_cycle = now;
    /* The attention word is set here, so the countdown stands at 1. */
    psx_quiet_exits_attended_set(psx_quiet_exits_attended() + 1);
}

/* A block exit towards pc with the idle route open, when the idle
 * observation is not the candidate's own check: the observation is made (or
 * deferred) and counted. False leaves everything as it was but for an
 * observation deferred before, now made (the candidate's check may skip, or
 * the exit is no such exit), and the runtime's check must run. */
static inline int psx_exit_idle_route(const CPUState* cpu, uint32_t pc) {
    if (!psx_exit_idle_open(pc)) return 0;
    const uint64_t now = psx_cycle_count;
    if (__builtin_expect(psx_idle_traffic_since_at(cpu, pc), 1))
        psx_idle_start_candidate(pc, now);
    else if (!psx_idle_note_defer(pc) && !psx_idle_note_quiet(pc, now))
        return 0;
    psx_exit_idle_counted(pc, now);
    return 1;
}

/* A block exit inside a guest handler that runs with interrupts masked
 * (IEc clear), nothing else asking: no deferred switch, recording held (or
 * its count raised at all), render pass or slicer, nothing left to flush and
 * no local accumulator (the charging regime's word holds it). The check there
 * only counts its entry, counted here; false leaves everything as it was. */
static inline int psx_exit_masked_handler_route(const CPUState* cpu) {
    const uint32_t asks =
        PSX_ATTEND_SAFE_POINT | PSX_ATTEND_RENDER_PASS | PSX_ATTEND_SLICER | PSX_ATTEND_RECORD_HELD;
    if ((g_psx_exit_attention & asks) != PSX_ATTEND_EXCEPTION || (cpu->cop0[PSX_COP0_SR] & 1u) != 0)
        return 0;
    if ((g_psx_cyc_regime | g_psx_cyc_batch) != 0) return 0;
    g_psx_masked_handler_exits++;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
