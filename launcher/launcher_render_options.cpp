// Renderer, image-quality, pacing and rewind options.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_video_options.h"

namespace {

const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
// 0 stands for the display's own refresh rate and is a regular stop in the cycle: 240 is followed
// by 0, then 90.
const int32_t kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int flip(int v) { return v ? 0 : 1; }

// A list of ids decides the mode even when its count is 0; there is then nothing to choose, and no
// fallback to labels or the built-in pair.
bool has_ids(const LauncherModel* m) { return m->host.renderer_ids != nullptr; }
bool has_labels(const LauncherModel* m) {
    return m->host.renderer_labels && m->host.renderer_count > 0;
}

void set_renderer_name(LauncherModel* m, const char* id) {
    lm_copy_text(m->settings.renderer_name, sizeof m->settings.renderer_name, id);
}

// Id i of the host's list, null outside it.
const char* renderer_id_at(const LauncherModel* m, int i) {
    // Callers check has_ids first, since the list is read without a test. An entry inside the list
    // can be null as well.
    return i >= 0 && i < m->host.renderer_count ? m->host.renderer_ids[i] : nullptr;
}

// Once this holds, both arrays exist and have at least one entry, so callers can read entry 0
// without further checks.
bool ir_offered(const LauncherModel* m) {
    return m && m->host.internal_resolution_offered && m->host.internal_resolution_labels &&
           m->host.internal_resolution_values && m->host.internal_resolution_count > 0;
}

// The next entry of a table after `value`, wrapping; `fallback` when the
// value is not in it.
template <int N>
int32_t next_in_table(const int32_t (&table)[N], int32_t value, int32_t fallback) {
    // In {0, 2, 4, 8}, 4 gives 8 and 8 wraps to 0, while 3 is not listed and gives the fallback.
    for (int i = 0; i < N; ++i)
        if (table[i] == value) return table[(i + 1) % N];
    return fallback;
}

}  // namespace

bool launcher_model_renderer_offered(const LauncherModel* m) {
    if (!m || !m->host.renderer_offered) return false;
    // Without ids the option stays offered even when there are no labels, because the built-in
    // pair remains.
    return has_ids(m) ? m->host.renderer_count > 0 : true;
}

int launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    if (has_ids(m)) return m->host.renderer_count > 0 ? m->host.renderer_count : 0;
    // Labels with a count of 0 or less are treated as absent, which leaves the two built-in names.
    if (m->host.renderer_labels) return m->host.renderer_count > 0 ? m->host.renderer_count : 2;
    return 2;
}

const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
    if (!m) return "";
    if (has_ids(m)) {
        if (i < 0 || i >= m->host.renderer_count) return "";
        const char* label = m->host.renderer_labels ? m->host.renderer_labels[i] : nullptr;
        // With ids, a missing or empty label falls back to the id itself, so the entry still has a
        // name to show.
        if (label && *label) return label;
        const char* id = m->host.renderer_ids[i];
        return id ? id : "";
    }
    if (has_labels(m)) {
        if (i < 0 || i >= m->host.renderer_count) return "";
        return m->host.renderer_labels[i] ? m->host.renderer_labels[i] : "";
    }
    if (m->profile && m->profile->renderer_names) return m->profile->renderer_names[i == 0 ? 0 : 1];
    return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (!m) return "";
    int i = m->settings.renderer_index;
    // A stored index of 5 among three labels shows the last one, index 2. With ids there is no
    // clamp, and an index outside the list gives an empty label.
    if (!has_ids(m) && has_labels(m)) i = clamp(i, 0, m->host.renderer_count - 1);
    return launcher_model_renderer_label_at(m, i);
}

const char* launcher_model_renderer_note(const LauncherModel* m) {
    return m ? m->host.renderer_note : nullptr;
}

const char* launcher_model_renderer_id(const LauncherModel* m) {
    return m ? m->settings.renderer_name : "";
}

void launcher_model_set_renderer(LauncherModel* m, int i) {
    if (!m || !m->host.renderer_offered) return;
    if (has_ids(m)) {
        if (m->host.renderer_count <= 0) return;
        m->settings.renderer_index = i < 0                            ? 0
                                     : i > m->host.renderer_count - 1 ? m->host.renderer_count - 1
                                                                      : i;
        // Index and name are written together, because launcher_model_apply_renderer_settings
        // later finds the renderer by name and not by index.
        set_renderer_name(m, renderer_id_at(m, m->settings.renderer_index));
        return;
    }
    const int last = has_labels(m) ? m->host.renderer_count - 1 : 1;
    m->settings.renderer_index = i < 0 ? 0 : i > last ? last : i;
    // Without ids a name has no meaning, so one left from an id list is dropped.
    m->settings.renderer_name[0] = 0;
}

// An id that is not in the list changes nothing; the first match wins if the list has duplicates.
void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    if (!m || !m->host.renderer_offered || !has_ids(m) || !id || !*id) return;
    for (int i = 0; i < m->host.renderer_count; ++i) {
        const char* entry = m->host.renderer_ids[i];
        if (entry && strcmp(entry, id) == 0) {
            m->settings.renderer_index = i;
            set_renderer_name(m, entry);
            return;
        }
    }
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!m) return;
    int32_t& index = m->settings.renderer_index;
    if (has_ids(m) && m->host.renderer_count > 0) {
        // Widened to 64 bits so that adding 1 to the largest 32-bit index cannot overflow.
        index = int32_t((int64_t(index) + 1) % m->host.renderer_count);
        set_renderer_name(m, renderer_id_at(m, index));
    } else if (!has_ids(m) && has_labels(m)) {
        index = int32_t((int64_t(index) + 1) % m->host.renderer_count);
    } else if (!has_ids(m)) {
        index = index == 0 ? 1 : 0;
    }
}

void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->host.renderer_offered) return;
    int32_t& index = m->settings.renderer_index;
    if (has_ids(m)) {
        int found = -1;
        if (m->settings.renderer_name[0])
            for (int i = 0; i < m->host.renderer_count && found < 0; ++i)
                if (m->host.renderer_ids[i] &&
                    strcmp(m->host.renderer_ids[i], m->settings.renderer_name) == 0)
                    found = i;
        // The stored name outranks the stored index, so the choice survives a reordered host list.
        // An empty or unknown name selects entry 0.
        index = found < 0 ? 0 : found;
        set_renderer_name(m, renderer_id_at(m, index));
    } else if (has_labels(m)) {
        if (index >= 0 && index < m->host.renderer_count) return;
        index = 0;
        // Runs only when the index is outside the list. It takes the first label that contains
        // "OpenGL" anywhere in its text, or stays at 0 when there is none.
        for (int i = 0; i < m->host.renderer_count; ++i)
            if (m->host.renderer_labels[i] && strstr(m->host.renderer_labels[i], "OpenGL")) {
                index = i;
                break;
            }
    } else {
        index = index != 0 ? 1 : 0;
    }
}

bool launcher_model_internal_resolution_offered(const LauncherModel* m) { return ir_offered(m); }

int launcher_model_internal_resolution_count(const LauncherModel* m) {
    return ir_offered(m) ? m->host.internal_resolution_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i) {
    if (!ir_offered(m) || i < 0 || i >= m->host.internal_resolution_count) return "";
    const char* label = m->host.internal_resolution_labels[i];
    return label ? label : "";
}

// The setting stores the resolution's value, not its position, so the position is searched for
// each time. -1 means not offered or not listed, and the label for it is empty.
int launcher_model_internal_resolution_index(const LauncherModel* m) {
    if (!ir_offered(m)) return -1;
    for (int i = 0; i < m->host.internal_resolution_count; ++i)
        if (m->host.internal_resolution_values[i] == m->settings.internal_resolution) return i;
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
    return launcher_model_internal_resolution_label_at(m,
                                                       launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel* m, int i) {
    if (ir_offered(m) && i >= 0 && i < m->host.internal_resolution_count)
        m->settings.internal_resolution = m->host.internal_resolution_values[i];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
    return ir_offered(m) ? m->host.internal_resolution_note : nullptr;
}

// Replaces a value the host no longer lists with the first entry; a listed value is kept.
void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
    if (ir_offered(m) && launcher_model_internal_resolution_index(m) < 0)
        m->settings.internal_resolution = m->host.internal_resolution_values[0];
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    const int v = m->settings.supersampling;
    // 0 and 1 both mean no supersampling, so both step to 2. From there it goes 3, 4 and back to
    // 1, as does any value above 4.
    m->settings.supersampling = v <= 0 ? 2 : v < 4 ? v + 1 : 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    // One shared buffer: the next call overwrites the text, so a caller that keeps it must copy
    // it.
    static char text[24];
    if (!m) return "";
    const int v = m->settings.supersampling;
    if (v <= 1) return "1x";
    snprintf(text, sizeof text, "%dx", v > 4 ? 4 : v);
    return text;
}

void launcher_model_cycle_aa(LauncherModel* m) {
    static const int32_t kLevels[] = {0, 2, 4, 8};
    if (m) m->settings.anti_aliasing = next_in_table(kLevels, m->settings.anti_aliasing, 0);
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m ? m->settings.anti_aliasing : 0) {
        case 0:
            return "Off";
        case 2:
            return "2x";
        case 4:
            return "4x";
        case 8:
            return "8x";
        // A level outside the list still reads as "On", and the next cycle step takes it to 0.
        default:
            return "On";
    }
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (m) m->settings.texture_filter = flip(m->settings.texture_filter);
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (!m || !m->host.fmv_filter_offered) return;
    const int v = m->settings.fmv_filter;
    // Anything outside 1 to 4 shows as "Bicubic", just like 4, so it steps to 1 as 4 does.
    m->settings.fmv_filter = v >= 1 && v < 4 ? v + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    switch (m ? m->settings.fmv_filter : 0) {
        case 1:
            return "Nearest";
        case 2:
            return "Bilinear";
        case 3:
            return "Sharp";
        default:
            return "Bicubic";
    }
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->host.affine_filter_offered)
        m->settings.affine_filter = flip(m->settings.affine_filter);
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
    if (m) m->settings.perspective_texturing = flip(m->settings.perspective_texturing);
}

int launcher_model_toggle_geometry_correction(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.geometry_correction = flip(m->settings.geometry_correction);
}

// True when the correction is switched on but the picture is still at its base resolution. An
// offered internal resolution decides this alone; only without one does supersampling count.
bool launcher_model_geometry_correction_inert(const LauncherModel* m) {
    if (!m || !m->settings.geometry_correction) return false;
    if (ir_offered(m)) return m->settings.internal_resolution == 1;
    return m->settings.supersampling <= 1;
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (!m) return;
    const bool listed = m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0;
    const int n = listed ? m->profile->screen_kind_count : 4;
    const int v = m->settings.screen_kind;
    // Steps from the kind the label shows. With four kinds, -3 shows as 0 and goes to 1, and 9
    // shows as 3 and wraps to 0. The modulo in the negative case keeps a list of one kind at 0.
    m->settings.screen_kind = v < 0 ? 1 % n : (clamp(v, 0, n - 1) + 1) % n;
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    if (!m) return "";
    const LauncherSystemProfile* p = m->profile;
    if (p && p->screen_kinds && p->screen_kind_count > 0) {
        const char* kind =
            p->screen_kinds[clamp(m->settings.screen_kind, 0, p->screen_kind_count - 1)];
        return kind ? kind : "";
    }
    return kScreenKindNames[clamp(m->settings.screen_kind, 0, 3)];
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->host.scanlines_offered) return;
    m->settings.scanlines = flip(m->settings.scanlines);
    // Strength 0 would leave scanlines on but unset, so switching on gives it 50. A strength
    // already chosen is kept, and switching off does not touch it.
    if (m->settings.scanlines && m->settings.scanline_strength_pct == 0)
        m->settings.scanline_strength_pct = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int p) {
    if (m && m->host.scanlines_offered) m->settings.scanline_strength_pct = clamp(p, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel* m) {
    if (!m) return 50;
    const int v = m->settings.scanline_strength_pct;
    // Out-of-range strengths read as 50 without changing what is stored.
    return v >= 1 && v <= 100 ? v : 50;
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->host.shader_offered) return;
    lm_copy_text(m->settings.shader_path, sizeof m->settings.shader_path, path);
    // An empty path stops here, so the renderer and output method change only for a real preset.
    // Clearing the path later does not bring the earlier choices back.
    if (!m->settings.shader_path[0]) return;
    // A shader preset needs the OpenGL renderer and its output method.
    m->settings.output_method = 2;
    m->settings.renderer_index = 1;
    const bool id_one =
        m->host.renderer_ids && m->host.renderer_count > 1 && m->host.renderer_ids[1];
    // The name must follow the index set above, so it comes from the same entry of the id list,
    // when the host has one.
    set_renderer_name(m, id_one ? m->host.renderer_ids[1] : nullptr);
}

void launcher_model_clear_shader_path(LauncherModel* m) {
    if (m && m->host.shader_offered) m->settings.shader_path[0] = 0;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && m->host.hdpack_offered) m->settings.hdpack_enabled = flip(m->settings.hdpack_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
    if (m) lm_copy_text(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, dir);
}

void launcher_model_set_vsync(LauncherModel* m, int v) {
    // Values outside 1 to 3 are ignored, not clamped.
    if (m && m->host.vsync_offered && v >= 1 && v <= 3) m->settings.vsync = v;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
    // A two-way switch: 2 goes to 1, and 1 or 3 goes to 2, so 3 is not reachable from here.
    if (m && m->host.vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->host.vsync_offered) return;
    const int v = m->settings.vsync;
    // Goes 1, 2, 3 and back to 1. Other values are labelled "On" like 1, so they step to 2 in the
    // same way.
    m->settings.vsync = v >= 1 && v <= 3 ? v % 3 + 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    const int v = m ? m->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

int launcher_model_toggle_frame_interp(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.frame_interp = flip(m->settings.frame_interp);
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    // A rate outside the table, such as 60, goes to 90.
    if (m) m->settings.interp_fps = next_in_table(kInterpFpsTable, m->settings.interp_fps, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char text[24];
    if (!m) return "";
    if (m->settings.interp_fps == 0) return "Display refresh";
    snprintf(text, sizeof text, "%d fps", m->settings.interp_fps);
    return text;
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->host.frame_blend_offered) m->settings.frame_blend = flip(m->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel* m, int n) {
    if (m && m->host.run_ahead_offered) m->settings.run_ahead = clamp(n, 0, 4);
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->host.rewind_offered) m->settings.rewind_enabled = flip(m->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    // A depth that is not a choice moves to 100, while its label shows 50 until then.
    if (m && m->host.rewind_offered)
        m->settings.rewind_depth = next_in_table(kRewindDepths, m->settings.rewind_depth, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char text[16];
    if (!m) return "";
    const int v = m->settings.rewind_depth;
    snprintf(text, sizeof text, "%d", lm_rewind_depth_is_choice(v) ? v : 50);
    return text;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (m && m->host.rewind_offered)
        m->settings.rewind_interval =
            next_in_table(kRewindIntervals, m->settings.rewind_interval, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static char text[16];
    if (!m) return "";
    const int v = m->settings.rewind_interval;
    // Shows 15 for a stored interval that is not a choice; the setting itself stays as it is until
    // the next cycle step, which stores 30.
    snprintf(text, sizeof text, "%d", lm_rewind_interval_is_choice(v) ? v : 15);
    return text;
}

int launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.skip_fmv = flip(m->settings.skip_fmv);
}

int launcher_model_toggle_turbo_loads(LauncherModel* m) {
    if (!m) return 0;
    // Stores the flipped flag and returns that new value; a null model returns 0.
    return m->settings.turbo_loads = flip(m->settings.turbo_loads);
}
