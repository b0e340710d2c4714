// "Setup progress": shown while the background job runs. The player cannot
// close it; it goes when the job ends and nothing opens it any more.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_text.h"
#include "launcher/ui/setup_wizard.h"
#include "launcher/ui/setup_wizard_draw.h"

namespace {

const char kTitle[] = "Setup progress";
const char kEllipsis[] = "\xE2\x80\xA6";

// Back to the first byte of the character that holds byte n.
size_t utf8_start(const char* s, size_t n) {
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

float wrapped_height(const char* text, float width) {
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

}  // namespace

bool setup_status_is_warning(const char* s) {
    return std::strncmp(s, "WARNING", 7) == 0 || std::strstr(s, "Do not close") ||
           std::strstr(s, "DO NOT");
}

const char* setup_fit_status(const char* status, float width, float max_height, char out[260]) {
    const size_t len = std::strlen(status);
    // Whole when it fits and the buffer holds it.
    if (len < 260 && wrapped_height(status, width) <= max_height) {
        std::memcpy(out, status, len + 1);
        return out;
    }
    // The longest prefix that, followed by the ellipsis, still fits (and
    // leaves room for it in the buffer).
    const size_t room = 260 - sizeof kEllipsis;
    const auto fits = [&](size_t n) {
        std::snprintf(out, 260, "%.*s%s", static_cast<int>(n), status, kEllipsis);
        return wrapped_height(out, width) <= max_height;
    };
    size_t lo = 0, hi = len < room ? len : room;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(utf8_start(status, mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    std::snprintf(out, 260, "%.*s%s", static_cast<int>(utf8_start(status, lo)), status, kEllipsis);
    return out;
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th) {
    ImGui::OpenPopup(kTitle);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(kTitle, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float wrap = ImGui::GetCursorPosX() + avail;
    const char* title =
        m->job_title[0] ? m->job_title : lm_text_or(m->host.generate_label, "Setup");
    ImGui::TextColored(wz_colour(th.accent), "%s", title);
    char line[320];
    std::snprintf(line, sizeof line,
                  "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                  lm_text_or(m->host.title, "this game"));
    wz_wrapped(th.text_dim, line, wrap);
    ImGui::Dummy(ImVec2(0, 14));

    // Two lines and a pixel whatever the status says, so the bar never moves.
    const ImVec2 start = ImGui::GetCursorPos();
    const float block = 2 * ImGui::GetTextLineHeight() + 1;
    const char* status = m->job_status[0] ? m->job_status : "Working\xE2\x80\xA6";
    char fitted[260];
    setup_fit_status(status, avail, block, fitted);
    wz_wrapped(setup_status_is_warning(status) ? th.warn : th.accent, fitted, wrap);
    ImGui::SetCursorPos(ImVec2(start.x, start.y + block));

    ImGui::Dummy(ImVec2(0, 8));
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_spinner, ImVec2(-1, 14), "");
    if (m->job_message[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        wz_wrapped(th.warn, m->job_message, wrap);
    }
    ImGui::EndPopup();
    if (m->job_running && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
}

void setup_toolchain_zip_picked(LauncherModel* m, const char* path) {
    if (!path) return;
    lm_copy_text(m->toolchain_zip_path, sizeof m->toolchain_zip_path, path);
    m->job_message[0] = 0;
}

void setup_disc_picked(LauncherModel* m, const char* path) {
    if (path) launcher_model_start_prepare_disc(m, path);
}
