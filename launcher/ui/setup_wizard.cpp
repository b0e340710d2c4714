// The first-run setup wizard: when it shows, its placement, the page choice,
// the tool-chain page and the drawing helpers its pages share.
#include "launcher/ui/setup_wizard.h"

#include <imgui.h>
#include <strings.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_job.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_text.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/setup_wizard_draw.h"
#include "launcher/ui/setup_wizard_picks.h"
#include "platform/child_process.h"

// Each frame, draw_setup_wizard_modal polls the model's job first, then gives the frame either to
// the progress modal or to one popup holding the embedded browser, the toolchain page or the media
// page. The state lives in LauncherModel: pages read it afresh every frame, and their buttons
// change it or start a job through launcher_model calls. A page returns true once a job is
// running, and the modal then closes its popup and draws the progress modal in the same frame. The
// wz_ helpers keep no state of their own.
const char* const kSetupToolchainRepoLabel = "zeltrin/zeltrin-toolchains";
const char* const kSetupToolchainRepoUrl = "https://github.com/zeltrin/zeltrin-toolchains";
const char* const kSetupToolchainReleasesUrl =
    "https://github.com/zeltrin/zeltrin-toolchains/releases";
const char* const kSetupDumperUrl = "https://github.com/superg/redumper";

namespace {

const char kWizard[] = "First-run setup";
const char kEmDash[] = "\xE2\x80\x94";

// Tries the needle at each position of hay. strncasecmp stops at a terminator, so a needle longer
// than the rest of hay simply fails to match. An empty hay gives false, even for an empty needle.
bool contains_nocase(const char* hay, const char* needle) {
    const size_t n = std::strlen(needle);
    for (const char* p = hay; *p; ++p)
        if (strncasecmp(p, needle, n) == 0) return true;
    return false;
}

}  // namespace

// Matches substrings in any case, and the first group that hits wins, so a longer name such as
// "Sony PlayStation" still gives 1. A null, empty or unknown name gives 0, which the pages treat
// as the generic case.
int setup_console_kind(const char* name) {
    if (!name || !*name) return 0;
    if (contains_nocase(name, "PLAYSTATION") || contains_nocase(name, "psx") ||
        contains_nocase(name, "ps1"))
        return 1;
    if (contains_nocase(name, "GAME BOY ADVANCE") || contains_nocase(name, "gba")) return 2;
    if (contains_nocase(name, "SUPER NINTENDO") || contains_nocase(name, "snes")) return 3;
    return 0;
}

const char* setup_versions_line(const char* installed, const char* latest, char out[160]) {
    // The size is written out because an array parameter is really a pointer, so sizeof out would
    // not give 160. Both texts are dereferenced and must not be null. With "v1" and an empty
    // latest the line reads "Installed: v1   Latest: —".
    std::snprintf(out, 160, "Installed: %s   Latest: %s", *installed ? installed : kEmDash,
                  *latest ? latest : kEmDash);
    return out;
}

void wz_wrapped(const LauncherRgba& colour, const char* text, float wrap_x) {
    ImGui::PushStyleColor(ImGuiCol_Text, wz_colour(colour));
    ImGui::PushTextWrapPos(wrap_x);
    // Unformatted output keeps a percent sign in a status text or path from being read as a
    // format. The wrap position and colour are popped in reverse order so later items are
    // unaffected.
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void wz_badge(bool ok, const LauncherTheme& th) {
    // Lowers the plain text to the baseline of framed widgets, so the badge lines up with a Browse
    // button later on the row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(wz_colour(ok ? th.ok : th.warn), "%s", ok ? "OK" : "Needed");
    ImGui::SameLine();
}

bool wz_button(const char* label, ImVec2 size, bool enabled, const char* hover) {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the disabled
    // state is when the reason matters most. The test refers to the last item, so it has to come
    // before another widget is submitted.
    if (hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", hover);
    return pressed && enabled;
}

void wz_link(const char* label, const char* address, const LauncherTheme& th) {
    // The position is taken before the button is submitted, because the button moves the cursor
    // on. The invisible button supplies layout, hover and click, and the text is then painted over
    // the same rectangle. The label must not be empty, since InvisibleButton needs a non-zero
    // size.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(label);
    // The address goes into the ID, so two links with the same label but different targets stay
    // separate items.
    ImGui::PushID(address);
    const bool clicked = ImGui::InvisibleButton(label, size);
    ImGui::PopID();
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(wz_colour(th.accent));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(at, colour, label);
    if (ImGui::IsItemHovered()) {
        // The underline runs along the bottom edge of the text: at (100, 50) with a size of 80 by
        // 13 it goes from (100, 63) to (180, 63).
        dl->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), colour);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", address);
    }
    if (clicked) BrantovexV4::platform_open_web_address(address);
}

void wz_status_lines(const LauncherModel* m, const LauncherTheme& th, float wrap_x) {
    if (m->job_status[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        wz_wrapped(th.ok, m->job_status, wrap_x);
    }
    if (m->job_message[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        wz_wrapped(th.warn, m->job_message, wrap_x);
    }
    // Added even when both lines are empty, so the button row keeps its distance from the content
    // above.
    ImGui::Dummy(ImVec2(0, 14));
}

bool draw_setup_toolchain_page(LauncherModel* m, const LauncherTheme& th, float wrap) {
    // Update wording needs a working install, a pending update and no decision to keep the current
    // one. In any other case the page reads as a first install.
    const bool update =
        m->toolchain_is_ready && m->toolchain_update_pending && !m->toolchain_keep_current;
    const char* title = lm_text_or(m->host.title, "this game");
    char text[512];
    ImGui::TextColored(wz_colour(th.accent), "%s", update ? "Toolchain update" : "Build tools");
    // Both formats take exactly one %s, the title, so the single argument fits whichever is
    // chosen. The buffer is used again for the zip hint once this text has been drawn.
    std::snprintf(text, sizeof text,
                  update ? "%s found a newer portable cmake/clang pack. Update now (recommended), "
                           "keep your current install for this session, or install from an "
                           "offline zip."
                         : "%s builds game sources on your machine. Install the portable "
                           "cmake/clang pack (cmake-clang-v1), or provide a matching zip for "
                           "offline setup.",
                  title);
    wz_wrapped(th.text_dim, text, wrap);

    ImGui::Dummy(ImVec2(0, 12));
    ImGui::TextUnformatted("1. Portable toolchain");
    wz_wrapped(th.text_dim,
               "Automatic download pulls the latest cmake-clang-v1 release and caches it for "
               "reuse across titles (no per-game version pin). Uncheck to browse a local zip "
               "instead (for offline machines, grab a release asset from the repo below).",
               wrap);
    if (update || m->toolchain_installed[0] || m->toolchain_latest[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        char versions[160];
        ImGui::TextColored(
            wz_colour(update ? th.warn : th.ok), "%s",
            setup_versions_line(m->toolchain_installed, m->toolchain_latest, versions));
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextColored(wz_colour(th.text_dim), "Source / manual download:");
    ImGui::SameLine();
    wz_link(kSetupToolchainRepoLabel, kSetupToolchainRepoUrl, th);

    ImGui::Dummy(ImVec2(0, 6));
    // Checkbox needs a bool to write to, so the model's flag is copied out and stored back only on
    // a click. Turning the download on also clears the error line, which would otherwise linger
    // beside the new choice.
    bool automatic = m->toolchain_auto_download != 0;
    if (ImGui::Checkbox(
            update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
            &automatic)) {
        m->toolchain_auto_download = automatic;
        if (automatic) m->job_message[0] = 0;
    }
    if (!m->toolchain_auto_download) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextUnformatted("Toolchain zip");
        std::snprintf(text, sizeof text,
                      "Select a cmake-clang-v1-*.zip downloaded from the %s releases.",
                      kSetupToolchainRepoLabel);
        wz_wrapped(th.text_dim, text, wrap);
        wz_link("Open zeltrin-toolchains releases", kSetupToolchainReleasesUrl, th);
        ImGui::Dummy(ImVec2(0, 4));
        const bool has_zip = m->toolchain_zip_path[0] != 0;
        wz_badge(has_zip, th);
        char shown[512];
        elide_left(has_zip ? m->toolchain_zip_path : "(none selected)", 320, shown, sizeof shown);
        ImGui::TextColored(wz_colour(has_zip ? th.text : th.text_dim), "%s", shown);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        const bool browse = ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32));
        ImGui::PopStyleVar();
        if (browse) {
            // Static, so the pattern array still exists if the picker answers after this call has
            // returned. The callback captures the model pointer by value for the same reason,
            // which means the model must outlive the picker.
            static const char* const kZip[1] = {"*.zip"};
            setup_pick_file(m, "Select cmake-clang-v1 toolchain zip", kZip, 1,
                            "Toolchain zip archives", has_zip ? m->toolchain_zip_path : "",
                            [m](const char* path) { setup_toolchain_zip_picked(m, path); });
        }
    }
    wz_status_lines(m, th, wrap);

    bool started = false;
    if (wz_button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34),
                  launcher_model_can_advance_toolchain(m),
                  launcher_model_can_advance_toolchain(m)
                      ? nullptr
                      : "Enable automatic download or select a toolchain zip")) {
        launcher_model_start_ensure_toolchain(m);
        // The running flag, not the click, decides the result: if the start call leaves no job
        // running, the page stays open and can show the model's message.
        started = m->job_running != 0;
    }
    // Skipping makes sense only when a usable install exists, which update implies. The button is
    // left out in the frame where the job has just started.
    if (update && !started) {
        ImGui::SameLine();
        if (wz_button("Skip for now##tc_skip", ImVec2(140, 34), true,
                      "Keep the installed toolchain for this session."))
            launcher_model_skip_toolchain_update(m);
    }
    return started;
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* theme) {
    // A popup nothing draws any more is closed by ImGui itself.
    if (!m->host.setup_offered || (!m->setup_wizard_open && !m->job_running)) return;
    const LauncherTheme& th = *theme;
    // Polled before the flags below are read, because collecting a finished job can change both
    // job_running and setup_wizard_open.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    // The job that just ended may have closed the wizard.
    if (!m->setup_wizard_open) return;

    const bool browser = setup_browser_embedded_open();
    // Opened only when closed, so the popup comes back after a progress modal without being
    // reopened every frame.
    if (!ImGui::IsPopupOpen(kWizard)) ImGui::OpenPopup(kWizard);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Centred through the 0.5 pivot on every frame, so the popup stays in the middle when its page
    // or height changes.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(browser ? 720.0f : 640.0f, 0), ImGuiCond_Always);
    // The height of 0 above means fit to content, and this caps it at 92% of the viewport: at 1080
    // pixels high the limit is about 993.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
    // When this returns false the popup was not begun, so EndPopup must not be called on that
    // path.
    if (!ImGui::BeginPopupModal(kWizard, nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The right edge of the content in window-local x, as PushTextWrapPos expects. With the cursor
    // at 8 and 624 available, text wraps at 632.
    const float wrap = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    if (browser) {
        setup_draw_embedded_browser(m, th);
        ImGui::EndPopup();
        return;
    }
    const bool toolchain_page = m->host.toolchain_offered && !m->toolchain_step;
    const bool started =
        toolchain_page ? draw_setup_toolchain_page(m, th, wrap)
                       : draw_setup_media_page(
                             m, th, wrap, setup_console_kind(lm_text_or(m->host.console_name, "")));
    if (started) {
        // CloseCurrentPopup works only between begin and end, and the popup must be ended before
        // the progress modal is drawn, or that modal would nest inside it.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        draw_setup_progress_modal(m, th);
        return;
    }
    // Read again because a button on the page may have finished setup during this frame.
    if (m->setup_wizard_open) {
        ImGui::SameLine();
        if (ImGui::Button("Quit", ImVec2(100, 34))) m->action = 2;
    } else {
        ImGui::CloseCurrentPopup();  // setup finished
    }
    ImGui::EndPopup();
}
