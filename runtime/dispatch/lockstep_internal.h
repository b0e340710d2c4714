/* The bus trace the lockstep checks and the overlay shadow check share, and
 * the replay that runs recorded code through the interpreter against it.
 * Main thread only. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_LOCKSTEP_INTERNAL_H
#define BRANTOVEX_RUNTIME_DISPATCH_LOCKSTEP_INTERNAL_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

namespace ls {

constexpr uint32_t kTraceCap = 65536;

struct LsTraceEntry {
    uint8_t kind;   // 0 read, 1 write
    uint8_t width;  // bytes
    uint32_t address;
    uint32_t value;
};

struct LsTrace {
    LsTraceEntry s_ls_trace[kTraceCap];
    uint32_t s_ls_trace_n, s_ls_trace_idx;
    int s_ls_overflow, s_ls_replay_done, s_ls_unreplayable;
    // First mismatch of a replay: 1 read, 2 write, 3 value written differs.
    int s_ls_mismatch;
    uint32_t s_ls_m_kind, s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act;
    // Address of the instruction being replayed (0 when native code replays).
    uint32_t s_ls_cur_pc;
    // Guest exceptions taken so far: a check that saw one is not compared.
    uint64_t exceptions;
    // A function or block check records or is armed to record.
    int checks_busy;
    // The overlay shadow check: 0 none, 1 recording, 2 replaying; and
    // whether the trace holds its finished, replayable recording.
    int s_ls_shadow_owner;
    int shadow_recorded;
};
extern LsTrace g_trace;

// Empties the trace and clears every flag.
void trace_clear();
// Rewinds to the first entry and clears the replay's flags.
void trace_rewind();
// Records an access (a full trace sets the overflow flag instead).
void append(uint8_t kind, uint32_t address, uint32_t width, uint32_t value);
// The next entry when it is of this kind, width and address; otherwise the
// mismatch is latched (or the end of the trace noted) and null answered.
const LsTraceEntry* take(uint8_t kind, uint32_t address, uint32_t width);
// Latches the first mismatch of a replay.
void latch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual);

// How a replay through the interpreter ended.
enum class ReplayEnd { Stop, Transfer, Cap, Unsupported, Unreplayable, Bus };

// Runs the interpreter on `cpu` from `pc` with reads served from the trace
// and writes compared with it, charging nothing. Ends on reaching `stop`,
// after the first control transfer when `one_block` is set, at a bus
// mismatch or the end of the trace, or after `limit` instructions; `steps`
// counts the instructions run. Code outside RAM and traps cannot be
// replayed. The interpreter's reports and held load are as before after.
ReplayEnd replay(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t limit, bool one_block,
                 uint32_t* steps);

}  // namespace ls

#endif
