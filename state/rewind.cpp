// Rewind's machine half: configuration, frame cadence, capture at the safe
// point and loading a snapshot back (with a rollback copy so a failed load
// leaves the machine running where it was).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/netplay_inactive.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu.h"
#include "state/rewind.h"
#include "state/rewind_internal.h"
#include "state/resume_pc.h"
#include "state/rewind_machine.h"
#include "state/savestate.h"
#include "state/savestate_notices.h"

using namespace bx_rewind;

namespace {

// Counts frames, stores machine snapshots in a ring and brings one back on request.
// psx_rewind_configure builds the ring and its lists; psx_rewind_note_frame then numbers frames
// and marks a capture as due, and psx_rewind_poll does the actual work at the safe point, either a
// pending load or a due capture. All of them share the one rewind_state() record. Until
// configuration has succeeded, this test makes the frame and poll calls return at once.
bool live() {
    const Rewind& r = rewind_state();
    return rewind_wanted() && r.s_configured && r.s_ring;
}

void free_lists(Rewind& r) {
    rbe_snap_ring_destroy(r.s_ring);
    std::free(r.s_ticks);
    std::free(r.s_thumbs);
    std::free(r.s_panel);
    // Clearing the ring pointer also makes live() false, which stops frame counting and polling.
    r.s_ring = nullptr;
    r.s_ticks = nullptr;
    r.s_thumbs = nullptr;
    r.s_panel = nullptr;
}

void reset_browser(Rewind& r) {
    r.s_open = 0;
    r.s_anim_dir = 0;
    r.s_anim_t0 = 0;
    r.s_slide = 0.0f;
    r.s_load_pending = 0;
    r.s_rep_dir = 0;
    r.s_panel_dirty = 1;
}

// The first candidate the machine can resume at and that is safe to snapshot.
uint32_t resume_pc(const CPUState* cpu, uint32_t hint) {
    const uint32_t candidates[] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        hint,
        cpu->pc,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),  // (no network play here, so no sticky netplay pc)
        cpu->gpr[31],
    };
    for (uint32_t pc : candidates) {
        // Zero placeholders are skipped here too.
        if (!state_restored_pc_usable(pc)) continue;
        // The first usable candidate decides: if it is not safe to snapshot, the answer is 0 and
        // later ones are not tried.
        return psx_irq_resume_context_snapshot_safe_at(pc) ? pc : 0;
    }
    return 0;
}

// 128 x 96 nearest samples of the displayed picture; transparent while the
// display is off.
void sample_thumbnail(uint32_t* out) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.display_disabled) {
        std::memset(out, 0, sizeof(uint32_t) * kThumbW * kThumbH);
        return;
    }
    // A zero size falls back to 320 x 240. At that size thumbnail column 64 samples 64 * 320 / 128
    // = 160, and row 95 samples row 237.
    const uint32_t w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    for (uint32_t r = 0; r < kThumbH; ++r)
        for (uint32_t c = 0; c < kThumbW; ++c)
            out[r * kThumbW + c] =
                gpu_display_pixel_argb(&info, c * w / kThumbW, r * h / kThumbH) | 0xFF000000u;
}

void refuse_load(const char* why, uint32_t tick) {
    std::fprintf(stderr, "brantovex: rewind load of frame %u failed (%s); the game goes on\n", tick,
                 why);
    g_savestate_notices.message("Rewind load failed", 1800);
}

}  // namespace

namespace bx_rewind {

int rewind_capture(CPUState* cpu, uint32_t hint) {
    Rewind& r = rewind_state();
    if (!cpu || !r.s_ring) return 0;
    const uint32_t pc = resume_pc(cpu, hint);
    if (!pc) return 0;  // stays due
    // The resume pc goes into a copy, so taking a snapshot does not move the running CPU.
    CPUState copy = *cpu;
    copy.pc = pc;
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!boot_state_save_buffer_raw(&copy, r.s_bios, r.s_entry, &blob, &size)) return 0;
    // The ring takes any non-empty blob (a full ring evicts).
    if (!rbe_snap_ring_store(r.s_ring, r.s_frame, blob, size)) return 0;
    // Static keeps its 49152 bytes off the stack; each capture overwrites it. The thumbnail is
    // listed only after the ring has stored the snapshot, so a failed store adds no entry.
    static uint32_t thumb[kThumbW * kThumbH];
    sample_thumbnail(thumb);
    rewind_list_put(r.s_frame, thumb);
    r.s_panel_dirty = 1;
    // Cleared only at the end, so a capture that failed earlier is tried again at the next poll.
    r.s_capture_due = 0;
    r.s_last_capture_frame = r.s_frame;
    return 1;
}

LoadResult rewind_load(CPUState* cpu, uint32_t tick) {
    Rewind& r = rewind_state();
    // Cleared before anything can fail, so a bad snapshot is not retried at every poll.
    r.s_load_pending = 0;
    rewind_browser_close();
    if (!cpu) return LoadResult::kNothing;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "brantovex: rewind load needs HLE scheduler\n");
        return LoadResult::kNothing;
    }
    uint64_t size = 0;
    // The blob is only peeked at: the ring keeps it, and it is not freed here.
    const void* blob = rbe_snap_ring_peek(r.s_ring, tick, &size);
    if (!blob) return LoadResult::kNothing;

    uint8_t* rollback = nullptr;
    size_t rollback_size = 0;
    // Taken before the load touches the machine; without this copy there would be nothing to go
    // back to, so the load is refused.
    if (!boot_state_save_buffer_raw(cpu, r.s_bios, r.s_entry, &rollback, &rollback_size)) {
        refuse_load("no rollback copy", tick);
        return LoadResult::kFailed;
    }
    const bool applied = boot_state_load_buffer(blob, size_t(size), r.s_bios, r.s_entry, cpu) == 1;
    // A snapshot can apply and still leave a pc the dispatcher cannot enter. That counts as a
    // failure and is rolled back as well.
    if (!applied || !state_restored_pc_usable(cpu->pc)) {
        const bool back =
            boot_state_restore_buffer(rollback, rollback_size, r.s_bios, r.s_entry, cpu) == 1;
        std::free(rollback);
        refuse_load(!applied ? "snapshot refused" : "unusable resume pc", tick);
        if (!back) std::fprintf(stderr, "brantovex: rewind rollback failed too\n");
        return LoadResult::kFailed;
    }
    std::free(rollback);

    // The game continues from tick and will use the later frame numbers again, so later snapshots
    // and list entries go. Loading 300 out of 300, 360 and 420 keeps just 300, and the next frame
    // counted is 301.
    rbe_snap_ring_drop_after(r.s_ring, tick);
    rewind_list_keep_upto(tick);
    r.s_frame = tick;
    // The loaded frame counts as the last capture, so the next one is due a full cadence later.
    r.s_last_capture_frame = tick;
    r.s_capture_due = 0;
    r.s_panel_dirty = 1;
    // These follow the final restore because they bring timing back in line with the loaded state.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_resync_deadlines_after_restore();
    g_savestate_notices.state_loaded();
    g_savestate_notices.message("Rewind loaded", 1200);
    return LoadResult::kLoaded;
}

}  // namespace bx_rewind

extern "C" {

void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    Rewind& r = rewind_state();
    if (!rewind_wanted()) return;
    // Old lists go first, so configuring again starts with an empty ring.
    free_lists(r);
    r.s_bios = bios_checksum;
    r.s_entry = entry_pc;
    reset_browser(r);
    r.s_ring = rbe_snap_ring_create(r.s_depth);
    r.s_thumbs = static_cast<Thumb*>(std::calloc(r.s_depth, sizeof(Thumb)));
    r.s_ticks = static_cast<uint32_t*>(std::calloc(r.s_depth, sizeof(uint32_t)));
    r.s_panel = static_cast<uint32_t*>(std::calloc(kPanelW * kPanelH, sizeof(uint32_t)));
    // One missing allocation gives up all four; a partly built set is never left behind.
    if (!r.s_ring || !r.s_thumbs || !r.s_ticks || !r.s_panel) {
        free_lists(r);
        r.s_configured = 0;
        r.s_enabled = 0;
        std::fprintf(stderr, "brantovex: rewind alloc failed \xE2\x80\x94 disabled\n");
        return;
    }
    r.s_configured = 1;
    r.s_frame = 0;
    // Negative means no capture yet, which makes the first counted frame due.
    r.s_last_capture_frame = -1;
    r.s_capture_due = 0;
    r.s_count = 0;
    r.s_sel = 0;
    // The last figure is the time span covered at 60 frames a second: interval 60 and depth 20
    // give 20.0 s.
    std::fprintf(
        stderr,
        "brantovex: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \xE2\x80\x94 F8 / View / L3\n",
        r.s_interval, r.s_fmv_interval, r.s_depth, r.s_interval * r.s_depth / 60.0);
}

void psx_rewind_shutdown(void) {
    Rewind& r = rewind_state();
    free_lists(r);
    r.s_configured = 0;
    r.s_count = 0;
    r.s_capture_due = 0;
    reset_browser(r);
}

int psx_rewind_enabled(void) { return live() ? 1 : 0; }

void psx_rewind_note_frame(void) {
    Rewind& r = rewind_state();
    // Frames passed in the open browser or in network play are not numbered, so they do not count
    // towards the cadence.
    if (!live() || r.s_open || psx_netplay_active()) return;
    ++r.s_frame;
    uint32_t cadence = r.s_interval;
    const bool movie =
        gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active();
    // The movie interval can only shorten the cadence: 15 replaces 60, but 90 would not.
    if (movie && r.s_fmv_interval < cadence) cadence = r.s_fmv_interval;
    // At least, not exactly, the cadence: if it drops from 60 to 15 at frame 330 after a capture
    // at 300, the 30 frames passed make one due at once.
    if (r.s_last_capture_frame < 0 || int64_t(r.s_frame) - r.s_last_capture_frame >= cadence)
        r.s_capture_due = 1;
}

void psx_rewind_poll(CPUState* cpu, uint32_t hint) {
    Rewind& r = rewind_state();
    if (!live()) return;
    // A load comes before a capture and ends the poll either way. Only a completed load redirects
    // the scheduler; after a refused one the game carries on from where it was.
    if (r.s_load_pending) {
        if (rewind_load(cpu, r.s_load_tick) == LoadResult::kLoaded)
            psx_scheduler_resume_at(cpu->pc);
        return;
    }
    // The result can be ignored, since a failed capture stays due.
    if (r.s_capture_due && !r.s_open && !psx_netplay_active()) rewind_capture(cpu, hint);
}

// Returns 1 when the browser opened or closed, and 0 when the request was turned down.
int psx_rewind_toggle(void) {
    switch (rewind_browser_toggle(psx_netplay_active())) {
        case Toggle::kOff:
            g_savestate_notices.message("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
            return 0;
        case Toggle::kNetplay:
            g_savestate_notices.message("Rewind off during netplay", 1500);
            return 0;
        case Toggle::kClosed:
            return 1;
        case Toggle::kOpened:
            g_savestate_notices.message(rewind_state().s_count ? "Rewind" : "Rewind (no snaps yet)",
                                        1200);
            return 1;
    }
    return 0;
}

}  // extern "C"

namespace {
// The ring is configured in this file, so the safe point polls it from here.
[[maybe_unused]] const bool poll_attached = [] {
    // Value-initialised, so the other hooks are passed as null. This runs during static
    // initialisation, before any configuration; polls until then end at the live() test.
    SafePointHooks hooks{};
    hooks.rewind_poll = psx_rewind_poll;
    psx_safe_point_attach_hooks(&hooks);
    return true;
}();
}  // namespace
