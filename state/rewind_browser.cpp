// Rewind's settings, its thumbnail list and the browser strip's keys and
// slide; nothing here touches the machine.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/widescreen/render_pass_services.h"
#include "state/rewind.h"
#include "state/rewind_internal.h"

namespace bx_rewind {

namespace {

// Keeps the one Rewind record and changes it from three sides: settings, the thumbnail list and
// the browser. The first rewind_wanted call settles the settings, environment before preferences,
// and later calls reuse them. The list is two parallel arrays, s_ticks and s_thumbs, that must
// move together. Keys step s_sel through it, and accepting only posts s_load_tick with
// s_load_pending for the load to pick up. Opening and closing just set a direction;
// psx_rewind_present_tick then moves s_slide over time.
Rewind s_rewind;

// The variable's value when set and not empty.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// A decimal number; negative ones read as huge so they clamp to the top.
uint64_t env_number(const char* text) {
    // Text that starts with no number gives 0, which the callers raise to their own minimum.
    long long v = std::strtoll(text, nullptr, 10);
    return v < 0 ? UINT64_MAX : uint64_t(v);
}

// Nearest step, for an ascending table. With the interval steps, 10 is 2 away from both 8 and 12
// and becomes 8. Subtracting the smaller from the larger keeps the unsigned distance from
// wrapping.
uint32_t snap_to(uint32_t value, const uint32_t* steps, int n) {
    uint32_t best = steps[0];
    for (int i = 1; i < n; ++i) {
        uint32_t d_best = value > best ? value - best : best - value;
        uint32_t d = value > steps[i] ? value - steps[i] : steps[i] - value;
        if (d < d_best) best = steps[i];  // ties keep the smaller step
    }
    return best;
}

void step_selection(int delta) {
    Rewind& r = s_rewind;
    if (r.s_count == 0) return;
    // Widened to 64 bits so that stepping left from 0 gives -1 to clamp instead of wrapping.
    int64_t sel = int64_t(r.s_sel) + delta;
    if (sel < 0) sel = 0;
    if (sel >= int64_t(r.s_count)) sel = r.s_count - 1;
    r.s_sel = uint32_t(sel);
    r.s_panel_dirty = 1;
}

// The signed difference survives the wrap of the millisecond counter: now 5 and when 0xFFFFFFF0
// give 21, so the time has come. It holds while the two lie less than 2^31 ms apart.
bool reached(uint32_t now, uint32_t when) { return int32_t(now - when) >= 0; }

}  // namespace

Rewind& rewind_state() { return s_rewind; }

uint32_t rewind_snap_interval(int frames) {
    static const uint32_t steps[] = {1, 4, 8, 12, 15};
    uint32_t v = frames <= 0 ? 1u : uint32_t(frames);
    return snap_to(v, steps, 5);
}

uint32_t rewind_snap_depth(int count) {
    static const uint32_t steps[] = {50, 100, 150, 200};
    uint32_t v = count <= 50 ? 50u : uint32_t(count);
    return snap_to(v, steps, 4);
}

// s_enabled doubles as the "resolved" mark: once it is 0 or 1, the environment is not read again
// here.
int rewind_wanted() {
    Rewind& r = s_rewind;
    if (r.s_enabled >= 0) return r.s_enabled;
    // Only the first character counts: a leading 0 turns rewind off, other text turns it on.
    if (const char* v = env_value("PSX_REWIND"))
        r.s_enabled = v[0] != '0';
    else
        r.s_enabled = r.s_enabled_pref > 0;

    if (const char* v = env_value("PSX_REWIND_INTERVAL")) {
        uint64_t n = env_number(v);
        // Clamped while still 64 bits wide, so the cast to int cannot overflow; 60 then snaps to
        // 15.
        n = n == 0 ? 1 : n > 60 ? 60 : n;
        r.s_interval = rewind_snap_interval(int(n));
    } else {
        r.s_interval = r.s_interval_pref >= 0 ? rewind_snap_interval(r.s_interval_pref) : 15;
    }

    if (const char* v = env_value("PSX_REWIND_FMV_INTERVAL")) {
        uint64_t n = env_number(v);
        // Used as given within 1..16, without snapping, and there is no stored preference behind
        // it.
        r.s_fmv_interval = uint32_t(n == 0 ? 1 : n > 16 ? 16 : n);
    } else {
        r.s_fmv_interval = 4;
    }

    if (const char* v = env_value("PSX_REWIND_DEPTH")) {
        uint64_t n = env_number(v);
        n = n < 4 ? 4 : n > 200 ? 200 : n;
        r.s_depth = rewind_snap_depth(int(n));
    } else {
        r.s_depth = r.s_depth_pref >= 0 ? rewind_snap_depth(r.s_depth_pref) : 50;
    }
    return r.s_enabled;
}

// A tick already listed gets its new picture in place and the selection stays. A new tick goes to
// the end and becomes the selection, after the oldest entry has made room in a full list.
void rewind_list_put(uint32_t tick, const uint32_t* pixels) {
    Rewind& r = s_rewind;
    if (!r.s_thumbs || !r.s_ticks || r.s_depth == 0) return;
    for (uint32_t i = 0; i < r.s_count; ++i) {
        if (r.s_ticks[i] != tick) continue;
        std::memcpy(r.s_thumbs[i].pixels, pixels, sizeof r.s_thumbs[i].pixels);
        r.s_panel_dirty = 1;
        return;
    }
    if (r.s_count >= r.s_depth) {
        std::memmove(r.s_thumbs, r.s_thumbs + 1, sizeof(Thumb) * (r.s_count - 1));
        std::memmove(r.s_ticks, r.s_ticks + 1, sizeof(uint32_t) * (r.s_count - 1));
        --r.s_count;
    }
    Thumb& t = r.s_thumbs[r.s_count];
    t.tick = tick;
    std::memcpy(t.pixels, pixels, sizeof t.pixels);
    r.s_ticks[r.s_count] = tick;
    r.s_sel = r.s_count++;
    r.s_panel_dirty = 1;
}

// Compacts in place and keeps the order. kept never passes i, so no entry is overwritten before it
// is read. Ticks 10, 20, 30 cut at 20 leave two entries, and a selection of 2 becomes 1.
void rewind_list_keep_upto(uint32_t tick) {
    Rewind& r = s_rewind;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < r.s_count; ++i) {
        if (r.s_ticks[i] > tick) continue;
        if (kept != i) {
            r.s_ticks[kept] = r.s_ticks[i];
            std::memcpy(&r.s_thumbs[kept], &r.s_thumbs[i], sizeof(Thumb));
        }
        ++kept;
    }
    r.s_count = kept;
    if (kept && r.s_sel >= kept) r.s_sel = kept - 1;
    if (!kept) r.s_sel = 0;
    r.s_panel_dirty = 1;
}

void rewind_browser_close() {
    Rewind& r = s_rewind;
    if (!r.s_open) return;
    r.s_open = 0;
    r.s_anim_dir = -1;
    // Zero means "not started": the next present tick puts its own time here, so the slide begins
    // with a drawn frame.
    r.s_anim_t0 = 0;
    r.s_rep_dir = 0;
}

Toggle rewind_browser_toggle(int netplay) {
    Rewind& r = s_rewind;
    if (!rewind_wanted() || !r.s_configured || !r.s_ring) return Toggle::kOff;
    if (netplay) return Toggle::kNetplay;
    if (r.s_open) {
        rewind_browser_close();
        return Toggle::kClosed;
    }
    r.s_open = 1;
    r.s_anim_dir = 1;
    r.s_anim_t0 = 0;
    // Buttons already held when the strip opens do not act.
    r.s_left_was = r.s_right_was = r.s_acc_was = r.s_can_was = 1;
    r.s_rep_dir = 0;
    // Opens on the newest snapshot.
    r.s_sel = r.s_count ? r.s_count - 1 : 0;
    r.s_panel_dirty = 1;
    return Toggle::kOpened;
}

void rewind_reset_for_tests() {
    // Everything the record points to goes first, because the reset below nulls the pointers and
    // sets s_enabled back to -1.
    rbe_snap_ring_destroy(s_rewind.s_ring);
    std::free(s_rewind.s_ticks);
    std::free(s_rewind.s_thumbs);
    std::free(s_rewind.s_panel);
    s_rewind = Rewind{};
}

}  // namespace bx_rewind

using namespace bx_rewind;

extern "C" {

void psx_rewind_set_enabled(int on) {
    Rewind& r = rewind_state();
    r.s_enabled_pref = on ? 1 : 0;
    // Before the settings are resolved only the preference changes. Afterwards it applies at once,
    // unless PSX_REWIND is set.
    if (r.s_enabled >= 0 && !env_value("PSX_REWIND")) r.s_enabled = r.s_enabled_pref;
}

void psx_rewind_set_interval(int frames) {
    Rewind& r = rewind_state();
    r.s_interval_pref = int(rewind_snap_interval(frames));
    if (r.s_enabled >= 0) r.s_interval = uint32_t(r.s_interval_pref);
}

void psx_rewind_set_depth(int count) {
    Rewind& r = rewind_state();
    r.s_depth_pref = int(rewind_snap_depth(count));
    if (r.s_enabled >= 0) r.s_depth = uint32_t(r.s_depth_pref);
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    Rewind& r = rewind_state();
    if (!r.s_open) return;
    // Edges are taken and the held states stored before any early return, so one press acts once.
    // Cancel goes before accept, and accept before the arrows.
    const int cancel_edge = cancel && !r.s_can_was;
    const int accept_edge = accept && !r.s_acc_was;
    const int left_edge = left && !r.s_left_was;
    const int right_edge = right && !r.s_right_was;
    r.s_left_was = left != 0;
    r.s_right_was = right != 0;
    r.s_acc_was = accept != 0;
    r.s_can_was = cancel != 0;

    if (cancel_edge) {
        rewind_browser_close();
        return;
    }
    if (accept_edge && r.s_count) {
        psx_rewind_accept();
        return;
    }
    if (left_edge || right_edge) {
        r.s_rep_dir = left_edge ? -1 : 1;
        // A press at 1000 ms steps at once, then again from 1280, 1350 and 1420 while held.
        r.s_rep_next = now_ms + kFirstRepeatMs;
        step_selection(r.s_rep_dir);
        return;
    }
    const int held = left ? -1 : right ? 1 : 0;
    if (held == 0) {
        r.s_rep_dir = 0;
    } else if (held == r.s_rep_dir && reached(now_ms, r.s_rep_next)) {
        step_selection(held);
        // Counts on from the deadline rather than from now, so a late tick does not stretch the
        // pace.
        r.s_rep_next += kRepeatMs;
    }
}

void psx_rewind_move(int delta) {
    if (rewind_state().s_open) step_selection(delta);
}

void psx_rewind_accept(void) {
    Rewind& r = rewind_state();
    if (!r.s_open || !r.s_count) return;
    // Stores the tick, not the index, so a later change to the list cannot point the load at
    // another snapshot.
    r.s_load_tick = r.s_ticks[r.s_sel < r.s_count ? r.s_sel : r.s_count - 1];
    r.s_load_pending = 1;
    rewind_browser_close();
}

void psx_rewind_cancel(void) { rewind_browser_close(); }

void psx_rewind_present_tick(uint32_t now_ms) {
    Rewind& r = rewind_state();
    if (r.s_anim_dir == 0) return;
    // A clock reading of 0 is stored as 1, as 0 means "not started".
    if (r.s_anim_t0 == 0) r.s_anim_t0 = now_ms ? now_ms : 1;
    const int32_t since = int32_t(now_ms - r.s_anim_t0);
    const float t = since <= 0 ? 0.0f : since >= int32_t(kSlideMs) ? 1.0f : float(since) / kSlideMs;
    // Fast at first, slow at the end: after 90 of 180 ms, t is 0.5 and eased 0.75, so a closing
    // strip stands at 0.25.
    const float eased = 1.0f - (1.0f - t) * (1.0f - t);
    if (r.s_anim_dir > 0) {
        r.s_slide = eased;
        if (eased >= 0.999f) {
            r.s_slide = 1.0f;
            r.s_anim_dir = 0;
        }
    } else {
        r.s_slide = 1.0f - eased;
        if (r.s_slide <= 0.001f) {
            r.s_slide = 0.0f;
            r.s_anim_dir = 0;
        }
    }
}

float psx_rewind_slide(void) { return rewind_state().s_slide; }
int psx_rewind_is_open(void) { return rewind_state().s_open; }

int psx_rewind_needs_present(void) {
    const Rewind& r = rewind_state();
    // The direction is tested too, since the first frame of an opening still has a slide of 0.
    return r.s_slide > 0.01f || r.s_open || r.s_anim_dir != 0;
}

}  // extern "C"

namespace {
// Only this file opens the browser, so the render passes ask it from here.
[[maybe_unused]] const bool browser_attached = [] {
    // Runs while static objects are initialised; the bool exists to give the lambda a place to
    // run.
    RenderPassServices services{};
    services.rewind_is_open = psx_rewind_is_open;
    render_pass_attach_services(&services);
    return true;
}();
}  // namespace
