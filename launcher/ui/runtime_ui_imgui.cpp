/*
 * Draws the in-game settings menu and its toast with ImGui, from the state held in TarvoRuntimeUi.
 * Each frame the entry point looks up the theme, derives the metrics and draws either the toast
 * alone or a dimmed backdrop, the menu window and then the toast. The window shows sections and
 * items side by side when it is wide enough, and one at a time otherwise. Clicks and hovering
 * write section, item and in_section straight into the shared state, while changes to values go
 * through the tarvo_runtime_ui functions, which act on the current item.
 */
#include "launcher/ui/runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_theme.h"

namespace {

ImVec4 colour(const LauncherRgba& c, float alpha_scale = 1.0f) {
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

// The theme's metrics as this frame uses them (scaled in the large layout).
struct Metrics {
    // Selects the large layout, which has bigger rows and buttons and a nearly full-screen window.
    bool large;
    float space_s, space_m, space_l, rounding_s, rounding_l, row_height;
};

// The normal layout returns the theme's own values, so shorter_side does not matter there. The
// large one takes 8.5% of the shorter side, held between 92 and 124, as row height and scales the
// spacings and roundings by the same factor: a side of 1200 gives 102, and a theme row of 51 then
// doubles everything.
Metrics metrics_for(const LauncherTheme& t, bool large, float shorter_side) {
    Metrics m{large, t.space_s, t.space_m, t.space_l, t.rounding_s, t.rounding_l, t.row_height};
    if (!large) return m;
    m.row_height = std::clamp(0.085f * shorter_side, 92.0f, 124.0f);
    const float k = m.row_height / t.row_height;
    m.space_s *= k;
    m.space_m *= k;
    m.space_l *= k;
    m.rounding_s *= k;
    m.rounding_l *= k;
    return m;
}

void draw_toast(const TarvoRuntimeUi* ui, const LauncherTheme& t, const Metrics& m) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0 || display.y <= 0) return;
    // The pivot (0.5, 0) pins the middle of the toast's top edge, so it stays centred while it
    // resizes to fit its text.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, m.space_l), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.rounding_l);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.space_l, m.space_m));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    // panel_opacity fades the background alone; border and text keep their strength.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t.surface, 0.92f * ui->panel_opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t.highlight, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text));
    // The toast takes no mouse, navigation or focus, so it cannot get in the way of the menu or
    // the game beneath it.
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##tarvo-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(colour(t.highlight), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        // TextUnformatted prints the body as it is, so a percent sign in it is not read as a
        // format.
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    // ImGui wants End after every Begin, even one that returned false, so it stands outside the
    // if.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// The value column of a row.
const char* value_text(const TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item, char* buf,
                       size_t size) {
    // The result is either a fixed string, a label owned elsewhere or buf itself, so the caller
    // must keep buf alive for as long as it uses the text.
    if (item->kind == TARVO_RUNTIME_UI_ACTION) return "OPEN";
    if (item->kind == TARVO_RUNTIME_UI_TEXT) {
        tarvo_runtime_ui_current_text(ui, item, buf, size);
        return buf[0] ? buf : "(not set)";
    }
    int value = 0;
    // A value that cannot be read, or a choice without a label, shows as "Unavailable" instead of
    // a misleading number.
    if (!tarvo_runtime_ui_current_value(ui, item, &value)) return "Unavailable";
    if (item->kind == TARVO_RUNTIME_UI_SWITCH) return value ? "On" : "Off";
    if (item->kind == TARVO_RUNTIME_UI_CHOICE) {
        const char* label = tarvo_runtime_ui_choice_label(item, value);
        return label ? label : "Unavailable";
    }
    // This setting is kept in hundredths: 150 shows as "1.50x". Other numbers are printed as they
    // are.
    if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0)
        std::snprintf(buf, size, "%.2fx", value / 100.0);
    else
        std::snprintf(buf, size, "%d", value);
    return buf;
}

// Must run before tarvo_runtime_ui_adjust_current, which takes no item and works on the one
// selected in ui; without it a click would change the row that was current before.
void make_current(TarvoRuntimeUi* ui, size_t n) {
    ui->item = n;
    ui->in_section = 1;
}

// Each row is one Selectable over the full width, with label, description, value and buttons
// placed on top by moving the cursor. The cursor is put back afterwards, so the overlays do not
// affect where the next row starts.
void draw_items(TarvoRuntimeUi* ui, const LauncherTheme& t, const Metrics& m) {
    const size_t count = tarvo_runtime_ui_section_item_count(ui, ui->section);
    // The side is the width of the minus and plus buttons: 90 for a large row of 100, and 38 in
    // the normal layout.
    const float side = m.large ? std::max(76.0f, 0.9f * m.row_height) : 38.0f;
    const float gap = m.large ? 12.0f : 6.0f;
    for (size_t n = 0; n < count; ++n) {
        const TarvoRuntimeUiItem* item = tarvo_runtime_ui_section_item(ui, ui->section, n);
        const bool enabled = tarvo_runtime_ui_item_enabled(ui, item);
        // Worked out before this frame's clicks and hovering are handled, so a newly chosen row is
        // drawn as focused from the next frame.
        const bool focused = ui->in_section && ui->item == n;
        const bool number = item->kind == TARVO_RUNTIME_UI_RANGE;
        const bool text = item->kind == TARVO_RUNTIME_UI_TEXT;
        const bool described = item->description && item->description[0];
        const float height = m.row_height + (described ? m.space_s : 0.0f);
        char buf[128];
        const char* value = value_text(ui, item, buf, sizeof buf);

        // Every row uses the same hidden labels, such as "##row", so the index is what makes their
        // ids differ.
        ImGui::PushID(static_cast<int>(n));
        // The overlap flag lets the buttons and the edit field on top of the row receive the
        // mouse; without it the Selectable would claim their clicks.
        if (ImGui::Selectable("##row", focused,
                              number || text ? imgui_compat::kSelectableAllowOverlap : 0,
                              ImVec2(0, height))) {
            make_current(ui, n);
            // A click on a range row just makes it current, since its value changes through the
            // minus and plus buttons. Other kinds are activated at once.
            if (!number) tarvo_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        // Hovering moves the item but leaves in_section alone, so a row does not become focused
        // before the section has been entered.
        if (ImGui::IsItemHovered()) ui->item = n;
        // Both the rectangle and the cursor must be read here, while the Selectable is still the
        // last item drawn.
        const ImVec2 top_left = ImGui::GetItemRectMin(), bottom_right = ImGui::GetItemRectMax();
        const ImVec2 after = ImGui::GetCursorScreenPos();
        // Range rows keep room for two buttons, the gap and the edge spacing: with a side of 38, a
        // gap of 6 and space_s of 8, the value ends 90 pixels further left. The room is kept on
        // disabled rows too, so values stay aligned.
        const float right = bottom_right.x - (number ? 2 * side + gap + m.space_s : 0.0f);

        ImGui::SetCursorScreenPos(ImVec2(top_left.x + m.space_m, top_left.y + m.space_s));
        ImGui::TextColored(enabled ? colour(t.text) : colour(t.text_dim, 0.65f), "%s",
                           item->label ? item->label : "");
        if (described) {
            ImGui::SetCursorScreenPos(ImVec2(
                top_left.x + m.space_m, top_left.y + m.space_s + ImGui::GetTextLineHeight() + 2));
            ImGui::TextColored(colour(t.text_dim), "%s", item->description);
        }

        const float mid = (top_left.y + bottom_right.y) * 0.5f;
        if (text && focused && enabled && ui->text_entry) {
            const float width =
                m.large ? std::clamp(0.42f * (bottom_right.x - top_left.x), 240.0f, 520.0f)
                        : 200.0f;
            ImGui::SetCursorScreenPos(
                ImVec2(right - m.space_m - width, mid - ImGui::GetFrameHeight() * 0.5f));
            ImGui::SetNextItemWidth(width);
            // Gives the keyboard to the InputText that follows. The check keeps it from grabbing
            // focus again in each frame while the field, or another item, is active.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // With EnterReturnsTrue the field reports true on Enter, not on each keystroke. Enter
            // is tested first because it also deactivates the field; the branch below ends the
            // entry on Escape or loss of focus without a commit.
            if (ImGui::InputText("##edit", ui->text, sizeof ui->text,
                                 ImGuiInputTextFlags_EnterReturnsTrue)) {
                tarvo_runtime_ui_commit_text(ui, item, ui->text);
                ui->text_entry = 0;
            } else if (imgui_compat::key_pressed(ImGuiKey_Escape) || ImGui::IsItemDeactivated()) {
                ui->text_entry = 0;
            }
        } else {
            const ImVec2 size = ImGui::CalcTextSize(value);
            ImGui::SetCursorScreenPos(ImVec2(right - m.space_m - size.x, mid - size.y * 0.5f));
            ImGui::TextColored(focused && enabled ? colour(t.highlight) : colour(t.text_dim), "%s",
                               value);
        }

        if (number && enabled) {
            const float button_h = ImGui::GetFrameHeight();
            // Plus sits against the right edge and minus is placed one gap to its left, both
            // centred on the row's middle.
            const float plus_x = bottom_right.x - m.space_s - side;
            ImGui::SetCursorScreenPos(ImVec2(plus_x - gap - side, mid - button_h * 0.5f));
            if (ImGui::Button("-", ImVec2(side, button_h))) {
                make_current(ui, n);
                tarvo_runtime_ui_adjust_current(ui, -1, 0, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(plus_x, mid - button_h * 0.5f));
            if (ImGui::Button("+", ImVec2(side, button_h))) {
                make_current(ui, n);
                tarvo_runtime_ui_adjust_current(ui, 1, 0, 0);
            }
        }
        // Returns to the position just below the Selectable; otherwise the next row would start
        // after the last overlay.
        ImGui::SetCursorScreenPos(after);
        ImGui::PopID();
    }
}

// The section list; entering follows a click in the one-pane layout.
void draw_sections(TarvoRuntimeUi* ui, const Metrics& m, bool enter_on_click) {
    for (size_t s = 0; s < ui->section_count; ++s) {
        ImGui::PushID(static_cast<int>(s));
        if (ImGui::Selectable(ui->sections[s], ui->section == s, 0, ImVec2(0, m.row_height))) {
            // In the two-pane layout the items are already visible beside the list, so selecting
            // the section is enough.
            if (enter_on_click)
                tarvo_runtime_ui_enter_section(ui, s);
            else
                ui->section = s;
        }
        // Hovering alone switches section. The item goes back to the first, because the old index
        // may lie beyond the end of the new section's list.
        if (ImGui::IsItemHovered() && ui->section != s) {
            ui->section = s;
            ui->item = 0;
        }
        ImGui::PopID();
    }
}

// Places the centred window and lays out title, body and footer. The style pushes at the top and
// the pops at the end must stay balanced, whichever layout is taken.
void draw_window(TarvoRuntimeUi* ui, const LauncherTheme& t, const Metrics& m, ImVec2 display) {
    const float e = std::min(display.x, display.y);
    ImVec2 size;
    float threshold;
    if (m.large) {
        // The margin is 2.5% of the shorter side but at least 20: on a 1920 by 1080 display it is
        // 27, which gives a window of 1866 by 1026.
        const float margin = std::max(20.0f, 0.025f * e);
        size = ImVec2(std::clamp(display.x - 2 * margin, 0.0f, display.x),
                      std::clamp(display.y - 2 * margin, 0.0f, display.y));
        threshold = 900.0f;
    } else {
        // Leaves 24 pixels on each side up to a limit of 780 by 680: a 1280 by 720 display gives
        // 780 by 672.
        size = ImVec2(std::max(0.0f, std::min(display.x - 48, 780.0f)),
                      std::max(0.0f, std::min(display.y - 48, 680.0f)));
        threshold = 640.0f;
    }
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    // Counts the pushed style variables for the pop at the end. The large layout adds two more, so
    // a new push has to be counted here as well.
    int vars = 5;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.rounding_l);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, m.rounding_s);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, m.rounding_s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.space_l, m.space_l));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(m.space_s, m.space_s));
    if (m.large) {
        const float bar = std::max(30.0f, 1.5f * m.space_l);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, bar);
        vars += 2;
    }
    // Applied to the window and child backgrounds but not to text or controls, which stay readable
    // while the panel is see-through.
    const float fade = ui->panel_opacity;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t.bg, 0.98f * fade));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(t.surface, 0.96f * fade));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t.border));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(t.text_dim));
    ImGui::PushStyleColor(ImGuiCol_Header, colour(t.control_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(t.surface_raised));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(t.accent_deep));
    ImGui::PushStyleColor(ImGuiCol_Button, colour(t.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(t.control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(t.accent_deep));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!ui->text_entry) flags |= ImGuiWindowFlags_NoNavInputs;  // the menu model navigates
    if (ImGui::Begin("##tarvo-runtime-ui", nullptr, flags)) {
        float font_scale = 1.0f;
        if (m.large) {
            // Aims for text of 3.6% of the shorter side, between 34 and 48 pixels, and divides by
            // the size the font already has. On a side of 1000 that is 36, so a base of 18 is
            // scaled by 2. The scale stays between 1 and 4.
            const float base = ImGui::GetFont()->FontSize * ImGui::GetIO().FontGlobalScale;
            font_scale = std::clamp(std::clamp(0.036f * e, 34.0f, 48.0f) / base, 1.0f, 4.0f);
        }
        ImGui::SetWindowFontScale(font_scale);

        const char* title = ui->config.title ? ui->config.title : "Settings";
        ImGui::TextColored(colour(t.highlight), "%s", title);
        const char* subtitle = ui->config.subtitle;
        if (subtitle && subtitle[0]) {
            // Starts the subtitle its own width before the content's right edge, so it ends flush
            // with that edge.
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(subtitle).x);
            ImGui::TextDisabled("%s", subtitle);
        }
        ImGui::Separator();

        const float bottom_h = std::max(0.82f * m.row_height, ImGui::GetFrameHeight());
        // Height kept free below the body for the separator and the footer row, which holds the
        // large Resume button or a line of text.
        const float reserve = m.large ? 2 * m.space_s + bottom_h
                                      : ImGui::GetTextLineHeightWithSpacing() + m.space_l + 2;
        // Must stay above zero: ImGui reads a child height of 0 or less as a request to fill the
        // remaining space, which would push the footer out.
        const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - reserve);
        // Guards against an empty section list or an index past its end; the heading is then blank
        // and no items are drawn.
        const bool in_range = ui->section < ui->section_count;
        const char* section_name = in_range ? ui->sections[ui->section] : "";
        // The threshold is compared with the window's width, not the display's: in the normal
        // layout a display 688 wide gives exactly 640 and still gets two panes.
        if (size.x >= threshold) {
            const float list_w = m.large ? std::clamp(0.2f * size.x, 280.0f, 520.0f) : 190.0f;
            if (ImGui::BeginChild("##sections", ImVec2(list_w, body_h), true))
                draw_sections(ui, m, false);
            // As with End, EndChild is due even when BeginChild returned false.
            ImGui::EndChild();
            ImGui::SameLine();
            if (ImGui::BeginChild("##items", ImVec2(0, body_h), true)) {
                ImGui::TextColored(colour(t.highlight), "%s", section_name);
                ImGui::Separator();
                if (in_range) draw_items(ui, t, m);
            }
            ImGui::EndChild();
        } else {
            if (ImGui::BeginChild("##content", ImVec2(0, body_h), true)) {
                if (ui->in_section) {
                    // The branch has already been chosen, so a click here still draws the
                    // section's rows for the rest of this frame.
                    if (ImGui::SmallButton("< Back")) tarvo_runtime_ui_leave_section(ui);
                    ImGui::SameLine();
                    ImGui::TextColored(colour(t.highlight), "%s", section_name);
                    ImGui::Separator();
                    if (in_range) draw_items(ui, t, m);
                } else {
                    draw_sections(ui, m, true);
                }
            }
            ImGui::EndChild();
        }

        ImGui::Separator();
        if (m.large) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextDisabled("Tap a section or setting");
        } else {
            ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                ui->config.select_label ? ui->config.select_label : "Select",
                                ui->config.back_label ? ui->config.back_label : "Back");
        }
        // The status lasts for a number of drawn frames, not a time: 120 is two seconds at 60
        // frames per second. It counts down as it is shown.
        if (ui->status_frames > 0) {
            ImGui::SameLine();
            ImGui::TextColored(colour(t.highlight), "%s", ui->status);
            --ui->status_frames;
        }
        float resume_w = 2 * m.space_l + ImGui::CalcTextSize("Resume").x;
        // ImGui takes a button height of 0 as its default, which is the text height plus the frame
        // padding.
        float resume_h = 0.0f;
        if (m.large) {
            resume_w = std::max(resume_w, 320.0f);
            resume_h = bottom_h;
        }
        // Right-aligns the button; the lower bound keeps the offset from going negative in a
        // window narrower than the button.
        ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - resume_w));
        if (ImGui::Button("Resume", ImVec2(resume_w, resume_h))) tarvo_runtime_ui_close(ui);
    }
    ImGui::End();
    // Must equal the number of colours pushed above, which do not depend on the layout.
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(vars);
}

}  // namespace

// Call it once a frame between ImGui's NewFrame and Render. It does nothing without a state or an
// ImGui context.
extern "C" void tarvo_runtime_ui_render_imgui(TarvoRuntimeUi* ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, ui->config.theme_name);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (!ui->open) {
        // With the menu closed, the toast uses the normal metrics even when the large flag is set.
        if (tarvo_runtime_ui_toast_visible(ui)) draw_toast(ui, theme, metrics_for(theme, false, 0));
        return;
    }
    // A display without area, as with a minimised window, would give the layout nothing to divide
    // up.
    if (display.x <= 0 || display.y <= 0) return;
    // The background draw list lies behind the ImGui windows, so this darkens the game but not the
    // menu. A backdrop_dim of 0.5 gives 127.5, rounded to an alpha of 128.
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        ImVec2(0, 0), display,
        IM_COL32(0, 0, 0, static_cast<int>(std::lround(255.0f * ui->backdrop_dim))));
    const Metrics m = metrics_for(theme, ui->config.flags & TARVO_RUNTIME_UI_FLAG_LARGE,
                                  std::min(display.x, display.y));
    draw_window(ui, theme, m, display);
    if (tarvo_runtime_ui_toast_visible(ui)) draw_toast(ui, theme, m);
}
