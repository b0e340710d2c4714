/* Rewind's state record, shared by its settings-and-browser half and its
 * machine half. Internal to state/. */
#ifndef BRANTOVEX_STATE_REWIND_INTERNAL_H
#define BRANTOVEX_STATE_REWIND_INTERNAL_H

#include <stdint.h>

#include "state/snap_ring.h"

namespace bx_rewind {

constexpr uint32_t kThumbW = 128, kThumbH = 96;
constexpr uint32_t kPanelW = 640, kPanelH = 176;
constexpr uint32_t kFirstRepeatMs = 280, kRepeatMs = 70, kSlideMs = 180;

struct Thumb {
    uint32_t tick;
    uint32_t pixels[kThumbW * kThumbH];
};

struct Rewind {
    // Settings, resolved once (s_enabled -1 = not yet).
    int s_enabled = -1;
    uint32_t s_interval = 15;
    uint32_t s_fmv_interval = 4;
    uint32_t s_depth = 50;
    int s_enabled_pref = -1, s_interval_pref = -1, s_depth_pref = -1;
    // Runtime.
    int s_configured = 0;
    uint32_t s_bios = 0, s_entry = 0;
    RbeSnapRing* s_ring = nullptr;
    uint32_t s_frame = 0;
    int64_t s_last_capture_frame = -1;
    int s_capture_due = 0;
    uint32_t s_count = 0;
    uint32_t* s_ticks = nullptr;  // oldest first
    Thumb* s_thumbs = nullptr;
    uint32_t s_sel = 0;
    // Browser.
    int s_open = 0;
    int s_anim_dir = 0;
    uint32_t s_anim_t0 = 0;
    float s_slide = 0.0f;
    int s_load_pending = 0;
    uint32_t s_load_tick = 0;
    int s_left_was = 0, s_right_was = 0, s_acc_was = 0, s_can_was = 0;
    int s_rep_dir = 0;
    uint32_t s_rep_next = 0;
    int s_panel_dirty = 1;
    uint32_t* s_panel = nullptr;
};

Rewind& rewind_state();

// Settings: snapping rules and the once-only resolution over the environment.
uint32_t rewind_snap_interval(int frames);
uint32_t rewind_snap_depth(int count);
int rewind_wanted();

// Browser list.
void rewind_list_put(uint32_t tick, const uint32_t* pixels);
void rewind_list_keep_upto(uint32_t tick);

// Browser.
enum class Toggle { kOff, kNetplay, kClosed, kOpened };
Toggle rewind_browser_toggle(int netplay);
void rewind_browser_close();

// Tests: forget everything, settings included, so the environment is read again.
void rewind_reset_for_tests();

}  // namespace bx_rewind

#endif
