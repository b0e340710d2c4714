// The game panel of the dashboard.
#include "launcher/ui/launcher_game_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/platform/launcher_file_dialogs.h"
#include "launcher/ui/builtin_file_browser.h"
#include "launcher/ui/launcher_media_panels.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// Draws the dashboard panel for the chosen game: its art, the state of the media, the browse
// buttons and any notices or save controls. panel_game_draw is the entry point and passes on to
// draw_game_panel, which sizes the art first so that the blocks below it have room. The native
// picker is the usual way to choose a file, and a built-in one is offered when that is unavailable
// or has failed. When the panel does not fill its column, its height is carried over from the
// previous frame in a static.
const char* tr(const char* s) { return launcher_i18n_text(s); }
ImVec4 v4(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 u32(const LauncherRgba& c) { return ImGui::GetColorU32(v4(c)); }

const char* noun(const LauncherModel* m) {
    return m->host.media_noun && *m->host.media_noun ? m->host.media_noun : "ROM";
}

bool verifies_media(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }

// The disc number shown on the button and the title: 0 for none.
int numbered_disc(const LauncherModel* m) {
    // A single disc needs no number, and a number below 1 from the model also counts as none, so
    // callers test for n > 0.
    if (launcher_model_disc_count(m) <= 1) return 0;
    const int n = launcher_model_disc_number(m, launcher_model_disc_selected(m));
    return n > 0 ? n : 0;
}

// The host's patterns when it gives at least one, else the profile's.
struct Patterns {
    const char* const* list = nullptr;
    int count = 0;
    const char* desc = nullptr;
};
Patterns media_patterns(const LauncherModel* m) {
    // List, count and description are taken from the same source, so the description never belongs
    // to another list. With neither host patterns nor a profile the result is a null list and a
    // count of 0.
    if (m->host.media_patterns && m->host.media_pattern_count >= 1)
        return {m->host.media_patterns, m->host.media_pattern_count, m->host.media_filter_desc};
    if (m->profile)
        return {m->profile->media_patterns, m->profile->media_pattern_count,
                m->profile->media_filter_desc};
    return {};
}

void draw_box_art(float art_h, float panel_w, const LauncherTheme& th) {
    // The art fills the height first and is shrunk to the width if it has to be. A 600 x 400
    // picture at a height of 300 would be 450 wide; in a panel of 400 it becomes 400 x 266.7. The
    // caller must have checked that both picture sizes are above 0.
    float w = art_h * float(g_boxart.width) / float(g_boxart.height), h = art_h;
    if (w > panel_w) {
        w = panel_w;
        h = w * float(g_boxart.height) / float(g_boxart.width);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (panel_w - w) / 2);
    const ImVec2 a = ImGui::GetCursorScreenPos(), z(a.x + w, a.y + h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The integer texture id is widened to pointer size before it is turned into ImGui's texture
    // type.
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_boxart.id)), a, z,
                        ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    dl->AddRect(a, z, u32(th.border), 4, 0, 1);
    ImGui::Dummy(ImVec2(w, h));
}

// A disc case: the card, the jewel box, its three spine bars and the inset.
void draw_placeholder(float art_h, float panel_w, const LauncherTheme& th) {
    // The card is 0.72 times as wide as it is high, 216 for a height of 300, unless the panel is
    // narrower.
    const float cw = std::min(0.72f * art_h, panel_w);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (panel_w - cw) / 2);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, ImVec2(a.x + cw, a.y + art_h), u32(th.surface_raised), 6);
    dl->AddRect(a, ImVec2(a.x + cw, a.y + art_h), u32(th.border), 6);
    // J and K are the width and height of the box, and the details are fractions of them, so the
    // drawing scales as a whole. A card 216 wide gives J = 112.3 and K = 116.8.
    const float J = 0.52f * cw, K = 1.04f * J;
    const float x0 = a.x + (cw - J) / 2, y0 = a.y + (art_h - K) / 2;
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + J, y0 + K), u32(th.accent_deep), 0.1f * J);
    for (int i = 0; i < 3; ++i) {
        // The bars start at 0.2, 0.44 and 0.68 of the width and are 0.12 wide; the last ends at
        // 0.8, which leaves equal margins.
        const float bx = x0 + (0.2f + 0.24f * float(i)) * J;
        dl->AddRectFilled(ImVec2(bx, y0 - 0.05f * K), ImVec2(bx + 0.12f * J, y0 + 0.1f * K),
                          u32(th.accent), 0.03f * J);
    }
    dl->AddRectFilled(ImVec2(x0 + 0.16f * J, y0 + 0.3f * K),
                      ImVec2(x0 + J - 0.16f * J, y0 + K - 0.16f * K), u32(th.surface), 0.04f * J);
    ImGui::Dummy(ImVec2(cw, art_h));
}

void draw_media_state(LauncherModel* m, const LauncherTheme& th, float width) {
    if (verifies_media(m)) {
        draw_verdict_block(m, th, width);
        ImGui::Dummy(ImVec2(0, 10));
    } else {
        const bool chosen = m->rom_selected != 0, ok = launcher_model_rom_verified(m);
        state_mark(chosen && ok, th);
        ImGui::SameLine();
        char line[160];
        // The format is translated before it is filled in, so a translation must keep exactly one
        // %s for the noun. Nothing chosen takes precedence over the verified state.
        std::snprintf(line, sizeof line,
                      tr(!chosen ? "No %s loaded"
                         : ok    ? "%s verified"
                                 : "%s not recognized"),
                      noun(m));
        ImGui::TextColored(v4(!chosen ? th.text_dim : ok ? th.ok : th.warn), "%s", line);
        ImGui::Dummy(ImVec2(0, 10));
    }
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("meta", 2)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(v4(th.text_dim), "%s", tr("File"));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(m->rom_display_name);
    ImGui::EndTable();
}

void wrapped(const ImVec4& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

}  // namespace

float game_panel_art_height(const LauncherModel* m, float available) {
    // Estimates the height of everything but the art. Each addition stands for an optional block
    // of the panel, so changing such a block means changing its number here.
    float rest = verifies_media(m) ? 318 : 198;
    if (launcher_model_disc_count(m) > 1) rest += 62;
    if (m->save_ram_offered) rest += 96;
    if (launcher_password_offered(m)) rest += 96;
    if (m->host.bios_file_name && launcher_model_bios_missing(m)) rest += 110;
    if (msu1_offer_shown(m)) rest += 198;
    const float art = available - rest;
    // With 198 + 62 + 96 = 356 for the rest, 700 available pixels give art of 344. 500 would give
    // 144 and are raised to 248, while 900 would give 544 and are cut to 368.
    return art > 368 ? 368 : std::max(248.0f, art);
}

void game_panel_browse_label(const LauncherModel* m, char* out, size_t size) {
    // The label is cut at 47 characters here, however large the caller's buffer is.
    char label[48];
    const int n = numbered_disc(m);
    if (n > 0)
        std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), noun(m), n);
    else
        std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), noun(m));
    std::snprintf(out, size, "%s", label);
}

void game_panel_pick_title(const LauncherModel* m, char* out, size_t size) {
    const int n = numbered_disc(m);
    // Here the number is part of the translated format, so a translation must take a string
    // followed by an integer.
    if (n > 0)
        std::snprintf(out, size, tr("Select %s %d"), noun(m), n);
    else
        std::snprintf(out, size, tr("Select %s%s"), noun(m), "");
}

void draw_game_panel(LauncherModel* m, const LauncherTheme& th, bool fill_height) {
    // Measured before the child begins, so it is the column's free height. Inside the child it
    // would depend on s_height, and the art size would feed back on itself.
    const float available = ImGui::GetContentRegionAvail().y;
    static float s_height = 1;  // ImGui 1.86: the content height of the last frame
    // A height of 0 makes the child take all the remaining space. Otherwise it gets last frame's
    // height, which starts at 1 and is corrected after the first frame.
    ImGui::BeginChild("game", ImVec2(0, fill_height ? 0 : s_height), true,
                      fill_height ? 0 : ImGuiWindowFlags_NoScrollbar);
    const float panel_w = ImGui::GetContentRegionAvail().x;
    const float art_h = game_panel_art_height(m, available);
    // The sizes are tested as well as the id, because draw_box_art divides by both.
    if (g_boxart.id && g_boxart.width > 0 && g_boxart.height > 0)
        draw_box_art(art_h, panel_w, th);
    else
        draw_placeholder(art_h, panel_w, th);
    ImGui::Dummy(ImVec2(0, 10));
    draw_media_state(m, th, panel_w);

    ImGui::Dummy(ImVec2(0, 12));
    const Patterns pats = media_patterns(m);
    char label[48], title[128];
    game_panel_browse_label(m, label, sizeof label);
    if (ImGui::Button(label, ImVec2(panel_w, 34))) {
        game_panel_pick_title(m, title, sizeof title);
        request_rom_picker(m, title, pats.list, pats.count, pats.desc, false);
    }

    // Read once, after the button above, so the condition and the message go by the same value.
    const bool failed = g_native_picker_failed;
    if (failed || !launcher_native_file_picker_available()) {
        ImGui::TextColored(v4(th.text_dim), "%s",
                           tr(failed ? "The desktop file picker could not run."
                                     : "No desktop file picker (zenity/kdialog) found."));
        char builtin[64];
        std::snprintf(builtin, sizeof builtin, "%s %s%s", tr("Browse For"), noun(m),
                      tr(" (built-in)"));
        if (ImGui::Button(builtin, ImVec2(panel_w, 28))) {
            std::snprintf(title, sizeof title, tr("Select %s"), noun(m));
            PickRequest r = rom_pick_request(m, title, pats.list, pats.count, pats.desc, false);
            // The callback keeps the model pointer and may run in a later frame, so the model must
            // outlive the request. A null path leaves the current choice alone.
            r.on_pick = [m](const char* path) {
                if (path) launcher_model_set_rom(m, path);
            };
            open_builtin_picker(m, std::move(r));
        }
    }

    if (m->host.bios_file_name && launcher_model_bios_missing(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        char line[192];
        std::snprintf(line, sizeof line, "%s %s", m->host.bios_file_name, tr("required"));
        wrapped(v4(th.warn), line);
        if (m->bios_message[0]) wrapped(v4(th.text_dim), m->bios_message);
        wrapped(v4(th.text_dim), tr("Select it in Settings > System."));
    }
    if (m->job_message[0]) wrapped(v4(th.warn), m->job_message);
    draw_msu1_offer(m, th);
    // One rule and one row serve both offers, so either is enough to draw them.
    if (m->save_ram_offered || launcher_password_offered(m)) {
        ImGui::Dummy(ImVec2(0, 8));
        const ImVec2 a = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddLine(a, ImVec2(a.x + panel_w, a.y), u32(th.border));
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, th);
    }
    // The cursor stands one item spacing below the last item; that is taken off and the bottom
    // padding added. A cursor at 500 with spacing 8 and padding 12 gives 504. It must be read
    // before EndChild, while the cursor is still the child's.
    if (!fill_height)
        s_height = std::max(1.0f, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y +
                                      ImGui::GetStyle().WindowPadding.y);
    ImGui::EndChild();
}

extern "C" void panel_game_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;  // the registry may be walked without a model
    draw_game_panel(m, *theme, g_game_fill_h);
}
