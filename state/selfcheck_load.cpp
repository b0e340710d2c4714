// The self-check's machine half: the record of the present state, the
// window's snapshot at the safe point, and the reload that starts each
// replay (it resumes the guest through the scheduler and does not return).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "state/savestate_notices.h"
#include "netplay/netplay_inactive.h"
#include "overlays/overlays.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "state/resume_pc.h"
#include "state/savestate.h"
#include "state/selfcheck.h"
#include "state/selfcheck_internal.h"

namespace bx_selfcheck {

namespace {

Selfcheck& st() { return selfcheck_state(); }

// A snapshot pc must be safe to resume at and lie in the BIOS ROM or in RAM
// past the kernel's first page.
bool snapshot_pc_ok(uint32_t pc) {
    // This test comes first and can refuse a pc on its own; the ranges below only narrow what it
    // accepts.
    if (!state_restored_pc_usable(pc)) return false;
    if (pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu) return true;
    // Masking with 0x1FFFFFFF drops the segment bits, so cached and uncached mirrors of RAM are
    // judged alike: 0x80010000 and 0xA0010000 both become 0x10000, while 0x80000080 becomes 0x80
    // and is refused.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return phys >= 0x1000u && phys < g_psx_ram_size;
}

// Run from the poll while the phase is kArming. It picks a resume pc, saves the machine into
// s_blob and moves on to kRecording. Without a usable pc nothing changes, so the phase stays
// kArming and the next poll tries again.
void take_snapshot(Selfcheck& s, CPUState* cpu, uint32_t hint) {
    // In order of preference: the caller's hint wins if it passes, and the return address and the
    // current pc are the last resorts.
    const uint32_t candidates[] = {hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(),
                                   cpu->gpr[31], cpu->pc};
    // Zero can stand for "none found" because snapshot_pc_ok refuses it: its physical address lies
    // in the kernel's first page.
    uint32_t pc = 0;
    for (uint32_t c : candidates)
        if (snapshot_pc_ok(c)) {
            pc = c;
            break;
        }
    if (!pc) return;  // try again at the next safe point
    // The chosen pc goes into a copy, so the snapshot resumes there while the running CPU keeps
    // its own pc.
    CPUState copy = *cpu;
    copy.pc = pc;
    // The previous window's blob has to go before the save overwrites the pointer and length that
    // lead to it.
    selfcheck_free_snapshot();
    if (!boot_state_save_buffer_raw(&copy, s.s_bios_checksum, s.s_entry_pc, &s.s_blob,
                                    &s.s_blob_len)) {
        // Clearing both after a failed save means a later reload finds no blob and aborts instead
        // of reading a stale pointer.
        s.s_blob = nullptr;
        s.s_blob_len = 0;
        return selfcheck_abort("snap save failed");
    }
    // The boundary, the cycles since vblank and the host frame are noted beside the blob;
    // selfcheck_do_load puts the last two back by hand after each reload.
    s.s_snap_boundary = s.s_boundary;
    s.s_snap_csv = interrupts_get_cycles_since_vblank();
    s.s_snap_host_frame = s_frame_count;
    s.s_phase = kRecording;
    std::fprintf(stderr,
                 "brantovex: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u "
                 "csv=%u host_f=%llu%s\n",
                 s.s_window_no, s.s_snap_boundary, pc, s.s_blob_len, s.settings.s_span,
                 s.s_snap_csv, static_cast<unsigned long long>(s.s_snap_host_frame),
                 pc != hint ? " (picked)" : "");
}

// Logs the surroundings of a reload before it happens. s_pass is raised only after the load, hence
// the + 1 for a counted pass; a warming load is shown as pass 0.
void print_pre_load(const Selfcheck& s, const char* via) {
    PsxKernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    std::fprintf(
        stderr,
        "brantovex: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x "
        "irq_resume=%08x irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u "
        "stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u "
        "kb_clean=%llu kb_mism=%llu\n",
        s.s_window_no, s.s_warming ? 0 : int(s.s_pass + 1), via, psx_compiled_irq_resume_pc(),
        psx_irq_resume_context_snapshot_pc(), psx_last_irq_check_pc(),
        static_cast<unsigned long long>(psx_last_irq_check_cycle()),
        static_cast<unsigned long long>(psx_interrupt_total_checks()),
        unsigned(psx_interrupt_fast_maintenance()), 0u,
        static_cast<unsigned long long>(g_guest_store_count),
        static_cast<unsigned long long>(psx_irq_resume_context_snapshot_site()), 0, 0,
        int(g_idle_skip_enabled), overlay_loader_registered_count(),
        unsigned(dirty_ram_text_diverged_pages()), static_cast<unsigned long long>(kb.verified),
        static_cast<unsigned long long>(kb.mismatched));
}

// The digests right after a counted reload: kept by pass 1, compared by
// the passes after it.
void check_post_load(Selfcheck& s) {
    // The caller has already raised s_pass, so the first counted reload arrives here as 1. A
    // difference is only logged; the replay goes ahead either way.
    const CPUState* cpu = s.s_cpu;
    PostLoad now{};
    selfcheck_take_record(cpu, &now.rec);
    std::memcpy(now.gpr, cpu->gpr, sizeof now.gpr);
    now.pc = cpu->pc;
    now.cycles = psx_get_cycle_count();
    now.host_frame = s_frame_count;
    now.valid = 1;
    const int ovl = overlay_loader_registered_count();
    const int freeze = overlay_loader_load_frozen();
    // Pass 1 has nothing to compare with: its values become the reference for every later pass of
    // the window.
    if (s.s_pass == 1) {
        s.s_post_load_r1 = now;
        std::fprintf(stderr,
                     "brantovex: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load "
                     "core=%08x ram=%08x cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d "
                     "freeze=%d\n",
                     s.s_window_no, cpu->pc, s.settings.s_span, now.rec.core.total,
                     now.rec.core.ram, now.rec.core.cpu, now.rec.core.clk,
                     static_cast<unsigned long long>(now.cycles),
                     static_cast<unsigned long long>(now.host_frame), ovl, freeze);
        return;
    }
    const PostLoad& was = s.s_post_load_r1;
    char parts[128];
    // The record's pads are empty on both sides here, and selfcheck_diff_parts does not look at
    // them, so only machine digests decide MATCH or MISMATCH.
    const int n = selfcheck_diff_parts(was.rec, now.rec, parts, sizeof parts);
    std::fprintf(stderr,
                 "brantovex: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s "
                 "parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x "
                 "cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 s.s_window_no, int(s.s_pass), cpu->pc, s.settings.s_span, n ? "MISMATCH" : "MATCH",
                 n ? parts : "-", was.rec.core.total, now.rec.core.total, was.rec.core.ram,
                 now.rec.core.ram, was.rec.core.cpu, now.rec.core.cpu, was.rec.core.clk,
                 now.rec.core.clk, static_cast<unsigned long long>(was.cycles),
                 static_cast<unsigned long long>(now.cycles),
                 static_cast<unsigned long long>(was.host_frame),
                 static_cast<unsigned long long>(now.host_frame), ovl, freeze);
    // Registers are also compared directly, not just through the cpu digest. When some other part
    // differs but the registers agree, the list still prints, as n=0 (none), which tells the
    // reader to look beyond them.
    const bool gpr_differ = std::memcmp(was.gpr, now.gpr, sizeof now.gpr) != 0;
    if (n || gpr_differ) {
        char tag[64];
        std::snprintf(tag, sizeof tag, n ? "win#%u post_load" : "win#%u post_load_gpr",
                      s.s_window_no);
        selfcheck_print_gpr_diff(tag, was.gpr, cpu);
    }
    if (was.pc != now.pc)
        std::fprintf(stderr, "brantovex: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n",
                     s.s_window_no, was.pc, now.pc);
}

}  // namespace

// The memset leaves the pads empty for the caller to fill. The cpu is not modified, but the digest
// calls settle the devices to the clock, so taking a record is not a pure read of the machine.
void selfcheck_take_record(const CPUState* cpu, SelfcheckFrameRecord* out) {
    std::memset(out, 0, sizeof *out);
    netplay_core_digest_parts(cpu, &out->core);
    out->av = netplay_av_digest();
    out->aux = netplay_aux_digest();
    out->cd = netplay_cdrom_digest();
    out->spad = netplay_spad_digest();
    out->dma = netplay_dma_digest();
    netplay_sio_digest_parts(&out->sio);
}

int selfcheck_diff_parts(const SelfcheckFrameRecord& a, const SelfcheckFrameRecord& b, char* out,
                         size_t size) {
    // Record order; the core total and the SIO's last part are not compared.
    const struct {
        // These short names are what appears in the logs; a, or the stored side, is x and b is y.
        const char* name;
        uint32_t x, y;
    } parts[] = {{"cpu", a.core.cpu, b.core.cpu},
                 {"clk", a.core.clk, b.core.clk},
                 {"tim", a.core.tim, b.core.tim},
                 {"ram", a.core.ram, b.core.ram},
                 {"dirty", a.core.dirty, b.core.dirty},
                 {"av", a.av, b.av},
                 {"aux", a.aux, b.aux},
                 {"cd", a.cd, b.cd},
                 {"spad", a.spad, b.spad},
                 {"dma", a.dma, b.dma},
                 {"sioR", a.sio.registers, b.sio.registers},
                 {"sioP", a.sio.pads, b.sio.pads},
                 {"sioM", a.sio.memory_cards, b.sio.memory_cards},
                 {"sioT", a.sio.timing, b.sio.timing}};
    int n = 0;
    size_t used = 0;
    // With size 0 nothing is written to out, here or by snprintf, and the caller still gets the
    // count.
    if (size) out[0] = '\0';
    for (const auto& p : parts) {
        if (p.x == p.y) continue;
        const int w = std::snprintf(out + used, size - used, "%s%s", n ? "," : "", p.name);
        // A name that does not fit leaves used where it was, so the next one overwrites the cut
        // text, yet it is still counted. All 14 names with their commas take 60 characters, so the
        // 128-byte buffer used in check_post_load holds them all.
        if (w > 0 && used + size_t(w) < size) used += size_t(w);
        ++n;
    }
    if (!n && size) std::snprintf(out, size, "-");
    return n;
}

// stored must hold 32 registers. Each pair prints the stored value first and the present one
// second.
void selfcheck_print_gpr_diff(const char* tag, const uint32_t* stored, const CPUState* cpu) {
    char list[512];
    size_t used = 0;
    int n = 0;
    list[0] = '\0';
    for (int r = 0; r < 32; ++r) {
        if (stored[r] == cpu->gpr[r]) continue;
        // Only the first 12 differences are spelled out, while n goes on counting and adds the "
        // ..." at the end. An item takes at most 22 characters, so 12 need 264 and the 512-byte
        // list cannot be cut short.
        if (n < 12) {
            const int w = std::snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x",
                                        n ? " " : "", r, stored[r], cpu->gpr[r]);
            if (w > 0) used += size_t(w);
        }
        ++n;
    }
    std::fprintf(stderr, "brantovex: selfcheck %s gpr_diff n=%d %s%s\n", tag, n,
                 n ? list : "(none)", n > 12 ? " ..." : "");
}

// Starts one replay of the window, either a warming one or a counted pass. The blob is kept after
// loading, so the same snapshot can begin every pass.
void selfcheck_do_load(const char* via) {
    Selfcheck& s = st();
    CPUState* cpu = s.s_cpu;
    if (!cpu) return selfcheck_abort("load with null cpu");
    if (!s.s_blob) return selfcheck_abort("no snap blob");
    // The request is consumed before the load, because control does not come back here once the
    // guest resumes.
    s.s_load_after_present = 0;
    // This has to precede the load, which replaces the state being reported.
    print_pre_load(s, via);
    if (boot_state_load_buffer(s.s_blob, s.s_blob_len, s.s_bios_checksum, s.s_entry_pc, cpu) != 1)
        return selfcheck_abort("snap load failed");

    // The resyncs follow the load because they work from the restored state, and precede
    // check_post_load so that its digests describe the machine the replay really starts from.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_resync_deadlines_after_restore();
    // Set after the interrupt resync so that the snapshot's own count is the one that stands; it
    // is also part of the clk digest.
    interrupts_set_cycles_since_vblank(s.s_snap_csv);
    // Winding the host frame counter back makes each replay run under the same frame numbers as
    // the recording.
    s_frame_count = s.s_snap_host_frame;
    overlay_loader_clear_lazy_miss();
    if (!spu_mix_position_restored()) spu_cd_audio_reset();  // a snapshot keeps the CD audio
    g_savestate_notices.snapshot_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s.s_replay_idx = 0;

    // A warming replay runs the window without being counted: s_pass, the mismatch totals and the
    // post-load reference stay untouched.
    if (s.s_warming) {
        s.s_phase = kReplaying;
        std::fprintf(stderr,
                     "brantovex: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u "
                     "via=%s\n",
                     s.s_window_no, cpu->pc, s.settings.s_span, via);
    } else {
        // Only the first counted pass of a window clears the results; later passes add to them and
        // compare with the reference kept by pass 1.
        if (s.s_pass == 0) {
            s.s_drift = s.s_cold_mismatches = s.s_mismatches = 0;
            s.s_drift_first_idx = s.s_cold_first_idx = s.s_first_bad_idx = 0;
            s.s_drift_parts[0] = '\0';
            s.s_post_load_r1 = PostLoad{};
        }
        ++s.s_pass;
        s.s_phase = kReplaying;
        check_post_load(s);
    }
    // Everything the replay depends on, the phase above all, must be set before this call, since
    // it does not return.
    psx_scheduler_resume_at(cpu->pc);
}

}  // namespace bx_selfcheck

using namespace bx_selfcheck;

extern "C" {

// Called at a safe point. It serves the two phases that need one: taking the snapshot while
// arming, and starting a reload that need not wait for a present.
void psx_selfcheck_poll(CPUState* cpu, uint32_t hint) {
    Selfcheck& s = st();
    if (!cpu || psx_netplay_active()) return;
    if (s.s_phase == kArming) return take_snapshot(s, cpu, hint);
    // A reload marked s_load_after_present is left to psx_selfcheck_flush_load, so exactly one of
    // the two entry points serves a pending reload.
    if (s.s_phase == kReloadPending && !s.s_load_after_present) selfcheck_do_load("poll");
}

void psx_selfcheck_flush_load(void) {
    Selfcheck& s = st();
    if (s.s_phase == kReloadPending && s.s_load_after_present) selfcheck_do_load("present");
}

}  // extern "C"
