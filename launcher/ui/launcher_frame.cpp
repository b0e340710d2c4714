// One launcher frame: background, header with the view buttons, the body of
// the current view, the footer and the modals in their fixed order.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_text.h"
#include "launcher/ui/builtin_file_browser.h"
#include "launcher/ui/controller_views.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/mod_pages.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// Builds the whole launcher picture once per frame from the model and the theme. draw_ui paints
// the background, opens one window over the full viewport and fills it from top to bottom: header,
// body, footer, then the setup wizard and the modals. The model's view number selects both the
// header buttons and the body, and its flags decide which modals are open. Buttons do not change
// settings here; they call launcher_model functions, and the result shows when the model is next
// read.
constexpr float kButtonW = 110.0f, kButtonH = 34.0f, kButtonGap = 6.0f;
// The 92 pixels kept below the body must hold the footer: its rule, gap and row take 1.5 + 22.25 +
// 46 = 69.75. A taller footer needs a larger value here, or it runs past the window's content.
constexpr float kMinBody = 80.0f, kBelowBody = 92.0f;

ImU32 u32(const LauncherRgba& c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

void draw_background(const LauncherTheme& th) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 p = vp->Pos, s = vp->Size;
    // Two gradients meet at 42% of the height, with the same colour on both sides of the seam. In
    // a 720-pixel viewport that is 302.4 pixels down.
    const float mid = p.y + s.y * 0.42f;
    // The colours go clockwise from the top left: two for the upper corners, then two for the
    // lower ones.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + s.x, mid), u32(th.bg), u32(th.bg), u32(th.bg_mid),
                                u32(th.bg_mid));
    dl->AddRectFilledMultiColor(ImVec2(p.x, mid), ImVec2(p.x + s.x, p.y + s.y), u32(th.bg_mid),
                                u32(th.bg_mid), u32(th.bg), u32(th.bg));
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + s.x, p.y + 90), u32(th.accent, 0.1f),
                                u32(th.accent, 0.1f), u32(th.accent, 0.0f), u32(th.accent, 0.0f));
    if (th.scanlines) {
        // The foreground list is drawn over all windows, so the lines cover the modals too. One
        // pixel in three is painted, which makes 240 rectangles for a height of 720.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        for (float y = p.y; y < p.y + s.y; y += 3)
            fg->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + s.x, y + 1), u32(th.scanline_colour));
    }
}

// The default size is the one launcher_header_buttons_x reckons with; a header button of another
// width would break the right alignment.
bool button(const char* label, float w = kButtonW, float h = kButtonH) {
    return ImGui::Button(label, ImVec2(w, h));
}

void draw_header(LauncherModel* m, const LauncherTheme& th) {
    const float y0 = ImGui::GetCursorPosY();
    ImGui::BeginGroup();
    // The scale belongs to the window, not to the text, so it has to go back to 1 before anything
    // else is drawn.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(lm_text_or(m->host.title, ""));
    ImGui::SetWindowFontScale(1.0f);
    // With a null fallback the call doubles as the test for a console name; without one the title
    // stands alone and the header gets shorter.
    if (lm_text_or(m->host.console_name, nullptr))
        ImGui::TextColored(ImVec4(th.text_dim.r, th.text_dim.g, th.text_dim.b, th.text_dim.a), "%s",
                           m->host.console_name);
    ImGui::EndGroup();
    // Taken before the cursor goes back up for the buttons, since the rule has to clear the title
    // as well.
    const float after_title = ImGui::GetCursorPosY();
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosY(y0 + 6);
    if (m->view == 0) {
        const bool mods = m->host.mods != nullptr, assist = m->host.assist_mode != 0;
        const bool credits = m->credits && m->credits[0];
        // Each true flag adds one. With mods and credits but no assist, n is 3 and the row is 3 *
        // 110 + 2 * 6 = 342 pixels wide. The count must agree with the buttons drawn below, or the
        // row no longer ends at the right edge.
        const int n = 1 + mods + assist + credits;
        ImGui::SetCursorPosX(launcher_header_buttons_x(right, n));
        if (button("Settings")) launcher_model_set_view(m, 1);
        if (mods) {
            ImGui::SameLine(0, kButtonGap);
            if (button("Mods")) launcher_model_set_view(m, 4);
        }
        if (assist) {
            ImGui::SameLine(0, kButtonGap);
            if (button("Assist Tools")) launcher_model_set_view(m, 5);
        }
        if (credits) {
            ImGui::SameLine(0, kButtonGap);
            if (button("Credits")) launcher_model_set_view(m, 6);
        }
    } else if (m->view == 7) {
        // View 7 gets a summary in place of a Back button.
        if (np_offered(m)) np_header_lobby_summary(m, &th, right);
    } else {
        const bool name = (m->view == 3 || m->view == 8) && np_offered(m);
        // The name button stands to the left of Back, so the start moves a further 170 + 6 = 176
        // pixels left when it is shown.
        ImGui::SetCursorPosX(launcher_header_buttons_x(right, 1) - (name ? 170 + kButtonGap : 0));
        if (name) {
            np_header_name_button(m);
            ImGui::SameLine(0, kButtonGap);
        }
        // Views 3 and 9 go back to 8, the others to 0, so leaving view 9 takes two steps.
        if (button("< Back")) launcher_model_set_view(m, m->view == 3 || m->view == 9 ? 8 : 0);
    }
    // The rule goes below the lower of the title block and the buttons, plus 8 pixels.
    ImGui::SetCursorPosY(std::max(after_title, y0 + 6 + kButtonH) + 8);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
        a, ImVec2(a.x + w, a.y + 2), u32(th.highlight, 0.9f), u32(th.highlight, 0.15f),
        u32(th.highlight, 0.15f), u32(th.highlight, 0.9f));
    // Drawing into the draw list does not move the cursor; this reserves the 2 pixels of the rule
    // and 12 of space under it.
    ImGui::Dummy(ImVec2(w, 2 + 12));
}

void draw_body(LauncherModel* m, const LauncherTheme& th, float width) {
    const float h = launcher_body_height(ImGui::GetContentRegionAvail().y);
    // A transparent child lets the background gradient show through. The colour is popped after
    // EndChild, so the push and pop stay paired whatever the view draws.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // ImGui wants EndChild after BeginChild whatever it returns, so the result is not tested and
    // the switch must not return early.
    ImGui::BeginChild("body", ImVec2(0, h));
    const LauncherSystemProfile* prof = m->profile;
    switch (m->view) {
        case 0:
            // The profile may be null; the panel list is then passed as null.
            draw_dashboard(m, prof ? prof->dashboard_panels : nullptr, 2, th,
                           static_cast<int>(width));
            break;
        case 1:
            draw_settings(m, th);
            break;
        case 2:
            // The page comes from the profile's panel list, looked up by name. Without a profile,
            // a matching panel or a draw function the body stays empty.
            if (const LauncherPanel* p =
                    find_composed(prof ? prof->controller_panels : nullptr, "controller_config", m);
                p && p->draw)
                p->draw(m, &th);
            break;
        case 3:
            draw_netplay(m, &th);
            break;
        case 7:
            draw_lobby(m, &th);
            break;
        case 8:
            draw_netplay_mode_page(m, &th);
            break;
        case 9:
            draw_netplay_signin_page(m, &th);
            break;
        case 6:
            ImGui::BeginChild("credits_page", ImVec2(0, 0), true);
            eyebrow_tracked("CREDITS");
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  ImVec4(th.text.r, th.text.g, th.text.b, th.text.a));
            // Passed through "%s" so that a percent sign in the credits is printed and not read as
            // a format.
            ImGui::TextWrapped("%s", m->credits && m->credits[0]
                                         ? m->credits
                                         : "Credits have not been supplied for this title.");
            ImGui::PopStyleColor();
            ImGui::EndChild();
            break;
        case 4:
            draw_mods_view(m, th);
            break;
        case 5:
            draw_assist_tools(m, th);
            break;
        default:
            break;
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// A modal open while its flag is set; closed the first frame it is clear.
bool begin_modal(const char* title, bool flag) {
    // The model's flag is the master and the ImGui popup follows it. The title is also the popup's
    // ID, so opening, testing and drawing must use the same string at the same level of the ID
    // stack.
    if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the middle of the window, not its corner, on the viewport's centre.
    // Set on appearing only, so the user can drag the modal afterwards.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    // A button's handler clears the flag after the popup has been submitted, so the closing
    // happens here a frame later. CloseCurrentPopup works only between begin and end, hence the
    // EndPopup before returning false. Callers call EndPopup only after true.
    if (!flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void wrapped(float width, const char* text) {
    // The wrap position is measured from the window's left edge, not from the cursor: with the
    // cursor at 8 and a width of 420 it is 428. An auto-resizing modal takes its width from its
    // contents, so the text needs this fixed limit.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void draw_modals(LauncherModel* m, const LauncherTheme& th) {
    const ImVec4 warn(th.warn.r, th.warn.g, th.warn.b, th.warn.a);
    const ImVec4 dim(th.text_dim.r, th.text_dim.g, th.text_dim.b, th.text_dim.a);
    if (begin_modal("Switch BIOS?", m->bios_confirm_open)) {
        // The model may supply its own explanation and button label; null for either selects the
        // built-in wording.
        const char* note = launcher_model_bios_prepare_note(m);
        wrapped(420, note ? note
                          : "This retail BIOS is not compiled into the current build yet. "
                            "Generate & rebuild will emit its BIOS C and rebuild the game binary "
                            "with your current disc and toolchain. OpenBIOS switches never need "
                            "this \xE2\x80\x94 use Use OpenBIOS instead.");
        ImGui::Dummy(ImVec2(0, 8));
        // With no pending path the choice is shown as OpenBIOS.
        if (m->bios_pending_path[0]) {
            ImGui::TextColored(dim, "Selected:");
            wrapped(420, m->bios_pending_path);
        } else {
            ImGui::TextUnformatted("Selected: OpenBIOS");
        }
        if (m->bios_message[0]) ImGui::TextColored(warn, "%s", m->bios_message);
        ImGui::Dummy(ImVec2(0, 12));
        const char* primary = launcher_model_bios_prepare_button(m);
        if (button(primary ? primary : "Generate & rebuild\xE2\x80\xA6", 200, 32))
            launcher_model_bios_confirm_accept(m);
        ImGui::SameLine();
        if (button("Use OpenBIOS", 130, 32)) {
            // Cancelled first, so that the cancel applies to the pending switch and not to the
            // request made on the next line.
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
        ImGui::SameLine();
        if (button("Cancel", 100, 32)) launcher_model_bios_confirm_cancel(m);
        ImGui::EndPopup();
    }
    // Unlike the modal above, this one shows the path already in the settings, not a pending one,
    // and its buttons call the separate bios_play functions.
    if (begin_modal("BIOS not ready to Play", m->bios_play_prompt)) {
        const char* note = launcher_model_bios_prepare_note(m);
        wrapped(440, note ? note
                          : "The selected retail BIOS is not compiled into this build. Generate & "
                            "rebuild with it (same disc and toolchain), switch to OpenBIOS to Play "
                            "without rebuilding, or cancel and keep the current selection.");
        if (m->settings.bios_path[0])
            ImGui::Text("Current selection: %s", m->settings.bios_path);
        else
            ImGui::TextUnformatted("Current selection: OpenBIOS");
        if (m->bios_message[0]) ImGui::TextColored(warn, "%s", m->bios_message);
        const char* primary = launcher_model_bios_prepare_button(m);
        if (button(primary ? primary : "Generate & rebuild\xE2\x80\xA6", 200, 32))
            launcher_model_bios_play_generate(m);
        ImGui::SameLine();
        if (button("Use OpenBIOS", 130, 32)) launcher_model_bios_play_use_openbios(m);
        ImGui::SameLine();
        if (button("Cancel", 100, 32)) launcher_model_bios_play_cancel(m);
        ImGui::EndPopup();
    }
    if (begin_modal("Optimize FMV Playback?", m->confirm_pgo)) {
        wrapped(460,
                "This will rebuild an instrumented binary, run the intro FMV in PGO training "
                "mode (video window open \xE2\x80\x94 do not close or interact with it), then "
                "rebuild the game with those profiles. Existing generated C is reused; the "
                "setup wizard is not run.");
        ImGui::Dummy(ImVec2(0, 8));
        // wrapped() has no colour parameter and draws in the current text colour, so a coloured
        // paragraph is enclosed in a push and a pop.
        ImGui::PushStyleColor(ImGuiCol_Text, warn);
        wrapped(460,
                "Expect several minutes. Keep this launcher open until training finishes, "
                "then the optimized binary relaunches.");
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushStyleColor(ImGuiCol_Text, dim);
        wrapped(460,
                "Each peer may run this independently for rollback netplay. Digests must "
                "still match.");
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 12));
        // Training starts from this button alone; until then the modal has changed nothing.
        if (button("Start training", 160, 32)) launcher_model_pgo_confirm_accept(m);
        ImGui::SameLine();
        if (button("Cancel", 100, 32)) launcher_model_pgo_confirm_cancel(m);
        ImGui::EndPopup();
    }
    if (begin_modal("Apply FMV Timing Opt?", m->confirm_fmv_timing)) {
        wrapped(460,
                "This regenerates game C from game.toml (including load_charge_batch for VLC "
                "leaves), then rebuilds. It does not disable load-delay and does not run PGO "
                "training.");
        ImGui::PushStyleColor(ImGuiCol_Text, warn);
        wrapped(460,
                "Expect a few minutes for generate + rebuild. The launcher will relaunch the "
                "new binary when done.");
        ImGui::PopStyleColor();
        ImGui::PushStyleColor(ImGuiCol_Text, dim);
        wrapped(460,
                "Both peers need the same load_charge_batch setting for matching rollback "
                "digests.");
        ImGui::PopStyleColor();
        // Accept and cancel are both left to the model; the modal closes once confirm_fmv_timing
        // is clear.
        if (button("Generate & rebuild", 180, 32)) launcher_model_fmv_timing_confirm_accept(m);
        ImGui::SameLine();
        if (button("Cancel", 100, 32)) launcher_model_fmv_timing_confirm_cancel(m);
        ImGui::EndPopup();
    }
    draw_builtin_picker_modal(m, th);
    if (begin_modal("Skip the launcher on boot?", m->confirm_skip_launcher)) {
        wrapped(420,
                "The launcher will no longer appear - the game boots straight in. Run with "
                "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back.");
        // The height of 0 lets ImGui use its default button height. The footer's checkbox merely
        // asks for the change, and it is settled by one of these two buttons.
        if (button("Cancel", 120, 0)) launcher_model_skip_cancel(m);
        ImGui::SameLine();
        if (button("Skip on Boot", 140, 0)) launcher_model_skip_confirm(m);
        ImGui::EndPopup();
    }
    draw_netplay_modals(m, &th);
    if (begin_modal("Restore default settings?", m->confirm_restore_defaults)) {
        wrapped(420,
                "This resets display, audio, controller, and launcher choices. Your selected "
                "ROM, SRAM, and save states are not changed.");
        if (button("Cancel", 120, 0)) launcher_model_cancel_restore_defaults(m);
        ImGui::SameLine();
        if (button("Restore Defaults", 150, 0)) launcher_model_restore_defaults(m);
        ImGui::EndPopup();
    }
}

}  // namespace

// There is one gap fewer than there are buttons. With right = 1000, one button starts at 890 and
// three start at 1000 - (330 + 12) = 658.
float launcher_header_buttons_x(float right, int count) {
    return right - (count * kButtonW + (count - 1) * kButtonGap);
}

// 600 pixels available give a body of 508; 150 would give 58 and are raised to 80, at the cost of
// the footer's room.
float launcher_body_height(float available) { return std::max(kMinBody, available - kBelowBody); }

void draw_ui(LauncherModel* m, const LauncherTheme* theme, float width) {
    const LauncherTheme& th = *theme;
    draw_background(th);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Set every frame without a condition, so the window follows a resized viewport.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The window is transparent because draw_background paints behind it. Begin has used the
    // colour by the time it is popped, so the modals keep their own background.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    // Runs ahead of the header, so what it changes in the model is already seen by the header,
    // body and footer of this frame.
    np_follow_lobby(m);
    draw_header(m, th);
    draw_body(m, th, width);
    draw_footer(m, theme);
    draw_setup_wizard_modal(m, theme);
    // The modals are submitted inside the main window, before its End, which gives their popup IDs
    // the same parent in each frame.
    draw_modals(m, th);
    ImGui::End();
}
