// The settings page's hotkeys panel: the host hotkeys the profile offers,
// each with a capture button, in one to three columns.
#include <imgui.h>

#include <algorithm>

#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/controller_draw.h"
#include "launcher/ui/controller_views.h"
#include "launcher/ui/launcher_panels.h"

// Turns the model's profile and host offers into a short ascending list of hotkey rows and draws
// each as a name with a capture button. The draw call first collects the rows, then measures their
// translated names so that all buttons line up, then fills a table whose column count follows the
// panel width. A click only starts a capture in the model, and later frames show the prompt from
// the model's capture fields. The division truncates before the clamp, so 559 gives one column,
// 560 two, and 840 or more three.
int hotkeys_columns(float width) { return std::clamp(static_cast<int>(width / 280), 1, 3); }

// Writes the offered row numbers to rows in ascending order and returns how many there are. The
// caller must provide room for 18 entries.
int hotkeys_offered(const LauncherModel* m, int* rows) {
    // Without a model or profile the default mask 0x7FF offers rows 0 to 10.
    uint32_t mask = m && m->profile ? m->profile->hotkey_mask : 0x7FFu;
    // 7u << 11 adds rows 11, 12 and 13 on top of whatever the profile's mask already holds.
    if (m && m->host.solar_offered) mask |= 7u << 11;
    if (m && m->host.open_launcher_hotkey_offered) mask |= 1u << 16;
    int n = 0;
    for (int i = 0; i < 18; ++i)
        if (mask & (1u << i)) rows[n++] = i;
    return n;
}

extern "C" void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    const ControllerSection sec = begin_section("hotkeys");
    ImGui::TextColored(im_colour(th.highlight), "%s", launcher_i18n_text("HOTKEYS"));
    int rows[18];
    const int n = hotkeys_offered(m, rows);
    float widest = 0;
    for (int i = 0; i < n; ++i)
        widest = std::max(widest,
                          ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(rows[i]))).x);
    // The table sits inside the section's padding, so both sides come off before the columns are
    // counted.
    const float avail = sec.width - 2 * ImGui::GetStyle().WindowPadding.x;
    if (ImGui::BeginTable("hk", hotkeys_columns(avail))) {
        for (int i = 0; i < n; ++i) {
            const int row = rows[i];
            const char* name = launcher_i18n_text(launcher_hotkey_name(row));
            ImGui::TableNextColumn();
            // Each button below uses the same "hk" id, so the row number on the id stack keeps
            // them apart.
            ImGui::PushID(row);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(im_colour(th.text_dim), "%s", name);
            // The gap shrinks as the name grows: with a widest name of 100, a name of 60 gets a
            // gap of 56, and every button starts 116 after its name's start.
            ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
            const char* label =
                m->hotkey_label[row][0] ? m->hotkey_label[row] : launcher_i18n_text("(unbound)");
            if (binding_button(th, "hk", label, launcher_i18n_text("[ press... ]"),
                               m->capture_hotkey && m->capture_hotkey_row == row, ImVec2(130, 0)))
                launcher_model_begin_hk_capture(m, row);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_section(sec);
}
