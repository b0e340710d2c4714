// The Settings page layout, the shared row shape, hover texts and the
// content-sized child frames of the settings panels.
#include "launcher/ui/launcher_settings.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_panels.h"

// draw_settings sets this before it draws a panel, so the panels see the layout of the current
// frame.
bool g_settings_two_col = false;

namespace {

// Heights measured last frame, by child id, and the ids of the children now
// open.
struct AutoChildState {
    // The open ids form a stack because auto children can nest: begin_auto_child pushes,
    // end_auto_child pops. Each begin needs exactly one end, or a height is stored under the wrong
    // child.
    std::unordered_map<ImGuiID, float> heights;
    std::vector<ImGuiID> open;
} g_auto;

bool is_psx(const LauncherModel* m) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// Decides the height of the display panel: with a row offered it follows its content, and without
// one it takes the fixed height in the two-column layout. A new display option has to be added
// here too, or its row may be cut off.
bool video_has_rows(const LauncherModel* m) {
    return m->host.window_size_offered || m->host.renderer_offered ||
           m->host.internal_resolution_offered || m->host.anti_aliasing_offered ||
           m->host.texture_filter_offered || m->host.screen_kind_offered ||
           m->host.scanlines_offered || m->host.fmv_filter_offered ||
           m->host.frame_interp_offered || m->host.skip_fmv_offered ||
           m->host.perspective_offered || m->host.rewind_offered || aspect_row_offered(m) ||
           m->host.shader_offered || m->host.scaling_filter_offered ||
           m->host.affine_filter_offered || m->host.frame_blend_offered || m->host.vsync_offered ||
           m->host.run_ahead_offered || m->host.integer_scale_offered || m->host.hdpack_offered ||
           (m->host.display_layouts && m->host.display_layout_count > 0);
}

bool audio_has_extras(const LauncherModel* m) {
    return m->host.spu_hq_offered || (m->host.language_labels && m->host.language_count > 0) ||
           (m->host.audio_devices && m->host.audio_device_count > 0);
}

// Every panel frame of the page has a fully transparent background.
bool begin_clear_child(const char* id, float width, float height) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (height > 0) return ImGui::BeginChild(id, ImVec2(width, height), false);
    return begin_auto_child(id, width, false);
}

void end_clear_child(bool automatic) {
    // `automatic` has to match the branch begin_clear_child took, that is height <= 0, because
    // end_auto_child also pops the stack of open ids.
    if (automatic)
        end_auto_child();
    else
        ImGui::EndChild();
    ImGui::PopStyleColor();
}

// A child sized as asked; its lower edge in screen units.
float panel_child(const char* id, float width, float height, const LauncherPanel* panel,
                  LauncherModel* m, const LauncherTheme& th) {
    // The result of the begin is not used: the panel draws even when clipped, and ImGui wants the
    // end call in either case. Once ended, the child is the last item, so its rectangle gives the
    // lower edge.
    begin_clear_child(id, width, height);
    if (panel->draw) panel->draw(m, &th);
    end_clear_child(height <= 0);
    return ImGui::GetItemRectMax().y;
}

}  // namespace

ImVec4 theme_colour(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

bool begin_auto_child(const char* id, float width, bool border, ImGuiWindowFlags flags) {
    // The key is taken before BeginChild, while the parent's id stack still applies, so equal
    // names in different parents keep separate heights. A child not measured yet gets height 1,
    // since 0 would make ImGui fill the remaining space; its real height follows a frame later.
    const ImGuiID key = ImGui::GetID(id);
    const auto it = g_auto.heights.find(key);
    const float h = it != g_auto.heights.end() && it->second > 1 ? it->second : 1;
    g_auto.open.push_back(key);
    return ImGui::BeginChild(
        id, ImVec2(width, h), border,
        flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_auto_child() {
    // The measuring has to come before EndChild, while the child is still the current window.
    // CursorMaxPos is in screen units and moves with scrolling, so the window position is taken
    // off and the scroll added back: 500 - 200 + 0 + 8 stores 308.
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (!g_auto.open.empty()) {
        // The lowest item's edge plus the bottom padding; a child scrolled
        // out of sight lays nothing out and keeps its last height.
        if (!w->SkipItems)
            g_auto.heights[g_auto.open.back()] =
                w->DC.CursorMaxPos.y - w->Pos.y + w->Scroll.y + w->WindowPadding.y;
        g_auto.open.pop_back();
    }
    ImGui::EndChild();
}

void settings_panel_frame(const char* id, bool grows, LauncherModel* m, const LauncherTheme& th,
                          void (*body)(LauncherModel*, const LauncherTheme&)) {
    // The body is skipped when the child is clipped, but its end call is not: ImGui needs it, and
    // for an auto child it also pops the id pushed by the begin.
    if (grows) {
        if (begin_auto_child(id, 0, true)) body(m, th);
        end_auto_child();
        return;
    }
    if (ImGui::BeginChild(id, ImVec2(0, 0), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
        body(m, th);
    ImGui::EndChild();
}

void muted_label(const char* label, const LauncherTheme& th) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_colour(th.text_dim), "%s", launcher_i18n_text(label));
    ImGui::SameLine(0, th.space_m);
}

void settings_row_label(const char* label, float control_width, const LauncherTheme& th) {
    muted_label(label, th);
    // SameLine measures its gap from the end of the label, so these calls replace the gap set by
    // muted_label and do not add to it. With 300 units available and a control of 120 the final
    // gap is 180; with 100 available it would be -20, so space_m is used.
    ImGui::SameLine();
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SameLine(0, std::max(th.space_m, avail - control_width));
}

void move_to_right_edge(float control_width) {
    ImGui::SameLine();
    // Both values are relative to the window. With the region ending at 400 and a control of 120
    // the cursor goes to 280, but a cursor already at 310 stays there.
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - control_width));
}

void hover_text(const char* text, bool delayed, float wrap) {
    // The tests concern the last item submitted, so the call has to follow its item directly. Null
    // or empty text shows nothing.
    if (!text || !*text || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    if (delayed) {
        // The hovered-item timer runs for disabled items too.
        const ImGuiContext& g = *GImGui;
        // The timer belongs to whichever item ImGui holds as hovered, so the id is compared first;
        // time spent on another item does not count towards this one.
        if (g.HoveredId != ImGui::GetItemID() || g.HoveredIdTimer < kHoverDelay) return;
    }
    ImGui::BeginTooltip();
    if (wrap > 0) ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool settings_two_columns(float avail, float gap) {
    const float half = (avail - gap) * 0.5f;
    // The label is measured in the current font, so the threshold moves with the font size. If it
    // measures 200 and the gap is 16, a column needs 200 + 150 + 48 = 398, and two columns start
    // at 812 available units.
    const float need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap;
    return half >= need;
}

void draw_settings(LauncherModel* m, const LauncherTheme& th) {
    const float gap = th.space_m;
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool two = settings_two_columns(avail, gap);
    g_settings_two_col = two;
    const float col_w = two ? (avail - gap) * 0.5f : avail;
    const float kFixed = 240;

    const LauncherSystemProfile* prof = m->profile;
    const char* const* list = prof ? prof->settings_panels : nullptr;
    if (!list) return;
    const LauncherPanel* video = find_composed(list, "video", m);
    const LauncherPanel* audio = find_composed(list, "audio", m);
    const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);
    const bool psx = is_psx(m);
    const ImVec2 start = ImGui::GetCursorScreenPos();

    // Both bottoms start at the top of the page, so a missing panel counts as one without height
    // when the lower edge is chosen below.
    float left_bottom = start.y, right_bottom = start.y, right_x = start.x;
    if (video)
        left_bottom =
            panel_child("set_l", col_w, two && !video_has_rows(m) ? kFixed : 0, video, m, th);
    if (audio) {
        if (video && two) {
            ImGui::SameLine(0, gap);
        } else if (video) {
            ImGui::SetCursorScreenPos(ImVec2(start.x, left_bottom + gap));
        }
        // Read after the cursor is placed, so it fits either layout. With 1016 units and a gap of
        // 16 a column is 500 wide and the right one starts 516 from the left; in one column this
        // is the left edge itself.
        right_x = ImGui::GetCursorScreenPos().x;
        const float h = audio_has_extras(m) || !two ? 0 : kFixed;
        right_bottom = panel_child("set_r", col_w, h, audio, m, th);
    }

    bool drew = false, drew_hotkeys = false;
    // The list ends at a null entry and its order is the stacking order. Only panels of column 1
    // are taken, except that on psx the hotkeys panel joins them whatever its column. Without an
    // audio panel there is no stack to extend, so they draw straight into the page.
    for (const char* const* id = list; *id; ++id) {
        if (!**id || std::strcmp(*id, "video") == 0 || std::strcmp(*id, "audio") == 0) continue;
        const bool is_hotkeys = std::strcmp(*id, "hotkeys") == 0;
        if (is_hotkeys && !psx) continue;
        const LauncherPanel* p = find_composed(list, *id, m);
        if (!p || (p->column != 1 && !(is_hotkeys && psx))) continue;
        if (audio) {
            char name[48];
            // The id is part of the child's name, so each stacked panel keeps its own measured
            // height.
            std::snprintf(name, sizeof name, "set_r_%s", *id);
            ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
            right_bottom = panel_child(name, col_w, 0, p, m, th);
        } else if (p->draw) {
            p->draw(m, &th);
        }
        drew = true;
        drew_hotkeys = drew_hotkeys || is_hotkeys;
    }
    // The stack was placed by absolute positions and may end above the display panel. The cursor
    // goes below the lower of the two, for example to 716 for bottoms 700 and 520 with a gap of
    // 16, and the empty item makes the layout continue from there.
    if (drew && audio) {
        ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(left_bottom, right_bottom) + gap));
        ImGui::Dummy(ImVec2(0, 0));
    }
    // Hotkeys not stacked above come last, drawn directly into the page.
    if (hotkeys && !drew_hotkeys && hotkeys->draw) hotkeys->draw(m, &th);
}
