// The game's rhythm-timing aid. The game judges each button press in its
// routine at 0x80014614, in ticks of the song's tempo; this plugin follows
// one press at a time through that routine and changes register values just
// before the game's own instructions use them, so the press is judged as if
// shifted by the offset and against a window widened early and late.
#include <stdio.h>
#include <stdlib.h>

#include "mods/mod_counters.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_plugin_services.h"
#include "mods/plugins/plugin_options.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"

namespace {

constexpr const char* kId = "rivetto.timing";
constexpr uint32_t kJudgeRoutine = 0x80014614u;
constexpr uint32_t kInputRecord = 0x001C3640u;  // physical
constexpr uint32_t kSongPointer = 0x8006EDB8u;
constexpr int32_t kHalfWindowLimit = 12;

// The press being judged.
struct Pending {
    uint32_t active;
    uint32_t converted;
    int32_t stock_half;
    int32_t extra_early;
    int32_t extra_late;
    int32_t offset_ticks;
    int32_t phase;
    int32_t slot;
    int32_t turn_gate;
    uint32_t input_tick;
    uint32_t tempo;
    uint32_t buttons;
    uint64_t cycle;
};

struct TimingState {
    int32_t offset_ms = 0;
    int32_t early_ms = 10;
    int32_t late_ms = 10;
    FILE* trace_file = nullptr;
    Pending pending{};
};

TimingState ts;

// A setting within [low, high]; absent or out of range gives the default.
int32_t setting(const char* option, int32_t low, int32_t high, int32_t fallback) {
    int64_t value = 0;
    if (!plugin_option_number("rivetto.accessibility.timing", "judgement", option, &value))
        return fallback;
    return value >= low && value <= high ? int32_t(value) : fallback;
}

// ms × tempo / 60,000 to the nearest tick, halves away from zero.
int32_t ms_to_ticks(int32_t ms, uint32_t tempo) {
    const int64_t product = int64_t(ms) * int64_t(tempo);
    int64_t ticks = product / 60000;
    const int64_t rest = product % 60000;
    if (2 * (rest < 0 ? -rest : rest) >= 60000) ticks += product < 0 ? -1 : 1;
    return int32_t(ticks);
}

int32_t clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

void activate() {
    ts.offset_ms = setting("offset_ms", -300, 300, 0);
    ts.early_ms = setting("early_ms", 0, 60, 10);
    ts.late_ms = setting("late_ms", 0, 60, 10);
    ts.pending = Pending{};
    if (ts.trace_file) {
        fclose(ts.trace_file);
        ts.trace_file = nullptr;
    }
    const char* trace = getenv("RIVETTO_TIMING_TRACE");
    if (trace && trace[0]) {
        ts.trace_file = fopen(trace, "w");
        if (ts.trace_file)
            fprintf(ts.trace_file,
                    "cycle,input_tick,tempo,buttons,stock_half,offset_ticks,extra_early,"
                    "extra_late,phase,slot,turn_gate,converted,result\n");
    }
    printf("rivetto timing: offset=%d ms, extra early=%d ms, extra late=%d ms\n", ts.offset_ms,
           ts.early_ms, ts.late_ms);
}

void restored() { ts.pending = Pending{}; }

void entry(CPUState* cpu, uint32_t) {
    ts.pending = Pending{};
    const uint32_t s = cpu->gpr[4];
    if ((s & 0x1FFFFFFFu) != kInputRecord) return;
    if (cpu->read32(s + 0x50) >= 0x10000u) return;
    Pending& p = ts.pending;
    p.active = 1;
    p.cycle = psx_cycle_count;
    p.input_tick = cpu->read32(s + 0x10);
    p.buttons = cpu->read32(s + 0x18);
    p.turn_gate = p.phase = p.slot = -1;
    psx_mod_counter_add("rivetto.timing.inputs", 1);
}

void reject() {
    ts.pending.active = 0;
    psx_mod_counter_add("rivetto.timing.guard_reject", 1);
}

// ADDU r3, r5, r3: the press's distance from the beat (r3) and the game's
// half window (r5) are about to be added.
void shift(CPUState* cpu, uint32_t) {
    Pending& p = ts.pending;
    if (!p.active) return;
    const uint32_t stock = cpu->gpr[5];
    const uint32_t song = cpu->read32(kSongPointer);
    if ((song & 0x1FFFFFFFu) > 0x1FFEA0u || (song & 3u) != 0 || stock > 24) return reject();
    const uint32_t tempo = cpu->read32(song + 0x15C);
    if (tempo < 2880 || tempo > 28800) return reject();
    p.tempo = tempo;
    p.stock_half = int32_t(stock);
    p.offset_ticks = ms_to_ticks(ts.offset_ms, tempo);
    const int32_t cap = p.stock_half < 13 ? kHalfWindowLimit - p.stock_half : 0;
    p.extra_early = clamp(ms_to_ticks(ts.early_ms, tempo), 0, cap);
    p.extra_late = clamp(ms_to_ticks(ts.late_ms, tempo), 0, cap);
    const int64_t d = int32_t(cpu->gpr[3]);
    const int64_t sum = d - p.offset_ticks + p.stock_half + p.extra_early;
    if (sum < 0 || sum > 0x7FFFFFFF) return reject();
    p.converted = 1;
    cpu->gpr[3] = uint32_t(d - p.offset_ticks);
    cpu->gpr[5] = uint32_t(p.stock_half + p.extra_early);
}

// SLT r5, r5, r2: the window is about to be compared with the phase.
void window(CPUState* cpu, uint32_t) {
    Pending& p = ts.pending;
    if (!p.active || !p.converted) return;
    cpu->gpr[5] = uint32_t(2 * p.stock_half + p.extra_early + p.extra_late);
    p.phase = int32_t(cpu->gpr[2]);
    p.slot = int32_t(cpu->gpr[3]);
    psx_mod_counter_add(int32_t(cpu->gpr[5]) >= int32_t(cpu->gpr[2])
                            ? "rivetto.timing.in_window"
                            : "rivetto.timing.outside_window",
                        1);
}

void gate(CPUState* cpu, uint32_t) {
    Pending& p = ts.pending;
    if (p.active && p.converted) p.turn_gate = int32_t(cpu->gpr[19]);
}

// LW r31, 0x44(r29): the routine returns its judgement in r2.
void finish(CPUState* cpu, uint32_t) {
    Pending& p = ts.pending;
    if (!p.active) return;
    const int32_t result = int32_t(cpu->gpr[2]);
    psx_mod_counter_add(result == 0 ? "rivetto.timing.judged" : "rivetto.timing.other", 1);
    if (ts.trace_file) {
        fprintf(ts.trace_file, "%llu,%u,%u,%u,%d,%d,%d,%d,%d,%d,%d,%d,%d\n",
                (unsigned long long)p.cycle, p.input_tick, p.tempo, p.buttons, p.stock_half,
                p.offset_ticks, p.extra_early, p.extra_late, p.phase, p.slot, p.turn_gate,
                int32_t(p.converted), result);
        fflush(ts.trace_file);
    }
    p.active = 0;
}

__attribute__((constructor)) void rivetto_register_timing() {
    psx_mod_register_activation_plugin(kId, activate);
    psx_mod_register_savestate_plugin(kId, restored);
    psx_mod_register_function_entry_plugin(kId, kJudgeRoutine, entry);
    psx_mod_register_instruction_plugin(kId, 0x80014718u, 0x00A31821u, shift);
    psx_mod_register_instruction_plugin(kId, 0x8001476Cu, 0x00A2282Au, window);
    psx_mod_register_instruction_plugin(kId, 0x80014798u, 0x00000000u, gate);
    psx_mod_register_instruction_plugin(kId, 0x80014A5Cu, 0x8FBF0044u, finish);
}

}  // namespace
