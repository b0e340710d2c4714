// The determinism self-check's window logic: settings, phase queries, pad
// staging and the masher, and the per-frame step that records a window and
// compares each replay with the recording and with the replay before it.
#include "state/selfcheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diagnostics/debug_globals.h"
#include "netplay/netplay_inactive.h"
#include "overlays/overlays.h"
#include "render/widescreen/render_pass_services.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate_slots.h"
#include "state/selfcheck_internal.h"

namespace bx_selfcheck {

Selfcheck& selfcheck_state() {
    static Selfcheck* s = new Selfcheck();  // large arrays: kept off the stack and alive at exit
    return *s;
}

namespace {

Selfcheck& st() { return selfcheck_state(); }

// Only this file switches the check on, so the safe point polls it from here.
[[maybe_unused]] const bool poll_attached = [] {
    SafePointHooks hooks{};
    hooks.selfcheck_poll = psx_selfcheck_poll;
    psx_safe_point_attach_hooks(&hooks);
    return true;
}();

// Re-run frames are the self-check's to compare: no render pass in them.
[[maybe_unused]] const bool resim_attached = [] {
    RenderPassServices services{};
    services.selfcheck_resim_active = psx_selfcheck_resim_active;
    render_pass_attach_services(&services);
    return true;
}();

void clear_staged(Selfcheck& s) { std::memset(s.s_staged, 0, sizeof s.s_staged); }

// Common end of a window, whether it passed, failed or was aborted. The interval counts from here
// and not from the window's start: released at boundary 1000 with interval 600, the next may start
// at 1600.
void release_window(Selfcheck& s) {
    selfcheck_free_snapshot();
    overlay_loader_set_load_freeze(0);
    s.s_load_after_present = 0;
    s.s_warming = 0;
    s.s_phase = kIdle;
    s.s_next_window = s.s_boundary + s.settings.s_interval;
}

// Requests another rewind to the snapshot. The load happens outside the frame step, so a deadline
// guards it: armed at boundary 500, the window is aborted at 511 if the reload is still pending.
void arm_reload(Selfcheck& s) {
    s.s_phase = kReloadPending;
    s.s_load_after_present = 1;
    s.s_arm_deadline = s.s_boundary + 10;
}

void push_recorded_pads(const SelfcheckFrameRecord& rec) {
    for (int slot = 0; slot < kPadSlots; ++slot) {
        const PadEntry& p = rec.pads[slot];
        // A slot the frontend did not hand over in the recorded frame is left untouched, not
        // pushed as released.
        if (!p.present) continue;
        if (sio_pad_on_multitap(slot)) sio_set_pad_config_capable(slot, 0);
        sio_set_pad_state_slot(slot, p.buttons);
        sio_set_pad_sticks(slot, p.axis[0], p.axis[1], p.axis[2], p.axis[3]);
        sio_request_pad_type(slot, p.analog);
    }
}

// Only s_mismatches, counted in the third pass against the second, decides PASS or FAIL. Cold
// mismatches and restore drift are printed for diagnosis and leave the verdict alone.
void end_window(Selfcheck& s) {
    const uint32_t span = s.settings.s_span;
    char drift[224];
    if (s.s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s.s_drift,
                      span, s.s_drift_first_idx, s.s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    if (s.s_mismatches) {
        ++s.s_windows_fail;
        std::fprintf(stderr,
                     "brantovex: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u "
                     "first_idx=%u; cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u "
                     "fail=%u)",
                     s.s_window_no, s.s_mismatches, span, s.s_first_bad_idx, s.s_cold_mismatches,
                     span, s.s_cold_first_idx, drift, s.s_windows_pass, s.s_windows_fail);
    } else {
        ++s.s_windows_pass;
        std::fprintf(stderr,
                     "brantovex: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) "
                     "mismatched=%u/%u; %s (pass=%u fail=%u)",
                     s.s_window_no, span, span, s.s_cold_mismatches, span, drift, s.s_windows_pass,
                     s.s_windows_fail);
    }
    // The result line is still open here; the newline follows so that the masher's count can join
    // it.
    if (s.settings.s_mash) std::fprintf(stderr, " mash_edges=%u", s.masher.edges);
    std::fprintf(stderr, "\n");
    release_window(s);
}

// Stores this frame as the baseline for the next pass. Registers, cycle counts and pc are kept
// beside the digests so that a later difference can be printed in detail; they take no part in the
// comparison made here.
void keep_r1(Selfcheck& s, uint32_t idx, const SelfcheckFrameRecord& rec) {
    const CPUState* cpu = s.s_cpu;
    s.s_r1[idx] = rec;
    std::memcpy(s.s_r1_gpr[idx], cpu->gpr, sizeof s.s_r1_gpr[idx]);
    s.s_r1_cyc[idx] = psx_get_cycle_count();
    s.s_r1_csv[idx] = interrupts_get_cycles_since_vblank();
    s.s_r1_pc[idx] = cpu->pc;
}

void print_diverge(Selfcheck& s, uint32_t idx, const SelfcheckFrameRecord& now, const char* parts) {
    const SelfcheckFrameRecord& was = s.s_r1[idx];
    // Each pair is printed as baseline/now. The cycle difference is taken unsigned and cast to
    // signed, so 990 after a baseline of 1000 shows as -10.
    const uint64_t cyc = psx_get_cycle_count();
    std::fprintf(
        stderr,
        "brantovex: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x "
        "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x cd=%08x/%08x "
        "sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu "
        "raw_pc=%08x/%08x\n",
        s.s_window_no, idx, parts, was.core.total, now.core.total, was.core.ram, now.core.ram,
        was.core.cpu, now.core.cpu, was.core.clk, now.core.clk, was.av, now.av, was.cd, now.cd,
        was.sio.timing, now.sio.timing, static_cast<unsigned long long>(s.s_r1_cyc[idx]),
        static_cast<unsigned long long>(cyc), static_cast<long long>(cyc - s.s_r1_cyc[idx]),
        s.s_r1_csv[idx], interrupts_get_cycles_since_vblank(),
        static_cast<unsigned long long>(s_frame_count), s.s_r1_pc[idx], s.s_cpu->pc);
}

// One replayed frame: the recorded pads go in, the present state is compared.
void replay_frame(Selfcheck& s) {
    const uint32_t span = s.settings.s_span;
    // A user's own save or load request takes precedence: the window is given up with no verdict.
    if (savestate_pending()) return selfcheck_abort("user savestate during replay");
    if (s.s_replay_idx >= span) {
        release_window(s);
        return;
    }
    // Pads go in before the digest is taken, as in recording, where the frontend's input step
    // precedes the frame step. Swapping the two would compare states at different points.
    const uint32_t idx = s.s_replay_idx;
    push_recorded_pads(s.s_rec[idx]);
    SelfcheckFrameRecord now;
    selfcheck_take_record(s.s_cpu, &now);

    // A priming pass replays the whole span but compares nothing. With s_prime = 1 the span is
    // replayed once uncounted, and then the three counted passes begin.
    if (s.s_warming) {
        if (++s.s_replay_idx < span) return;
        --s.s_prime_left;
        if (s.s_prime_left) {
            std::fprintf(stderr, "brantovex: selfcheck win#%u ambient-prime pass done (%u left)\n",
                         s.s_window_no, s.s_prime_left);
        } else {
            std::fprintf(stderr,
                         "brantovex: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting "
                         "counted resims\n",
                         s.s_window_no);
            s.s_warming = 0;
            s.s_pass = 0;
        }
        return arm_reload(s);
    }

    char parts[128];
    // Pass 1 is compared with the live recording. A difference here means the reloaded machine
    // does not follow the original run, and it is counted as drift, not as a mismatch.
    if (s.s_pass == 1) {
        if (selfcheck_diff_parts(s.s_rec[idx], now, parts, sizeof parts)) {
            if (s.s_drift++ == 0) {
                s.s_drift_first_idx = idx;
                std::snprintf(s.s_drift_parts, sizeof s.s_drift_parts, "%s", parts);
            }
        }
        // Stored whether or not it differed, because pass 2 is measured against pass 1 and not
        // against the recording.
        keep_r1(s, idx, now);
    } else if (s.s_pass == 2) {
        if (selfcheck_diff_parts(s.s_r1[idx], now, parts, sizeof parts)) {
            // Each differing frame is counted, but only the first is printed with registers and
            // interrupt context, since later ones often just follow from it.
            if (s.s_cold_mismatches++ == 0) {
                s.s_cold_first_idx = idx;
                std::fprintf(stderr,
                             "brantovex: selfcheck win#%u COLD idx=%u parts=%s "
                             "raw_pc=%08x/%08x\n",
                             s.s_window_no, idx, parts, s.s_r1_pc[idx], s.s_cpu->pc);
                char tag[64];
                std::snprintf(tag, sizeof tag, "win#%u cold idx=%u", s.s_window_no, idx);
                selfcheck_print_gpr_diff(tag, s.s_r1_gpr[idx], s.s_cpu);
                interrupts_log_last_vblank_irqctx(tag);
            }
        }
        // Overwrites the pass 1 baseline after the comparison, so pass 3 is compared with pass 2.
        // Moving this above the comparison would make each frame match itself.
        keep_r1(s, idx, now);
    } else {
        // The third pass prints a line for each differing frame and adds the register dump only
        // for the first. It keeps no baseline, as no pass follows.
        if (selfcheck_diff_parts(s.s_r1[idx], now, parts, sizeof parts)) {
            print_diverge(s, idx, now, parts);
            if (s.s_mismatches++ == 0) {
                s.s_first_bad_idx = idx;
                char tag[64];
                std::snprintf(tag, sizeof tag, "win#%u idx=%u", s.s_window_no, idx);
                selfcheck_print_gpr_diff(tag, s.s_r1_gpr[idx], s.s_cpu);
                interrupts_log_last_vblank_irqctx(tag);
            }
        }
    }
    if (++s.s_replay_idx < span) return;
    if (s.s_pass == 1 && s.settings.s_fault) {
        s.s_r1[span / 2].core.ram ^= 1u;
        std::fprintf(stderr, "brantovex: selfcheck win#%u fault injected idx=%u\n", s.s_window_no,
                     span / 2);
    }
    // Passes 1 and 2 rewind once more; the third closes the window.
    if (s.s_pass < 3) return arm_reload(s);
    end_window(s);
}

void record_frame(Selfcheck& s) {
    if (savestate_pending()) return selfcheck_abort("user savestate during record");
    const uint32_t span = s.settings.s_span;
    // Frames since the snapshot, counted from 1. With a snapshot at boundary 1000 and a span of
    // 32, boundary 1001 fills s_rec[0] and 1032 fills s_rec[31] and arms the first reload.
    const uint32_t h = s.s_boundary - s.s_snap_boundary;
    if (h >= 1 && h <= span) {
        SelfcheckFrameRecord& rec = s.s_rec[h - 1];
        selfcheck_take_record(s.s_cpu, &rec);
        std::memcpy(rec.pads, s.s_staged, sizeof rec.pads);
        // Emptied after each frame, so a pad that is not handed over in the next one is recorded
        // as absent and not repeated.
        clear_staged(s);
    }
    if (h >= span) {
        s.s_pass = 0;
        s.s_prime_left = s.settings.s_prime;
        s.s_warming = s.settings.s_prime != 0;
        arm_reload(s);
    }
}

}  // namespace

// Counts neither as pass nor as fail. The check stays on, and another window may start after the
// usual interval.
void selfcheck_abort(const char* why) {
    Selfcheck& s = st();
    std::fprintf(stderr, "brantovex: selfcheck win#%u aborted (%s)\n", s.s_window_no, why);
    release_window(s);
}

// Safe to repeat: the pointer is nulled, and freeing null does nothing.
void selfcheck_free_snapshot() {
    Selfcheck& s = st();
    std::free(s.s_blob);
    s.s_blob = nullptr;
    s.s_blob_len = 0;
}

void selfcheck_reset_for_tests() {
    selfcheck_free_snapshot();
    overlay_loader_set_load_freeze(0);
    Selfcheck& s = st();
    // Rebuilt in the same storage, so the pointer held by selfcheck_state stays good. The snapshot
    // is freed first, while its pointer is still known.
    s.~Selfcheck();
    new (&s) Selfcheck();
}

}  // namespace bx_selfcheck

using namespace bx_selfcheck;

extern "C" {

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    // Settings are read into a local, so both early returns leave the shared state untouched.
    SelfcheckSettings settings = selfcheck_read_settings();
    if (!settings.enabled) return;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr,
                     "brantovex: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler "
                     "(rewind longjmp)\n");
        return;
    }
    const int idle_skip_was_on = psx_idle_skip_is_enabled();  // asked before the phase says "on"
    Selfcheck& s = st();
    s.s_cpu = cpu;
    s.s_bios_checksum = bios_checksum;
    s.s_entry_pc = entry_pc;
    s.settings = settings;
    s.masher = selfcheck_masher_reset(settings.s_mash_seed);
    s.s_phase = kIdle;
    g_psx_selfcheck_on = 1;
    psx_exit_attention_note_selfcheck();
    // No window starts before boundary 900; later ones are spaced by s_interval.
    s.s_next_window = 900;
    if (idle_skip_was_on)
        std::fprintf(stderr, "brantovex: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    psx_idle_skip_set_enabled(0);
    std::fprintf(stderr,
                 "brantovex: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d "
                 "rate=%u seed=%u\n",
                 settings.s_interval, settings.s_span, settings.s_fault, settings.s_prime,
                 settings.s_mash, settings.s_mash_rate, settings.s_mash_seed);
}

int psx_selfcheck_enabled(void) { return st().s_phase != kOff; }
// These queries compare phases by rank, so the order of the enum matters. Input is locked from
// recording on, while recorded input replaces it only from the pending reload on.
int psx_selfcheck_resim_active(void) { return st().s_phase >= kRecording; }
int psx_selfcheck_input_locked(void) { return st().s_phase >= kRecording; }
int psx_selfcheck_replay_input(void) { return st().s_phase >= kReloadPending; }
int psx_selfcheck_defer_present(void) { return st().s_phase >= kArming; }

void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2,
                            uint8_t axis3, int analog) {
    Selfcheck& s = st();
    if (slot < 0 || slot >= kPadSlots) return;
    // Staging begins while arming, because the snapshot falls between two frame steps and the
    // first recorded frame needs its pads. A second hand-off for a slot in one frame replaces the
    // first.
    if (s.s_phase != kArming && s.s_phase != kRecording) return;
    s.s_staged[slot] = PadEntry{buttons, {axis0, axis1, axis2, axis3}, uint8_t(analog ? 1 : 0), 1};
}

int psx_selfcheck_mash_override(uint16_t* pad) {
    Selfcheck& s = st();
    // The masher stops after recording, since replays must use the recorded pads and not fresh
    // random words.
    if (!s.settings.s_mash || s.s_phase < kIdle || s.s_phase > kRecording || !pad) return 0;
    *pad = selfcheck_masher_word(&s.masher, s.s_boundary, s.settings.s_mash_rate);
    return 1;
}

// The state machine's step, once per frame. It goes idle, arming, recording, then alternates
// reload pending and replaying until release. The moves from arming to recording and from reload
// pending to replaying are not made here; this step only enforces their deadlines.
void psx_selfcheck_finish_frame(int hold_off) {
    Selfcheck& s = st();
    if (s.s_phase == kOff) return;
    // Netplay switches the check off altogether, so the snapshot and the overlay load freeze are
    // released here and not through release_window, which would return to idle.
    if (psx_netplay_active()) {
        std::fprintf(stderr, "brantovex: selfcheck off (netplay active)\n");
        selfcheck_free_snapshot();
        overlay_loader_set_load_freeze(0);
        s.s_phase = kOff;
        g_psx_selfcheck_on = 0;
        psx_exit_attention_note_selfcheck();
        return;
    }
    if (s.s_phase == kReplaying) psx_scheduler_top_level_resume_clear();
    // Deadlines, window starts and recording indexes are all measured in this count, which also
    // runs on during replays and is not rewound here.
    ++s.s_boundary;
    switch (s.s_phase) {
        case kIdle:
            // A due window waits, without being dropped, until the hold-off ends, the game has
            // started, the display is not 24-bit and no user savestate is pending.
            if (s.s_boundary >= s.s_next_window && hold_off == 0 && fntrace_is_game_started() &&
                !gpu_display_is_depth24() && !savestate_pending()) {
                ++s.s_window_no;
                clear_staged(s);
                // Overlay loading is frozen from arming until the window is released, so each end
                // of a window must lift it.
                overlay_loader_set_load_freeze(1);
                s.s_phase = kArming;
                s.s_arm_deadline = s.s_boundary + 10;
            }
            break;
        case kArming:
            // Pads from frames before the snapshot are discarded, so they cannot end up in the
            // first record.
            clear_staged(s);
            if (s.s_boundary > s.s_arm_deadline) selfcheck_abort("no BB-edge save opportunity");
            break;
        case kRecording:
            record_frame(s);
            break;
        case kReloadPending:
            if (s.s_boundary > s.s_arm_deadline) selfcheck_abort("no BB-edge load opportunity");
            break;
        case kReplaying:
            replay_frame(s);
            break;
    }
}

}  // extern "C"
