/* The self-check's state record, shared by its window logic and its
 * snapshot-and-reload half. Internal to state/. */
#ifndef BRANTOVEX_STATE_SELFCHECK_INTERNAL_H
#define BRANTOVEX_STATE_SELFCHECK_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "state/selfcheck_input.h"
#include "state/state_digest.h"

namespace bx_selfcheck {

constexpr uint32_t kMaxSpan = 120;
constexpr int kPadSlots = 8;

struct PadEntry {
    uint16_t buttons;
    uint8_t axis[4];
    uint8_t analog;
    uint8_t present;
};

struct SelfcheckFrameRecord {
    PadEntry pads[kPadSlots];
    CoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    SioDigestParts sio;
};

enum Phase : int { kOff = 0, kIdle, kArming, kRecording, kReloadPending, kReplaying };

struct PostLoad {
    SelfcheckFrameRecord rec;
    uint32_t gpr[32];
    uint32_t pc;
    uint64_t cycles;
    uint64_t host_frame;
    int valid;
};

struct Selfcheck {
    SelfcheckSettings settings;  // s_interval, s_span, s_fault, s_prime, s_mash...
    SelfcheckMasher masher;      // s_mash_rng and the held word
    int s_phase = kOff;
    uint32_t s_boundary = 0, s_next_window = 900, s_arm_deadline = 0, s_window_no = 0;
    uint32_t s_snap_boundary = 0, s_snap_csv = 0;
    uint64_t s_snap_host_frame = 0;
    uint8_t* s_blob = nullptr;
    size_t s_blob_len = 0;
    CPUState* s_cpu = nullptr;
    uint32_t s_bios_checksum = 0, s_entry_pc = 0;
    int s_load_after_present = 0;
    uint32_t s_replay_idx = 0;
    int s_warming = 0;
    uint32_t s_prime_left = 0;
    uint32_t s_pass = 0;
    uint32_t s_drift = 0, s_cold_mismatches = 0, s_mismatches = 0;
    uint32_t s_drift_first_idx = 0, s_cold_first_idx = 0, s_first_bad_idx = 0;
    char s_drift_parts[128] = {};
    uint32_t s_windows_pass = 0, s_windows_fail = 0;
    PadEntry s_staged[kPadSlots] = {};
    SelfcheckFrameRecord s_rec[kMaxSpan] = {};
    SelfcheckFrameRecord s_r1[kMaxSpan] = {};
    uint32_t s_r1_gpr[kMaxSpan][32] = {};
    uint64_t s_r1_cyc[kMaxSpan] = {};
    uint32_t s_r1_csv[kMaxSpan] = {};
    uint32_t s_r1_pc[kMaxSpan] = {};
    PostLoad s_post_load_r1 = {};
};

Selfcheck& selfcheck_state();

// The present machine's record (pads left empty).
void selfcheck_take_record(const CPUState* cpu, SelfcheckFrameRecord* out);
// Names of the parts where a and b differ ("-" when none); returns the count.
int selfcheck_diff_parts(const SelfcheckFrameRecord& a, const SelfcheckFrameRecord& b, char* out,
                         size_t size);
void selfcheck_print_gpr_diff(const char* tag, const uint32_t* stored, const CPUState* cpu);

void selfcheck_abort(const char* why);
// Tests: off again, everything forgotten.
void selfcheck_reset_for_tests();
void selfcheck_free_snapshot();
// Loads the snapshot and resumes the guest at its pc; returns only on failure.
void selfcheck_do_load(const char* via);

}  // namespace bx_selfcheck

#endif
