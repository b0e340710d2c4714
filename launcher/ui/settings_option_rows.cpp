// The option rows the display panel shares with other hosts' layouts:
// window scale, fullscreen, run-ahead and the aspect row.
#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/launcher_video_options.h"
#include "launcher/ui/launcher_settings.h"

namespace {

// Draws settings rows that each edit one value: the row reads the setting from the model, shows it
// as a combo preview and hands the combo's result to a model setter. That setter runs on each
// frame the row is drawn, because choice_combo returns the current value when nothing is picked.
// The choice tables supply both the preview text and the list entries. The aspect row is a cycling
// button instead, drawn only when the host offers something to cycle through.
struct Choice {
    int value;
    const char* label;
};

constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"},
                                    {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

constexpr const char* kRunAheadTip =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. "
    "Each frame of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the "
    "runtime turns it off during netplay,\nwhere a peer's input cannot be predicted.";

template <int N>
const char* choice_label(const Choice (&choices)[N], int value) {
    for (const Choice& c : choices)
        if (c.value == value) return c.label;
    // A value missing from the table is tolerated: a run-ahead of 7 previews as empty, and
    // choice_combo still hands 7 back until an entry is picked.
    return "";
}

// A 150-wide combo of `choices`; the chosen value, else `current`.
template <int N>
int choice_combo(const char* id, const char* preview, const Choice (&choices)[N], int current) {
    int out = current;
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo(id, launcher_i18n_text(preview))) {
        for (const Choice& c : choices)
            if (ImGui::Selectable(launcher_i18n_text(c.label), c.value == current)) out = c.value;
        // ImGui wants EndCombo only after a BeginCombo that returned true, so it stays inside the
        // branch.
        ImGui::EndCombo();
    }
    return out;
}

}  // namespace

void row_window_scale(LauncherModel* m, const LauncherTheme& th) {
    // Zero and negative scales count as 1, and that 1 is also what reaches the setter when nothing
    // is picked.
    const int scale = m->settings.window_scale <= 0 ? 1 : m->settings.window_scale;
    settings_row_label("Window scale", 150, th);
    const char* preview = scale < 2 ? "1x" : choice_label(kScaleChoices, scale);
    launcher_model_set_scale(m, choice_combo("##window_scale", preview, kScaleChoices, scale));
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& th) {
    const int mode = m->settings.fullscreen;
    settings_row_label("Fullscreen", 150, th);
    const char* preview = choice_label(kFullscreenChoices, mode);
    launcher_model_set_fullscreen(m,
                                  choice_combo("##fullscreen", preview, kFullscreenChoices, mode));
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& th) {
    const int frames = m->settings.run_ahead;
    settings_row_label("Run-ahead", 150, th);
    const char* preview = choice_label(kRunAheadChoices, frames);
    const int chosen = choice_combo("##run_ahead", preview, kRunAheadChoices, frames);
    hover_text(kRunAheadTip, true);
    launcher_model_set_run_ahead(m, chosen);
}

bool aspect_row_offered(const LauncherModel* m) {
    // Either source is enough: a label list with a positive count, or a nonzero aspect mask.
    return (m->host.view_mode_labels && m->host.view_mode_count > 0) || m->host.aspect_mask != 0;
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& th) {
    if (!aspect_row_offered(m)) return;
    const char* label = m->host.view_mode_label && *m->host.view_mode_label
                            ? m->host.view_mode_label
                            : "Aspect ratio";
    const char* kExperimental = "EXPERIMENTAL";
    // Width of the controls right of the label: 180 for the button, plus a gap of 8 and the tag's
    // text width when the tag is drawn.
    float zone = 180;
    if (m->host.view_mode_experimental) zone += 8 + ImGui::CalcTextSize(kExperimental).x;
    settings_row_label(label, zone, th);
    // The button's text is the current aspect, so this scope keeps its ID apart from another
    // button showing the same text.
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180, 30)))
        launcher_model_cycle_aspect(m);
    hover_text(m->host.view_mode_tooltip, true);
    ImGui::PopID();
    if (m->host.view_mode_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::TextColored(theme_colour(th.warn), "%s", kExperimental);
    }
}
