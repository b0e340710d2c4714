// The dashboard's controller panel: one card per visible player with the pad
// picture, the pad-mode buttons, the source combo and the Configure button.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/ui/controller_draw.h"
#include "launcher/ui/controller_views.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

const char* t(const char* text) { return launcher_i18n_text(text); }

// Height of each player's card as measured in the last frame. The 260 is a starting value for the
// first frame, before anything has been measured.
float s_card_h[8] = {260, 260, 260, 260, 260, 260, 260, 260};

// Fallback modes for a profile without its own table. The values are what pad_mode stores: 1 for
// analog, 2 for digital.
constexpr LauncherPadMode kBuiltInModes[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};

bool own_modes(const LauncherSystemProfile* prof) {
    return prof && prof->pad_modes && prof->pad_mode_count > 0;
}

// Draws the pad centred in the width W. A texture that is not loaded leaves an empty 120 by 78
// space, so the controls below still have their place.
void picture(const LauncherModel* m, int p, float W) {
    const LauncherSystemProfile* prof = m->profile;
    const LauncherTexture* tex = &g_pad;
    // With the built-in modes a keyboard player always sees the digital pad, in step with the
    // disabled Analog button. Otherwise pad_mode 2 picks the digital picture and any other value
    // the analog one.
    if (prof && prof->pad_image_analog) {
        if (m->settings.source[p] == 1 && !own_modes(prof))
            tex = &g_pad_digital;
        else
            tex = m->settings.pad_mode[p] == 2 ? &g_pad_digital : &g_pad_analog;
    }
    if (tex->id && tex->width > 0 && tex->height > 0) {
        // The smaller ratio keeps the proportions and fits the picture into 120 by 78: a 240 by
        // 100 texture gets min(0.5, 0.78) and is drawn at 120 by 50.
        const float s = std::min(120.0f / tex->width, 78.0f / tex->height);
        const float w = tex->width * s;
        if (W - w > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - w) / 2);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->id)),
                     ImVec2(w, tex->height * s));
    } else {
        if (W - 120 > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - 120) / 2);
        ImGui::Dummy(ImVec2(120, 78));
    }
    ImGui::Dummy(ImVec2(0, 6));
}

void mode_buttons(LauncherModel* m, const LauncherTheme& th, int p, float W) {
    const LauncherSystemProfile* prof = m->profile;
    const bool own = own_modes(prof);
    const LauncherPadMode* modes = own ? prof->pad_modes : kBuiltInModes;
    const int k = own ? std::min(prof->pad_mode_count, 8) : 2;
    // The buttons share the width left after the 4-pixel gaps: with W at 308, two modes get 152
    // each and three get 100.
    const float w = (W - 4.0f * (k - 1)) / k;
    for (int i = 0; i < k; ++i) {
        if (i) ImGui::SameLine(0, 4);
        ImGui::PushID(i);
        const bool selected = modes[i].value == m->settings.pad_mode[p];
        // The keyboard cannot take the built-in Analog mode. Modes from a profile's own table stay
        // enabled whatever their value.
        const bool disabled = modes[i].value == 1 && m->settings.source[p] == 1 && !own;
        if (disabled) {
            // Both branches must push exactly four colours, here three in the loop and one for the
            // text, to match the single PopStyleColor(4) below.
            for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
                ImGui::PushStyleColor(c, im_colour(th.control));
            ImGui::PushStyleColor(ImGuiCol_Text, im_colour(th.text_dim));
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, im_colour(selected ? th.accent : th.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                                  im_colour(selected ? th.accent : th.control_hover));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_colour(th.accent));
            ImGui::PushStyleColor(ImGuiCol_Text, im_colour(selected ? th.on_accent : th.text));
        }
        if (disabled) ImGui::BeginDisabled();
        if (ImGui::Button(t(modes[i].label), ImVec2(w, 28)))
            launcher_model_set_pad_mode(m, p, modes[i].value);
        if (disabled) ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
}

// Fills the right half of the Configure button's row, so it must be called straight after that
// button. The text follows the chosen source alone: the keyboard counts as connected too.
void status(const LauncherModel* m, const LauncherTheme& th, int p, float W) {
    const float s = th.space_s;
    const bool connected = m->settings.source[p] != 0;
    const char* text = t(connected ? "connected" : "not assigned");
    const float line = ImGui::GetTextLineHeight();
    ImGui::SameLine(0, s);
    const float half = (W - s) / 2;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The 18 is the 10-pixel dot plus the 8-pixel gap before the text. With a half of 150 and text
    // 72 wide, the pair starts 30 pixels in.
    const float x = at.x + std::max(0.0f, (half - (ImGui::CalcTextSize(text).x + 18)) / 2);
    // 32 is the height of the Configure button, so the line is centred against it.
    const float y = at.y + (32 - line) / 2;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const LauncherRgba& c = connected ? th.ok : th.text_dim;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 centre(x + 5, y + line / 2);
    if (connected)
        dl->AddCircleFilled(centre, 5, ImGui::ColorConvertFloat4ToU32(im_colour(c)));
    else
        dl->AddCircle(centre, 5, ImGui::ColorConvertFloat4ToU32(im_colour(c)), 0, 1.5f);
    // Draw-list shapes do not move the ImGui cursor; this blank item reserves the dot's room so
    // that the text lands beside it.
    ImGui::Dummy(ImVec2(10, line));
    ImGui::SameLine(0, 8);
    ImGui::TextColored(im_colour(c), "%s", text);
}

}  // namespace

// Counts how many cards at least 300 wide fit, with one gap added since the last card needs none:
// a width of 940 and a gap of 20 give 960 / 320 = 3. The result is at least 1 and no more than the
// player count.
int player_card_columns(float width, float gap, int players) {
    const int n = std::clamp(players, 1, 8);
    const int c = static_cast<int>((width + gap) / (300 + gap));
    return std::clamp(c, 1, n);
}

// Draws one card's content from top to bottom. The pushed player index keeps "##src" and the
// buttons of different players from sharing ImGui ids, and begin_section must be closed by
// end_section.
void draw_player_panel(LauncherModel* m, const LauncherTheme& th, int p, float w) {
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", t("PLAYER"), p + 1);
    char id[16];
    std::snprintf(id, sizeof id, "player%d", p);
    const ControllerSection sec = begin_section(id);
    ImGui::PushID(p);
    eyebrow_tracked(title);
    const float W = std::min(w, sec.width) - 2 * ImGui::GetStyle().WindowPadding.x;
    picture(m, p, W);
    if (m->host.player_sources_offered && m->host.pad_modes_offered) mode_buttons(m, th, p, W);
    ImGui::SetNextItemWidth(W);
    if (ImGui::BeginCombo("##src", t(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    // The width equals the half that status computes, so the button and the status text split the
    // row evenly.
    if (ImGui::Button(t("Configure"), ImVec2((W - th.space_s) / 2, 32)))
        launcher_model_open_config(m, p);
    status(m, th, p, W);
    ImGui::PopID();
    end_section(sec);
}

extern "C" void panel_controller_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme || m->host.controller_panel_hidden) return;
    const LauncherTheme& th = *theme;
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    const float W = ImGui::GetContentRegionAvail().x, g = th.space_m;
    const int c = player_card_columns(W, g, n);
    // The gaps are taken off before dividing: 940 wide with three columns and gaps of 20 gives
    // (940 - 40) / 3 = 300. A result under one pixel falls back to the full width.
    float w = (W - (c - 1) * g) / c;
    if (w < 1) w = W;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            // Cards stay on the row until the column count is reached: with three columns, player
            // index 3 opens the second row.
            if (i % c)
                ImGui::SameLine(0, g);
            else
                ImGui::Dummy(ImVec2(0, g));
        }
        char id[16];
        std::snprintf(id, sizeof id, "pc%d", i);
        // ImGui 1.86 children keep the height they are given: each card
        // takes the height its content had in the last frame.
        ImGui::BeginChild(id, ImVec2(w, std::max(s_card_h[i], 1.0f)), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse);
        draw_player_panel(m, th, i, w);
        // The cursor stands one item spacing below the last item, so that spacing is taken off. It
        // must be read before EndChild, while the cursor still belongs to the card, and takes
        // effect in the next frame.
        s_card_h[i] = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
        ImGui::EndChild();
    }
}
