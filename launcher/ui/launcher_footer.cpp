// The footer below every view: the rule, skip-launcher or Restore Defaults,
// focus recovery, QUIT GAME and PLAY or RESUME.
#include "launcher/ui/launcher_footer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_cartridge.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_setup.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// Draws the strip under the body and decides what its buttons do to the model. draw_footer places
// a left-hand control chosen by the view, then a secondary button, then PLAY, and hands the two
// netplay views to their own footers. A press of PLAY goes through launcher_play_pressed, which
// opens the BIOS prompt, sets the action to 1 once the patch and mod steps succeed, or sends the
// user to view 4. Pad state is kept between frames in focus_recovery, so that function is to be
// called at most once a frame.
constexpr float kRule = 1.5f, kRowGap = 22.25f, kRowH = 46.0f;
constexpr float kPlayW = 210.0f, kSecondW = 170.0f, kSecondGap = 12.0f;

const char* tr(const char* s) { return launcher_i18n_text(s); }

ImU32 u32(const LauncherRgba& c, float alpha_scale) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

// A press (not a repeat) of Backspace, or of a pad's right face button or
// Start, while nothing holds the keyboard or a popup is open.
bool focus_recovery(const LauncherModel* m) {
    static uint32_t held[8];
    bool pad = false;
    for (int i = 0; i < 8; ++i) {
        const uint32_t now = m->pad_instance[i] >= 0
                                 ? launcher_input_gamepad_button_mask(m->pad_instance[i]) & 0x42u
                                 : 0u;  // bit 1 the right face button, bit 6 Start
        // A bit counts when it is down now and was up at the last call: 0x02 with 0x00 held is a
        // press, 0x02 with 0x02 held is not. A slot without a pad stores 0, so a pad that joins
        // starts from all buttons up.
        pad = pad || (now & ~held[i]) != 0;
        held[i] = now;
    }
    const bool press = pad || imgui_compat::key_pressed(ImGuiKey_Backspace);
    // These tests come after the loop has stored the masks, so a button pressed while a popup is
    // open and kept down does not fire when the popup closes.
    return press && !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
           !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// Works on the item submitted last, so it must directly follow the button meant to get the focus.
// Clearing the flag makes the focus ring visible even after mouse use.
void take_focus() {
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    GImGui->NavDisableHighlight = false;
}

}  // namespace

bool launcher_commit_mods(LauncherModel* m) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    // The tests run left to right, so commit is called only on a provider that has one.
    if (!p || !p->commit || p->commit(p->user, launcher_model_effective_rom_path(m))) return true;
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s", launcher_mod_failure_text(p));
    return false;
}

bool launcher_play_enabled(const LauncherModel* m) {
    return launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
}

void launcher_play_pressed(LauncherModel* m) {
    // The BIOS block is tested first, so no patch is prepared and no mods are committed while it
    // holds. A failed commit leaves the action as it was, and the launcher stays open with
    // mod_status filled in.
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
    } else if (launcher_model_prepare_rom_patch(m)) {
        if (launcher_commit_mods(m)) m->action = 1;
    } else if (m->host.rom_patch_offered && m->settings.rom_patch_enabled) {
        launcher_model_set_view(m, 4);
    }
}

void launcher_play_tooltip(const LauncherModel* m, char* out, size_t size) {
    const char* noun = m->host.media_noun && *m->host.media_noun ? m->host.media_noun : "ROM";
    const bool no_media =
        !m->rom_selected || !m->rom_path[0] || std::strcmp(m->rom_size_label, "--") == 0;
    const int v = m->disc_verdict.verdict;
    // The first matching reason wins, so the user sees one obstacle at a time. The last branch
    // repeats the missing-media text for a PLAY that is disabled for some other reason.
    if (m->host.bios_file_name && launcher_model_bios_missing(m))
        std::snprintf(out, size, tr("Select the %s first"), m->host.bios_file_name);
    else if (m->host.bios_offered && !m->bios_optional && !m->bios_usable)
        std::snprintf(out, size, "%s",
                      tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    else if (no_media)
        std::snprintf(out, size, tr("Select a valid %s first"), noun);
    else if (m->profile && m->profile->media_kind == 1 && (v == 0 || v == 3))
        std::snprintf(out, size, tr("Select a verified %s first"), noun);
    else if (m->job_running)
        std::snprintf(out, size, "%s", tr("Wait for the current setup job to finish"));
    else
        std::snprintf(out, size, tr("Select a valid %s first"), noun);
}

void draw_footer(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& th = *theme;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 local = ImGui::GetCursorPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
        p, ImVec2(p.x + w, p.y + kRule), u32(th.border, 0.2f), u32(th.highlight, 0.7f),
        u32(th.highlight, 0.7f), u32(th.border, 0.2f));
    // The controls hang from this line, 1.5 + 22.25 = 23.75 pixels below the starting cursor.
    const float y = local.y + kRule + kRowGap;

    if (m->view == 0) {
        ImGui::SetCursorPos(ImVec2(local.x, y + (kRowH - ImGui::GetFrameHeight()) / 2));
        // The checkbox edits a copy; the setting itself changes through the model's request, and
        // the box is filled from the setting again next frame.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip))
            launcher_model_request_skip_toggle(m);
    } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(local.x, y + 6));
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34)))
            launcher_model_request_restore_defaults(m);
    }
    if (m->view == 3) draw_netplay_online_footer(m, local.x, y, w);
    if (m->view == 7) draw_netplay_room_footer(m, theme, local.x, y, w);
    if (m->view == 3 || m->view == 7) return;

    const bool recover = focus_recovery(m);
    bool focus_taken = false;
    // Laid out from the right edge: with w = 1000, PLAY starts at 790 and the secondary button at
    // 790 - 170 - 12 = 608.
    const float play_x = local.x + w - kPlayW;
    ImGui::SetCursorPos(ImVec2(play_x - kSecondW - kSecondGap, y));
    if (m->host.resume_mode) {
        if (neon_cta("##quit_game", tr("QUIT GAME"), ImVec2(kSecondW, kRowH), true, false))
            m->action = 2;
        // The secondary button, when drawn, gets the recovered focus ahead of PLAY.
        if (recover) take_focus(), focus_taken = true;
    } else if (m->host.netplay_enabled && m->view <= 2) {
        if (neon_cta("##netplay", tr("NETPLAY"), ImVec2(kSecondW, kRowH), true, false))
            launcher_model_set_view(m, 8);
        if (recover) take_focus(), focus_taken = true;
    }
    if (m->view == 8) return;

    ImGui::SetCursorPos(ImVec2(play_x, y));
    const bool enabled = launcher_play_enabled(m);
    if (neon_cta("##play", m->host.resume_mode ? tr("RESUME") : tr("PLAY"), ImVec2(kPlayW, kRowH),
                 enabled, true)) {
        // A press of an enabled PLAY and the tooltip of a disabled one exclude each other, so the
        // tip is built just when it is needed.
        launcher_play_pressed(m);
    } else if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        char tip[256];
        launcher_play_tooltip(m, tip, sizeof tip);
        ImGui::SetTooltip("%s", tip);
    }
    if (recover && !focus_taken) take_focus();
    // Refers to PLAY, the last item submitted, and makes it the initial keyboard and pad focus
    // when the window appears.
    ImGui::SetItemDefaultFocus();
}
