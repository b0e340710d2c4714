// The panel registry and the dashboard layout.
#include "launcher/ui/launcher_panels.h"

#include <imgui.h>

#include <cstring>
#include <initializer_list>

// Looks up launcher panels in a fixed table and arranges the dashboard's five in one or two
// columns. draw_dashboard resolves the profile's list through find_composed, which gives null for
// a panel that is unlisted or unavailable, and draw_dashboard_layout skips the nulls. The two
// flags here pass a fill request to a panel without a parameter, so they must be set before its
// draw call. Column heights measured in one frame size the children of the next.
bool g_game_fill_h = false;
bool g_save_fill_h = false;

extern "C" {

// Ids must be unique, as the lookup stops at the first match, and the null row must stay last
// because it ends that walk. A null third function pointer slot is not needed: the first of the
// two pointers decides availability, and null there means always.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const char* launcher_backend_name(void) { return "Dear ImGui"; }

const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
    if (!id) return nullptr;
    for (const LauncherPanel* row = kPanelRegistry; row->id; ++row)
        if (std::strcmp(row->id, id) == 0) return row;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel* row, const LauncherModel* model) {
    if (!row) return 0;
    return !row->available || row->available(model) ? 1 : 0;
}

}  // extern "C"

// The list itself must not be null; draw_dashboard checks that. An id that is listed but has no
// registry row also ends as null, since launcher_panel_available gives 0 for a null row.
const LauncherPanel* find_composed(const char* const* list, const char* id, LauncherModel* model) {
    bool listed = false;
    for (const char* const* p = list; *p && !listed; ++p) listed = std::strcmp(*p, id) == 0;
    if (!listed) return nullptr;
    const LauncherPanel* row = launcher_panel_find(id);
    return launcher_panel_available(row, model) ? row : nullptr;
}

namespace {

// ImGui 1.86 has no auto-resize-height child: such children take the content
// height measured in the previous frame.
struct DashboardState {
    // Content heights of the two columns, written by end_child and read in the next frame. They
    // start at 0, which remembered turns into 1.
    float dash_l_height;
    float dash_r_height;
} g_dashboard;

void draw(const LauncherPanel* panel, LauncherModel* model, const LauncherTheme& theme) {
    if (panel && panel->draw) panel->draw(model, &theme);
}

void gap(const LauncherTheme& theme) { ImGui::Dummy(ImVec2(0, theme.space_m)); }

// The right column's tpak and identity cards, each after a gap.
void draw_extras(const LauncherDashboardPanels& p, LauncherModel* model,
                 const LauncherTheme& theme) {
    for (const LauncherPanel* panel : {p.tpak, p.identity})
        if (panel) {
            gap(theme);
            draw(panel, model, theme);
        }
}

// Each call needs its end_child, which pops the colour and closes the child whatever BeginChild
// returned. The transparent background stays pushed meanwhile, so children opened inside take it
// too unless they push their own.
bool begin_child(const char* id, ImVec2 size, ImGuiWindowFlags flags = 0) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    return ImGui::BeginChild(id, size, false, flags);
}

void end_child(float* measured = nullptr) {
    // The cursor stands one item spacing below the last item.
    if (measured) *measured = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// A remembered height, positive so ImGui never reads it as "fill".
float remembered(float h) { return h > 1 ? h : 1; }

}  // namespace

void draw_dashboard_layout(LauncherModel* model, const LauncherDashboardPanels& p,
                           int visible_players, const LauncherTheme& theme, int window_width) {
    // One column up to 819 units: the save panel comes last, and spacing goes only between panels
    // that are present.
    if (window_width <= 819) {
        g_game_fill_h = false;
        bool any = false;
        for (const LauncherPanel* panel : {p.game, p.controller, p.tpak, p.identity, p.save}) {
            if (!panel) continue;
            if (any) ImGui::Spacing();
            draw(panel, model, theme);
            any = true;
        }
        return;
    }
    const float gap_w = theme.space_m;
    if (p.save) {
        // Read before the left column is drawn, while the cursor is still at the top of the row.
        const float avail_h = ImGui::GetContentRegionAvail().y;
        if (p.game) {
            g_game_fill_h = false;
            begin_child("dash_l", ImVec2(400, remembered(g_dashboard.dash_l_height)));
            draw(p.game, model, theme);
            end_child(&g_dashboard.dash_l_height);
        }
        if (p.controller) {
            if (p.game) ImGui::SameLine(0, gap_w);
            // Up to two players the right column is as tall as its content. With more, it takes
            // the height available and the controller part scrolls inside it, so that the save
            // panel keeps its place.
            if (visible_players <= 2) {
                begin_child("dash_r", ImVec2(0, remembered(g_dashboard.dash_r_height)));
                draw(p.controller, model, theme);
                draw_extras(p, model, theme);
                gap(theme);
                draw(p.save, model, theme);
                end_child(&g_dashboard.dash_r_height);
            } else {
                begin_child("dash_r", ImVec2(0, avail_h > 80 ? avail_h : 80),
                            ImGuiWindowFlags_NoScrollbar);
                // Sets 300 pixels and a gap aside for what follows the controller panel. With 700
                // available and a gap of 16 the inner child gets 384; with 400 it would get 84 and
                // is raised to 100.
                const float inner = ImGui::GetContentRegionAvail().y - 300 - gap_w;
                begin_child("dash_ctrl", ImVec2(0, inner > 100 ? inner : 100));
                draw(p.controller, model, theme);
                end_child();
                draw_extras(p, model, theme);
                gap(theme);
                // Set right before the draw that reads it, and reset afterwards because
                // panel_save_draw leaves it set when it returns early on a null argument.
                g_save_fill_h = true;
                draw(p.save, model, theme);
                g_save_fill_h = false;
                end_child();
            }
        }
        return;
    }
    // Without a save panel both columns use height 0, which ImGui takes as the rest of the window,
    // so no measured height is needed.
    if (p.game) {
        g_game_fill_h = true;
        begin_child("dash_l", ImVec2(400, 0));
        draw(p.game, model, theme);
        end_child();
    }
    if (p.controller) {
        if (p.game) ImGui::SameLine(0, gap_w);
        begin_child("dash_r", ImVec2(0, 0));
        draw(p.controller, model, theme);
        draw_extras(p, model, theme);
        end_child();
    }
}

void draw_dashboard(LauncherModel* model, const char* const* dashboard_panels, int visible_players,
                    const LauncherTheme& theme, int window_width) {
    if (!dashboard_panels) return;
    // Looked up anew on each call, so a change in availability shows at the next draw.
    LauncherDashboardPanels p;
    p.game = find_composed(dashboard_panels, "game", model);
    p.controller = find_composed(dashboard_panels, "controller", model);
    p.save = find_composed(dashboard_panels, "save", model);
    p.tpak = find_composed(dashboard_panels, "tpak", model);
    p.identity = find_composed(dashboard_panels, "identity", model);
    draw_dashboard_layout(model, p, visible_players, theme, window_width);
}
