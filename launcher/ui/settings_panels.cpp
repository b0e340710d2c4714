// The audio, input and solar-sensor panels of the Settings page.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_text.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/settings_picks.h"

namespace {

// The solar panel's edit buffers live outside the model.
struct SolarEdit {
    // Filled from the stored setting when Edit is pressed and handed to the model only by Save or
    // Enter. It must outlive the frame, since ImGui redraws the row from it each time.
    char zip[16];
    // Selects between the text field and the read-only view of the row. The two rows have their
    // own flags, so both can be edited at once.
    bool zip_editing;
    char country[8];
    bool country_editing;
} g_solar;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Decides both whether the language row is drawn and whether the audio panel asks to grow, so the
// two stay in step.
bool has_languages(const LauncherModel* m) {
    return m->host.language_labels && m->host.language_count > 0;
}
bool has_devices(const LauncherModel* m) {
    return m->host.audio_devices && m->host.audio_device_count > 0;
}

// A labelled 150 x 30 button showing `value`; true when pressed.
bool value_button_row(const char* label, const char* value, const LauncherTheme& th) {
    settings_row_label(label, 150, th);
    // The button's text is a changing value, so the row label scopes its ID and two rows showing
    // the same value do not clash.
    ImGui::PushID(label);
    const bool pressed = ImGui::Button(tr(value), ImVec2(150, 30));
    ImGui::PopID();
    return pressed;
}

// The number sits in a slot 74 wide between the two buttons, so the plus button does not shift as
// the digits change.
void volume_row(LauncherModel* m, const LauncherTheme& th) {
    settings_row_label("Volume", 150, th);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0, 6);
    char text[24];
    std::snprintf(text, sizeof text, "%d%s", m->settings.volume, "%");
    const float w = ImGui::CalcTextSize(text).x;
    const ImVec2 at = ImGui::GetCursorPos();
    // Centres the text in the slot: a text 24 wide starts (74 - 24) / 2 = 25 in. One wider than
    // the slot starts at its left edge.
    ImGui::SetCursorPosX(at.x + std::max(0.0f, (74 - w) * 0.5f));
    ImGui::TextUnformatted(text);
    ImGui::SameLine(0, 0);
    // Placed from the slot's start, not from the end of the text: 74 for the slot and 6 for the
    // gap.
    ImGui::SetCursorPosX(at.x + 74 + 6);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
    ImGui::PopID();
}

void device_row(LauncherModel* m, const LauncherTheme& th) {
    muted_label("Output device", th);
    // A tiny negative width is ImGui's way to stretch an item to the right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (!ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) return;
    const char* stored = m->settings.audio_device;
    // An empty stored name stands for the system default, so this entry is then the highlighted
    // one. Picking it passes null instead of a name.
    if (ImGui::Selectable(tr("(system default)"), stored[0] == 0))
        launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < m->host.audio_device_count; ++i) {
        const char* name = m->host.audio_devices[i];
        if (!name || !*name) continue;
        // The index keeps entries apart when two devices report the same name.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, stored) == 0))
            launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void msu1_rows(LauncherModel* m, const LauncherTheme& th) {
    // ImGui flips this copy; the model is changed through its toggle, and the copy is read afresh
    // next frame.
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->host.msu1_note && *m->host.msu1_note) {
        ImGui::SameLine();
        ImGui::TextColored(theme_colour(th.accent), "(?)");
        hover_text(m->host.msu1_note, false, 360);
    }
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.msu1_dir[0] ? m->settings.msu1_dir : tr("(not set)");
    char shown[512];
    // The path gets what is left of the line after the 78-wide Browse button and a gap, but at
    // least 50.
    elide_left(dir, std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - th.space_s), shown,
               sizeof shown);
    ImGui::TextColored(theme_colour(th.text_dim), "%s", shown);
    move_to_right_edge(78);
    // The folder is stored through the callback only if one is chosen; a cancel leaves the setting
    // alone.
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
        settings_pick_folder(m, "Select MSU-1 music folder", launcher_model_set_msu1_dir);
}

// The panel's body, passed as a callback to settings_panel_frame. The sample rate and volume are
// always drawn; the other rows depend on what the host offers.
void draw_audio_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow_tracked("AUDIO");
    if (value_button_row("Sample rate", launcher_model_freq_label(m), th))
        launcher_model_cycle_freq(m);
    volume_row(m, th);
    if (has_devices(m)) device_row(m, th);
    if (m->host.spu_hq_offered) {
        // A checkbox without visible text is a square of the frame height, so that is the width
        // given for the control.
        settings_row_label("High-quality SPU", ImGui::GetFrameHeight(), th);
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
    }
    if (m->host.msu1_offered) msu1_rows(m, th);
    if (has_languages(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked("LOCALIZATION");
        if (value_button_row("Language", launcher_model_language_label(m), th))
            launcher_model_cycle_language(m);
    }
}

// A postal-code or country row of the solar panel.
void solar_text_row(LauncherModel* m, const LauncherTheme& th, const char* label, char* buf,
                    size_t size, bool* editing, const char* stored, const char* empty,
                    const char* suffix, float min_w, void (*store)(LauncherModel*, const char*)) {
    // One buffer serves several widgets in turn. Each ImGui call is finished with the string
    // before the next snprintf overwrites it.
    char id[24];
    muted_label(label, th);
    if (*editing) {
        // The suffix also tells the rows apart: it is empty for the postal code and "##cc" for the
        // country. ImGui hides text from "##" on but includes it in the ID, so the two rows' Save,
        // Cancel and Edit buttons stay distinct.
        std::snprintf(id, sizeof id, "##solar%s", suffix[0] ? "cc" : "zip");
        // Leaves room for two buttons of 78, together 156, and the two gaps, without going below
        // min_w.
        ImGui::SetNextItemWidth(
            std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * th.space_s));
        // With this flag the call returns true on Enter, not on each keystroke, so typing alone
        // does not store anything.
        const bool enter = ImGui::InputText(id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0, th.space_s);
        std::snprintf(id, sizeof id, "%s%s", tr("Save"), suffix);
        // The button comes first in the condition so that it is still drawn on the frame Enter is
        // pressed; the other way round, || would skip it.
        if (ImGui::Button(id, ImVec2(78, 28)) || enter) {
            store(m, buf);
            *editing = false;
        }
        ImGui::SameLine(0, th.space_s);
        std::snprintf(id, sizeof id, "%s%s", tr("Cancel"), suffix);
        // Cancel only leaves edit mode. The abandoned text can stay in the buffer because the next
        // Edit overwrites it.
        if (ImGui::Button(id, ImVec2(78, 28))) *editing = false;
    } else {
        if (stored[0])
            ImGui::TextColored(theme_colour(th.text), "%s", stored);
        else
            ImGui::TextColored(theme_colour(th.text_dim), "%s", empty);
        ImGui::SameLine(0, th.space_s);
        std::snprintf(id, sizeof id, "%s%s", tr("Edit"), suffix);
        if (ImGui::Button(id, ImVec2(78, 0))) {
            // Editing starts from the value on display, which for the country is "us" when none is
            // stored.
            lm_copy_text(buf, size, stored);
            *editing = true;
        }
    }
    ImGui::Dummy(ImVec2(0, 4));
}

}  // namespace

void panel_audio_draw(LauncherModel* m, const LauncherTheme* th) {
    // The panel asks to grow when the host offers SPU quality, languages or devices, and in any
    // case when the page is not in two columns.
    const bool grows =
        m->host.spu_hq_offered || has_languages(m) || has_devices(m) || !g_settings_two_col;
    settings_panel_frame("audio", grows, m, *th, draw_audio_controls);
}

// Tests the same three options that panel_input_draw can show, so a nonzero result means the panel
// has at least one checkbox. A new option there needs adding here too.
int avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* th) {
    if (begin_auto_child("input", 0, true)) {
        eyebrow_tracked("INPUT");
        const bool tap = launcher_model_multitap_available(m);
        const bool analog = launcher_model_multitap_analog_available(m);
        const bool stylus = launcher_model_virtual_stylus_available(m);
        if (tap) {
            bool on = launcher_model_multitap_enabled(m);
            // The model call flips the state and does not take a value, so it is made only when
            // the checkbox and the model disagree.
            if (ImGui::Checkbox("Multitap", &on) && on != launcher_model_multitap_enabled(m))
                launcher_model_toggle_multitap(m);
            hover_text(
                "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to "
                "two native controller ports. Netplay lobbies with 3 or more players "
                "always use multitap.",
                true, 320);
            if (analog || stylus) ImGui::Dummy(ImVec2(0, th->space_s));
        }
        if (analog) {
            bool on = launcher_model_multitap_analog_enabled(m);
            if (ImGui::Checkbox("Multitap analog (hack)", &on))
                launcher_model_toggle_multitap_analog(m);
            hover_text(
                "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many "
                "titles expect digital taps). Saved to game.toml / settings. Netplay "
                "hosts can enforce this for the lobby.",
                false, 320);
        }
        if (stylus) {
            if (tap || analog) ImGui::Dummy(ImVec2(0, th->space_s));
            bool on = launcher_model_virtual_stylus_enabled(m);
            if (ImGui::Checkbox("Virtual Stylus", &on)) launcher_model_toggle_virtual_stylus(m);
        }
    }
    // Called even when begin_auto_child returned false, so the pair stays balanced; it must remain
    // outside the branch.
    end_auto_child();
}

int avail_solar(const LauncherModel* m) { return m->host.solar_offered ? 1 : 0; }

void panel_solar_draw(LauncherModel* m, const LauncherTheme* th) {
    if (begin_auto_child("solar", 0, true)) {
        const LauncherTheme& t = *th;
        eyebrow_tracked("SOLAR SENSOR");
        // Read once before the buttons, so a click on Live or Fixed changes the check marks and
        // the rows below from the next frame on.
        const bool fixed = m->settings.solar_source != 0;
        muted_label("Light source", t);
        // Room for both 96-wide buttons and the gap between them.
        move_to_right_edge(2 * 96 + t.space_s);
        if (ImGui::Button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96, 28)))
            launcher_model_set_solar_source(m, 0);
        hover_text("Read the current sunlight where you are.", false);
        ImGui::SameLine(0, t.space_s);
        if (ImGui::Button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28)))
            launcher_model_set_solar_source(m, 1);
        hover_text("Hold a chosen level. Makes no network request.", false);
        ImGui::Dummy(ImVec2(0, 4));
        if (fixed) {
            muted_label("Level", t);
            int step = m->settings.solar_manual_step;
            ImGui::SetNextItemWidth(200);
            // The slider edits a local copy, and the model is called only on frames where the
            // value changed.
            if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8"))
                launcher_model_set_solar_manual_step(m, step);
        } else {
            solar_text_row(m, t, "Postal code", g_solar.zip, sizeof g_solar.zip,
                           &g_solar.zip_editing, m->settings.solar_zip,
                           "(not set \xE2\x80\x94 sensor stays dark)", "", 80,
                           launcher_model_set_solar_zip);
            // An empty country is shown, and offered for editing, as "us". The setting itself
            // stays empty until Save.
            const char* cc = m->settings.solar_country[0] ? m->settings.solar_country : "us";
            solar_text_row(m, t, "Country", g_solar.country, sizeof g_solar.country,
                           &g_solar.country_editing, cc, "us", "##cc", 60,
                           launcher_model_set_solar_country);
            muted_label("Full sun", t);
            // Zero or a negative value means none is set, and the slider then shows 900. That
            // default is not written back unless the slider is moved.
            int full = m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
            ImGui::SetNextItemWidth(200);
            if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2"))
                launcher_model_set_solar_full_sun(m, full);
            hover_text(
                "Irradiance that reads as a full gauge. Lower it in winter or at high "
                "latitude.",
                false);
        }
    }
    end_auto_child();
}
