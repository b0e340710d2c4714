// Window, presentation, aspect and view-mode options.
#include "launcher/launcher_video_options.h"

#include <cstdint>
#include <cstdio>

#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"

namespace {

// Indexed by display_aspect; the same index is the bit number in the host's aspect_mask.
const char* const kLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Indexed by the fullscreen setting, 0 to 2.
const char* const kNames[3] = {"Off", "Borderless", "Exclusive"};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Any non-zero value counts as on, so a stray 5 becomes 0 and the next flip gives 1.
int flip(int v) { return v ? 0 : 1; }

// One step through a list: a negative index goes to 1, another to the next
// entry after the index clamped into the list, both wrapping.
int next_in_list(int index, int count) {
    // A negative index is displayed as the first entry, so the step goes to the second. The
    // remainder keeps a one-entry list at 0. The count must be positive, which the callers check
    // first.
    if (index < 0) return 1 % count;
    // With three entries, an index of 7 is first clamped to 2 and then wraps to 0.
    return (clamp(index, 0, count - 1) + 1) % count;
}

// The entry at the index clamped into a list (a negative index gives the
// first); "" for a null entry.
const char* list_entry(const char* const* list, int count, int index) {
    const char* text = list[clamp(index, 0, count - 1)];
    return text ? text : "";
}

// When this holds, display_aspect indexes the host's own labels instead of kLabels, and
// aspect_mask is not consulted for cycling or labels.
bool has_view_list(const LauncherModel* m) {
    return m->host.view_mode_labels && m->host.view_mode_count > 0;
}

// A stored adaptive_view has no effect here while the host does not offer it.
bool adaptive_on(const LauncherModel* m) {
    return m->host.adaptive_view_offered && m->settings.adaptive_view;
}

// The built-in aspect after `index` that the mask allows, in the order 4:3,
// 16:9, 21:9; -1 past the last.
int next_allowed_aspect(int mask, int index) {
    // 4:3 is allowed whatever bit 0 says. With mask 4, index 0 skips 16:9 and gives 2, and index 2
    // gives -1, which each caller turns into its own kind of wrap.
    for (int a = index + 1; a <= 2; ++a)
        if (a == 0 || (mask & (1 << a))) return a;
    return -1;
}

}  // namespace

void launcher_model_set_scale(LauncherModel* m, int n) {
    if (m) m->settings.window_scale = clamp(n, 1, 6);
}

void launcher_model_cycle_scale(LauncherModel* m) {
    if (!m) return;
    const int v = m->settings.window_scale;
    // Both the last step, 6, and any value outside 1..6 continue at 1.
    m->settings.window_scale = v >= 1 && v < 6 ? v + 1 : 1;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
    static char text[8];
    if (!m) return "";
    const int v = m->settings.window_scale;
    // A stored value too long for the label is cut, as every label is.
    if (snprintf(text, sizeof text, "%dx", v < 1 ? 1 : v) < 0) text[0] = 0;
    return text;
}

void launcher_model_set_fullscreen(LauncherModel* m, int n) {
    if (m) m->settings.fullscreen = clamp(n, 0, 2);
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    if (m) m->settings.fullscreen = (clamp(m->settings.fullscreen, 0, 2) + 1) % 3;
}

void launcher_model_toggle_fullscreen(LauncherModel* m) {
    // Borderless and Exclusive both go to Off, and Off goes to Borderless, so this toggle never
    // reaches Exclusive.
    if (m) m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    return m ? kNames[clamp(m->settings.fullscreen, 0, 2)] : "";
}

void launcher_model_cycle_window_size(LauncherModel* m) {
    if (!m) return;
    int32_t& w = m->settings.window_width;
    // A width outside the list goes to 1280, the same step as from 960. That suits the label,
    // which shows a width of 0 or below as 960.
    switch (w) {
        case 960:
            w = 1280;
            break;
        case 1280:
            w = 1600;
            break;
        case 1600:
            w = 1920;
            break;
        case 1920:
            w = 960;
            break;
        default:
            w = 1280;
            break;
    }
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char text[32];
    if (!m) return "";
    const int w = m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int a = m->settings.display_aspect;
    // Widened: a foreign stored width must not overflow on the way.
    const int64_t wide = w;
    // The height is derived, not stored, and is rounded down: a width of 1280 gives 960 at 4:3,
    // 720 at 16:9 and 548 at 21:9. An aspect above 2 is treated as 21:9.
    const int h = int(a <= 0 ? wide * 3 / 4 : a == 1 ? wide * 9 / 16 : wide * 9 / 21);
    // The escaped bytes are the UTF-8 form of the multiplication sign.
    snprintf(text, sizeof text, "%d \xC3\x97 %d", w, h);
    return text;
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    m->settings.linear_filter = flip(m->settings.linear_filter);
    // Linear and sharp fractional exclude each other, so turning linear on clears the other flag
    // when the host offers the combined filter choice.
    if (m->settings.linear_filter && m->host.scaling_filter_offered)
        m->settings.sharp_fractional = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->host.scaling_filter_offered) return;
    TarvoLauncherCSettings& s = m->settings;
    // The order is Nearest, Linear, Sharp fractional, then Nearest again. Sharp is tested first,
    // as in the label, so if both flags are set the choice counts as Sharp fractional and the step
    // clears both.
    if (s.sharp_fractional) {
        s.linear_filter = s.sharp_fractional = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else {
        s.linear_filter = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    if (m->settings.sharp_fractional) return "Sharp fractional";
    return m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && m->host.integer_scale_offered)
        m->settings.integer_scale = flip(m->settings.integer_scale);
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && m->host.widescreen_offered) m->settings.widescreen = flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && m->host.adaptive_view_offered)
        m->settings.adaptive_view = flip(m->settings.adaptive_view);
}

bool launcher_model_aspect_offered(const LauncherModel* m, int i) {
    // 4:3 is the fallback of every cycle, so it is offered even without a model.
    if (i == 0) return true;
    if (!m || (i != 1 && i != 2)) return false;
    return (m->host.aspect_mask & (1 << i)) != 0;
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    // While the adaptive view is on in a fullscreen mode, the stored aspect is left as it is.
    if (adaptive_on(m) && m->settings.fullscreen != 0) return;
    int32_t& aspect = m->settings.display_aspect;
    if (has_view_list(m)) {
        aspect = next_in_list(aspect, m->host.view_mode_count);
    } else if (m->host.aspect_mask) {
        // Clamping first repairs a foreign index. With mask 2 the steps run 0, 1, 0, because the
        // -1 after 16:9 becomes 4:3.
        const int next = next_allowed_aspect(m->host.aspect_mask, clamp(aspect, 0, 2));
        aspect = next < 0 ? 0 : next;
    }
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
    if (!m) return "";
    if (has_view_list(m))
        return list_entry(m->host.view_mode_labels, m->host.view_mode_count,
                          m->settings.display_aspect);
    return kLabels[clamp(m->settings.display_aspect, 0, 2)];
}

void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    TarvoLauncherCSettings& s = m->settings;
    if (has_view_list(m) || m->host.aspect_mask) {
        // Adaptive is the last stop of this cycle, so leaving it starts again at the first entry.
        if (adaptive_on(m)) {
            s.adaptive_view = 0;
            s.display_aspect = 0;
            return;
        }
        int next;
        if (has_view_list(m)) {
            // Steps like next_in_list but does not wrap: the end becomes -1, so that Adaptive can
            // come between the last entry and the first. With three labels, index 2 gives 3 and so
            // -1.
            next = s.display_aspect < 0
                       ? 1
                       : clamp(s.display_aspect, 0, m->host.view_mode_count - 1) + 1;
            if (next >= m->host.view_mode_count) next = -1;
        } else {
            next = next_allowed_aspect(m->host.aspect_mask, clamp(s.display_aspect, 0, 2));
        }
        // Past the last entry, Adaptive follows if the host offers it; otherwise the cycle returns
        // to the first entry. The aspect may keep its last index under Adaptive, since leaving
        // Adaptive resets it to 0.
        if (next >= 0)
            s.display_aspect = next;
        else if (m->host.adaptive_view_offered)
            s.adaptive_view = 1;
        else
            s.display_aspect = 0;
        return;
    }
    // Native -> 16:9 fixed -> Adaptive -> Native, skipping what is not offered.
    if (!adaptive_on(m) && !s.widescreen && m->host.widescreen_offered) {
        s.widescreen = 1;
        s.adaptive_view = 0;
    } else if (!adaptive_on(m) && m->host.adaptive_view_offered) {
        s.widescreen = 0;
        s.adaptive_view = 1;
    } else {
        s.widescreen = 0;
        s.adaptive_view = 0;
    }
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    // Tested before the list and the mask, because the stored aspect can still hold an older
    // choice while Adaptive is on.
    if (adaptive_on(m)) return "Adaptive";
    if (has_view_list(m))
        return list_entry(m->host.view_mode_labels, m->host.view_mode_count,
                          m->settings.display_aspect);
    if (m->host.aspect_mask) return kLabels[clamp(m->settings.display_aspect, 0, 2)];
    return m->settings.widescreen ? "16:9 fixed" : "Native";
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (!m || !m->host.display_layouts || m->host.display_layout_count <= 0) return;
    m->settings.display_layout =
        next_in_list(m->settings.display_layout, m->host.display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (!m || !m->host.display_layouts || m->host.display_layout_count <= 0) return "Default";
    return list_entry(m->host.display_layouts, m->host.display_layout_count,
                      m->settings.display_layout);
}

void launcher_model_ws_cells_delta(LauncherModel* m, int d) {
    if (!m || !m->profile || !m->profile->ws_cells_offered) return;
    // A stored 0 stands for the default of 8, so a first step of +1 gives 9. The result is held to
    // 1..16, so a step never stores 0 again.
    const int base = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    // Added in 64 bits so that an extreme stored value or step cannot overflow before the limits
    // apply.
    const int64_t v = int64_t(base) + d;
    m->settings.ws_cells = v < 1 ? 1 : v > 16 ? 16 : int(v);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    static char text[16];
    if (!m) return "";
    const int v = m->settings.ws_cells == 0 ? 8 : clamp(m->settings.ws_cells, 1, 16);
    snprintf(text, sizeof text, "%d cells", v);
    return text;
}
