// The configuration view of one player: input source, the pad's name and
// deadzone, the PlayStation binding tables for a gamepad or the keyboard,
// and the host-shortcut table. It shows the model's state and starts its
// operations; captures are fed by the frame loop.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_sources.h"
#include "launcher/launcher_snes_binds.h"
#include "launcher/ui/controller_draw.h"
#include "launcher/ui/controller_views.h"
#include "launcher/ui/launcher_panels.h"

namespace {

// Draws a player's page from the model every frame and passes clicks to the model and
// binding-store calls, which do the actual work. draw_controller_config_view picks one of three
// tables, and they share the capture fields of the model: a click begins a capture, later frames
// see those fields and draw the prompt. What the view itself remembers is the rename dialog, the
// two saved notices and the Auto Map walk, all in file-level variables shared by every player.
// Player indexes start at 0 here, while the launcher_binds calls take p + 1.
char s_rename_buf[64];
// Drives the dialog in rename_modal: the rename buttons set it after copying the current name into
// s_rename_buf, and closing the dialog by any button clears it.
bool s_rename_open = false;
// Times on ImGui's clock, in seconds, until which the saved notice is shown; one for the gamepad
// table and one for the keyboard table. Zero means no notice.
double s_profile_saved_until = 0;
double s_kb_profile_saved_until = 0;

const char* t(const char* text) { return launcher_i18n_text(text); }

// Gives "?" for a missing profile and for an index outside its buttons, so callers may loop over
// 24 inputs even when the profile has fewer.
const char* input_name(const LauncherModel* m, int i) {
    const LauncherSystemProfile* prof = m->profile;
    return prof && prof->buttons && i >= 0 && i < prof->button_count ? prof->buttons[i] : "?";
}

const char* map_all_suffix(const LauncherModel* m) {
    return m->capture_map_all ? " \xE2\x80\x94 Map All" : "";
}

// The label column: wide enough for every input name.
float label_column(const LauncherModel* m) {
    // The widest name plus 20 pixels, but at least 90: a widest name of 84 gives a column of 104.
    float widest = 0;
    for (int i = 0; i < 24; ++i) widest = std::max(widest, ImGui::CalcTextSize(input_name(m, i)).x);
    return std::max(90.0f, widest + 20);
}

// The width a button needs to show `text` whole.
float text_button_width(const char* text) {
    // The `true` leaves out anything after "##", which a button does not display; the frame
    // padding counts once for each side.
    return ImGui::CalcTextSize(text, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// How a binding table is laid out: the button width and the number of
// columns. Three columns of `most`-wide buttons when the row has room;
// narrower buttons, then fewer columns, when it has not, but never a button
// narrower than the texts it shows.
struct BindingGrid {
    float button;
    int columns;
};

// Tries three columns, then two, and takes the first whose share of the row holds the widest text;
// one column is the last resort, with no check against the row. `per_column_rest` is what a column
// needs besides its buttons. With a rest of 116, cell padding 4 and a need of 120, a row of 780
// gives 260 - 116 - 8 = 136 in three columns. A row of 600 leaves only 76 there, so it gets two
// columns, where 176 is cut to a `most` of 140.
BindingGrid binding_grid(float most, float per_column_rest, int buttons_per_cell,
                         const char* const* labels, int label_count, const char* prompt) {
    const ImGuiStyle& st = ImGui::GetStyle();
    // The section keeps its padding on the right too.
    const float row = ImGui::GetContentRegionAvail().x - st.WindowPadding.x;
    // The prompt is measured along with the labels, because it replaces a label on the same button
    // while a capture waits.
    float need = text_button_width(prompt);
    for (int i = 0; i < label_count; ++i) need = std::max(need, text_button_width(labels[i]));
    for (int columns = 3; columns > 1; --columns) {
        const float share =
            (row / columns - per_column_rest - 2 * st.CellPadding.x) / buttons_per_cell;
        if (share >= need) return {std::min(most, share), columns};
    }
    return {need, 1};
}

// The input in cell k (row by row) of the 24 inputs laid out in `columns`
// columns, read top to bottom and then left to right as the three columns
// of eight are.
int grid_input(int k, int columns) {
    // Rounded up: three columns have 8 rows, two have 12. ImGui fills a table row by row, so cells
    // 0, 1, 2 of three columns read places 0, 8, 16 of the order and cell 3 reads place 1.
    // binding_grid returns 1 to 3 columns, which divide 24, so the place stays within 0 to 23.
    const int rows = (24 + columns - 1) / columns;
    return kPsxGamepadBindOrder[(k % columns) * rows + k / columns];
}

void cell_label(const LauncherModel* m, const LauncherTheme& th, int input, float column) {
    const char* name = input_name(m, input);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(im_colour(th.text_dim), "%s", name);
    // The gap fills up the rest of the label column, so the buttons line up; a name wider than the
    // column still keeps 6 pixels.
    ImGui::SameLine(0, std::max(6.0f, column - ImGui::CalcTextSize(name).x));
}

// A capture that starts while the player's pad is held waits for its release.
void wait_for_rest(LauncherModel* m, int p) {
    if (m->capturing && m->pad_instance[p] >= 0 &&
        !launcher_input_gamepad_at_rest(m->pad_instance[p]))
        m->capture_wait_release = 1;
}

// Map All, Reset to Defaults and the right-aligned Save Profile below a
// gamepad (pad) or keyboard table.
void table_actions(LauncherModel* m, const ControllerSection& sec, int p, bool pad) {
    ImGui::Spacing();
    if (ImGui::Button("Map All Bindings")) {
        launcher_model_begin_map_all(m);
        // Only the gamepad table waits for a release; a held pad button does not matter to a
        // keyboard capture.
        if (pad) wait_for_rest(m, p);
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
    const float save_w = std::max(120.0f, text_button_width("Save Profile"));
    right_align(sec, save_w);
    if (ImGui::Button("Save Profile", ImVec2(save_w, 0))) {
        if (pad)
            launcher_binds_save_psx_gamepad(m, p + 1);
        else
            launcher_binds_save_psx_keyboard(m, p + 1);
        (pad ? s_profile_saved_until : s_kb_profile_saved_until) = ImGui::GetTime() + 2.5;
    }
}

using RenamePad = void (*)(LauncherModel*, int player, const char* name);

// The rename dialog of the player's pad, titled `title`, asking `prompt`.
void rename_modal(LauncherModel* m, int p, const char* title, const char* prompt,
                  RenamePad rename) {
    // The button only sets the flag and the popup is opened here, so this has to be called every
    // frame in which the dialog may show, not just on the click.
    if (s_rename_open && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
    }
    // ImGui clears the flag itself when the title bar's close button is used. Were it left set,
    // the test above would open the dialog again in the next frame.
    if (!ImGui::BeginPopupModal(title, &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(prompt);
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) {
        // Both steps are needed: CloseCurrentPopup ends the popup, and the cleared flag stops it
        // from being reopened.
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Taken once, so that BeginDisabled and EndDisabled are called under the same condition. Enter
    // bypasses the disabled button, which is why the condition below tests it again.
    const bool empty = s_rename_buf[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    if ((enter || ok) && !empty) {
        rename(m, p + 1, s_rename_buf);
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void source_section(LauncherModel* m, const LauncherTheme& th, int p, bool psx) {
    const ControllerSection sec = begin_section("cfg_src");
    ImGui::TextColored(im_colour(th.highlight), "%s %d", t("CONTROLLER - PLAYER"), p + 1);
    ImGui::Spacing();
    dim_label(th, t("Input source"));
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", t(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    if (psx) {
        // Kept in a constant because Delete Gamepad, inside the disabled block, may change the
        // settings it was read from; EndDisabled must still match the BeginDisabled made before.
        const bool has_pad = m->settings.source[p] == 2 && m->settings.pad_guid[p][0];
        if (!has_pad) ImGui::BeginDisabled();
        ImGui::SameLine();
        if (ImGui::Button(t("Rename Gamepad"))) {
            std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_name[p]);
            s_rename_open = true;
        }
        const float delete_w = std::max(130.0f, text_button_width(t("Delete Gamepad")));
        right_align(sec, delete_w);
        if (ImGui::Button(t("Delete Gamepad"), ImVec2(delete_w, 0)))
            launcher_binds_delete_psx_gamepad(m, p + 1);
        if (!has_pad) ImGui::EndDisabled();
        // Called after EndDisabled, so the dialog is not drawn inside the disabled block.
        rename_modal(m, p, t("Rename Gamepad"), t("Display name for this gamepad:"),
                     launcher_binds_rename_psx_gamepad);
    }
    dim_label(th, t("Deadzone"));
    ImGui::SetNextItemWidth(240);
    int dz = m->settings.deadzone[p];
    // The slider normally ends at 50, but a stored value above that widens it to 100, so that 70
    // can be shown and adjusted. Once it is dragged to 40, the next frame offers 0 to 50 again.
    const int top = dz >= 51 ? 100 : 50;
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, p, dz);
    end_section(sec);
}

void saved_notice(const LauncherTheme& th, double until) {
    if (ImGui::GetTime() < until)
        ImGui::TextColored(im_colour(th.highlight), "%s", "Input Profile Saved!");
}

void pad_table(LauncherModel* m, const LauncherTheme& th, int p) {
    const ControllerSection sec = begin_section("cfg_binds");
    ImGui::Spacing();
    const float L = label_column(m);
    ImGui::TextColored(im_colour(th.highlight), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    // Shortcut captures use the same model fields and are marked by capture_assist. Without that
    // test a row here would show the prompt meant for a shortcut with the same number.
    const bool pad_capture = m->capturing && m->capture_pad && !m->capture_assist;
    const char* labels[25];
    for (int i = 0; i < 24; ++i) labels[i] = m->pad_label[p][i];
    // An input without a binding has an empty label but is drawn with this text, so its width has
    // to be counted separately.
    labels[24] = "(unbound)";
    const BindingGrid grid =
        binding_grid(140, L + 16, 1, labels, 25,
                     m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]");
    const float b = grid.button;
    if (ImGui::BeginTable("psx_pad_binds", grid.columns, ImGuiTableFlags_SizingFixedFit)) {
        // The same sum as the rest given to binding_grid: a button of 140 and a label column of
        // 100 make a column of 256.
        for (int c = 0; c < grid.columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, b + L + 16);
        for (int k = 0; k < 24; ++k) {
            const int input = grid_input(k, grid.columns);
            ImGui::TableNextColumn();
            // The buttons of all rows are drawn with the same "pad" id, so the input number is
            // what tells them apart.
            ImGui::PushID(input);
            cell_label(m, th, input, L);
            const char* label = m->pad_label[p][input][0] ? m->pad_label[p][input] : "(unbound)";
            const bool prompting = pad_capture && m->capture_row == input;
            if (binding_button(
                    th, "pad", label,
                    m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]",
                    prompting, ImVec2(b, 0))) {
                // Choosing a single input ends a running Map All. The release flag is cleared
                // before the new capture begins, and wait_for_rest sets it again only if the pad
                // is held now.
                m->capture_map_all = 0;
                m->capture_wait_release = 0;
                launcher_model_begin_pad_capture(m, input);
                wait_for_rest(m, p);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    table_actions(m, sec, p, true);
    if (pad_capture) {
        if (m->capture_wait_release)
            ImGui::TextColored(im_colour(th.warn),
                               "Release Button (Esc cancels, Backspace unbinds)%s",
                               map_all_suffix(m));
        else
            ImGui::TextColored(
                im_colour(th.warn), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                m->capture_row > 23 ? "?" : input_name(m, m->capture_row), map_all_suffix(m));
    }
    saved_notice(th, s_profile_saved_until);
    end_section(sec);
}

// One keyboard slot's button with its prompt, warning colour, tooltip and
// right-click clearing.
void key_slot(LauncherModel* m, const LauncherTheme& th, int p, int input, int slot, float width) {
    const bool key_capture = m->capturing && !m->capture_pad && !m->capture_assist;
    const bool prompting = key_capture && m->capture_row == input && m->capture_slot == slot;
    const char* stored = slot ? m->alt_label[p][input] : m->key_label[p][input];
    const bool placeholder = slot && (!stored[0] || std::strcmp(stored, "(unbound)") == 0);
    const char* label = placeholder ? "-" : stored[0] ? stored : "(unbound)";
    // The slot being captured shows the prompt instead of its key, so it is not coloured as a
    // duplicate.
    const bool duplicated = !prompting && keyboard_label_duplicated(m, p, input, slot);
    if (placeholder) ImGui::PushStyleColor(ImGuiCol_Text, im_colour(th.text_dim));
    if (duplicated) ImGui::PushStyleColor(ImGuiCol_Text, im_colour(th.warn));
    if (binding_button(th, slot ? "alt" : "key", label, "[ press... ]", prompting,
                       ImVec2(width, 0))) {
        // As in the gamepad table, a click on one slot takes over from Map All.
        m->capture_map_all = 0;
        launcher_model_begin_capture_slot(m, input, slot);
    }
    if (duplicated || placeholder) ImGui::PopStyleColor();
    // A slot with nothing in it has nothing to clear, so a right-click there does no work.
    const bool real_key = !placeholder && std::strcmp(label, "(unbound)") != 0;
    // The hover tests refer to the last item drawn, so they must stay directly after the button.
    // Clearing is off during a capture, where a mouse button can be the very input being bound.
    if (!m->capturing && real_key && ImGui::IsItemHovered() &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        launcher_binds_set_button_slot(m, p + 1, input, slot, 0);
    if (!prompting && ImGui::IsItemHovered()) {
        const char* which = slot ? "Alternate" : "Primary";
        const std::string also = keyboard_also_bound(m, p, input, slot);
        if (also.empty())
            ImGui::SetTooltip(
                "%s bind: %s\nClick to rebind (key or mouse button), right-click "
                "to clear",
                which, label);
        else
            ImGui::SetTooltip(
                "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                "button), right-click to clear",
                which, label, also.c_str());
    }
}

void key_table(LauncherModel* m, const LauncherTheme& th, int p) {
    const ControllerSection sec = begin_section("cfg_binds");
    ImGui::Spacing();
    const float L = label_column(m);
    ImGui::TextColored(im_colour(th.highlight), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    ImGui::SameLine();
    ImGui::TextColored(im_colour(th.text_dim), "%s",
                       "  (click to rebind, right-click to clear; yellow = bound more than once)");
    // 24 primary and 24 alternate labels plus the text for an unbound slot. The pointers lead into
    // the model, so the list is good for this frame only.
    const char* labels[49];
    for (int i = 0; i < 24; ++i) {
        labels[i] = m->key_label[p][i];
        labels[24 + i] = m->alt_label[p][i];
    }
    labels[48] = "(unbound)";
    // Two buttons share a cell, so the rest holds the label column, the 6 pixels between the
    // buttons and 16 of margin; the column width below adds up the same parts. A label column of
    // 100 and buttons of 112 make 100 + 224 + 22 = 346.
    const BindingGrid grid = binding_grid(112, L + 6 + 16, 2, labels, 49, "[ press... ]");
    const float b = grid.button;
    if (ImGui::BeginTable("psx_key_binds", grid.columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < grid.columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, L + 2 * b + 22);
        for (int k = 0; k < 24; ++k) {
            const int input = grid_input(k, grid.columns);
            ImGui::TableNextColumn();
            ImGui::PushID(input);
            cell_label(m, th, input, L);
            key_slot(m, th, p, input, 0, b);
            ImGui::SameLine(0, 6);
            key_slot(m, th, p, input, 1, b);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    table_actions(m, sec, p, false);
    if (m->capturing && !m->capture_pad && !m->capture_assist)
        ImGui::TextColored(im_colour(th.warn), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                           m->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                           m->capture_row > 23 ? "?" : input_name(m, m->capture_row),
                           map_all_suffix(m));
    saved_notice(th, s_kb_profile_saved_until);
    end_section(sec);
}

// Auto Map All of another console's table: the input being asked for (-1
// idle) and its player.
int s_automap_i = -1;
// Set and cleared together with s_automap_i, so an idle walk belongs to no player.
int s_automap_player = -1;

const char* other_label(const LauncherModel* m, int p, int input, bool pad) {
    const char* label = pad ? m->pad_label[p][input] : m->key_label[p][input];
    return label[0] ? label : "(unbound)";
}

// Begins the capture for the input the walk stands at. On a pad the button just stored is often
// still down, and without the wait it could be taken for the next input as well.
void automap_ask(LauncherModel* m, int p, bool pad) {
    if (pad) {
        launcher_model_begin_pad_capture(m, s_automap_i);
        wait_for_rest(m, p);
    } else {
        launcher_model_begin_capture(m, s_automap_i);
    }
}

// One step of the walk per frame: once the frame loop has stored a press
// (Escape stops the walk there), the next input is asked for.
void automap_step(LauncherModel* m, int p, bool pad, int inputs) {
    // Idle, on another player's page, or still waiting for a press: in each case the walk stays
    // where it is. A capture that is no longer running is read as answered.
    if (s_automap_i < 0 || s_automap_player != p || m->capturing) return;
    // With 12 inputs, the step after input 11 reaches 12 and ends the walk instead of asking
    // again.
    if (++s_automap_i >= inputs) {
        s_automap_i = s_automap_player = -1;
        return;
    }
    automap_ask(m, p, pad);
}

// A pad profile row of another console: save, rename, forget, with the
// console's own texts and binding-store calls.
struct PadProfileRow {
    const char* rename_label;
    const char* delete_label;
    const char* delete_tip;
    // These calls count players from 1, like the rest of the binding store.
    void (*save)(LauncherModel*, int);
    void (*forget)(LauncherModel*, int);
    void (*rename)(LauncherModel*, int, const char*);
};

void pad_profile_row(LauncherModel* m, int p, const PadProfileRow& row) {
    if (ImGui::Button(t("Save Profile"))) row.save(m, p + 1);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s",
                          "Store this controller's mapping, name and deadzone so it comes "
                          "back next time it is selected");
    ImGui::SameLine();
    if (ImGui::Button(t(row.rename_label))) {
        // The dialog starts from the current name, cut to fit the buffer, so a small correction
        // need not be typed from scratch.
        std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_name[p]);
        s_rename_open = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(t(row.delete_label))) row.forget(m, p + 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.delete_tip);
    rename_modal(m, p, t("Rename Controller"), t("Display name for this controller:"), row.rename);
}

// The values are matched to the fields by position. `save` and `forget` have the same type, so the
// compiler would not notice if the two were swapped.
const PadProfileRow kSnesProfileRow = {
    "Rename Gamepad",
    "Delete Gamepad",
    "Forget this controller's saved mapping, name and deadzone.",
    launcher_binds_save_snes_gamepad,
    launcher_binds_delete_snes_gamepad,
    launcher_binds_rename_snes_gamepad,
};
const PadProfileRow kN64ProfileRow = {
    "Rename",
    "Delete Profile",
    "Forget this controller's saved profile. The mapping in use is not changed.",
    launcher_binds_save_n64_gamepad,
    launcher_binds_delete_n64_gamepad,
    launcher_binds_rename_n64_gamepad,
};

// Another console's bindings: each input of the profile with its key and,
// for a gamepad player, its pad element, in up to four columns.
void other_table(LauncherModel* m, const LauncherTheme& th, int p) {
    const ControllerSection sec = begin_section("cfg_binds");
    const bool pad = m->settings.source[p] == 2;
    const int inputs = launcher_model_active_button_count(m, p);
    // Runs before the capture flags are read below, so the prompt for the next input appears in
    // the same frame in which the walk moves on.
    automap_step(m, p, pad, inputs);
    ImGui::TextColored(im_colour(th.highlight),
                       pad ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    const float L = label_column(m);
    // Measured on the longer of the two prompts and used for key and pad buttons alike, so neither
    // changes size when its prompt appears.
    const float b = text_button_width("[ press a button... ]");
    const float cell = L + b * (pad ? 2 : 1) + 22;
    // As many whole cells as the row holds, from 1 to 4. With a label column of 100 and buttons of
    // 160, a pad player's cell is 442 wide and a row of 1000 takes 2; a keyboard player's cell is
    // 282 and takes 3.
    const int columns = std::clamp(
        int((ImGui::GetContentRegionAvail().x - ImGui::GetStyle().WindowPadding.x) / cell), 1, 4);
    // EndTable may be called only when BeginTable returned true, so it stays inside this block.
    if (inputs > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
        const bool key_capture = m->capturing && !m->capture_pad && !m->capture_assist;
        const bool pad_capture = m->capturing && m->capture_pad && !m->capture_assist;
        for (int i = 0; i < inputs; ++i) {
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            cell_label(m, th, i, L);
            if (binding_button(th, "key", other_label(m, p, i, false), "[ press... ]",
                               key_capture && m->capture_row == i, ImVec2(b, 0)))
                launcher_model_begin_capture(m, i);
            if (pad) {
                ImGui::SameLine(0, 6);
                if (binding_button(th, "pad", other_label(m, p, i, true), "[ press a button... ]",
                                   pad_capture && m->capture_row == i, ImVec2(b, 0))) {
                    launcher_model_begin_pad_capture(m, i);
                    wait_for_rest(m, p);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (s_automap_i >= 0 && s_automap_player == p) {
        if (m->capture_wait_release)
            ImGui::TextColored(im_colour(th.warn), "%s",
                               "Auto Map - release the controller to continue");
        else
            ImGui::TextColored(im_colour(th.warn), "Auto Map %d/%d - press %s%s", s_automap_i + 1,
                               inputs, input_name(m, s_automap_i), pad ? " on the controller" : "");
        if (ImGui::Button("Cancel Auto Map")) {
            // The walk is stopped before the capture is cancelled. If only the capture ended,
            // automap_step would take that for an answer and ask for the next input.
            s_automap_i = s_automap_player = -1;
            launcher_model_cancel_capture(m);
        }
    } else if (inputs > 0 && ImGui::Button("Auto Map All")) {
        s_automap_i = 0;
        s_automap_player = p;
        // The first input is asked for at once; automap_step only moves on from it after this
        // capture has ended.
        automap_ask(m, p, pad);
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
    const char* id = m->profile && m->profile->id ? m->profile->id : "";
    // Saved profiles belong to a particular pad, so the row needs a pad GUID, and only these two
    // consoles have one here.
    if (pad && m->settings.pad_guid[p][0]) {
        if (std::strcmp(id, "snes") == 0) pad_profile_row(m, p, kSnesProfileRow);
        if (std::strcmp(id, "n64") == 0) pad_profile_row(m, p, kN64ProfileRow);
    }
    end_section(sec);
}

void shortcut_section(LauncherModel* m, const LauncherTheme& th) {
    const ControllerSection sec = begin_section("cfg_assist_binds");
    const bool assist = m->host.assist_mode != 0;
    ImGui::TextColored(im_colour(th.highlight), "%s",
                       assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    ImGui::TextColored(im_colour(th.text_dim), "%s",
                       assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    // The last entry, the reset text, is null here, while the assist tools view passes one for its
    // own table.
    draw_shortcut_table(
        m, th,
        {"controller_assist_binds", {1.1f, 1.0f, 1.0f}, 0, "[ key... ]", "[ button... ]", nullptr});
    end_section(sec);
}

}  // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th) {
    if (!m) return;
    // The index goes into the per-player arrays of the model, so a value out of range is brought
    // back to 0 to 7 first.
    const int p = std::clamp(m->config_player, 0, 7);
    // Compares the address of the profile, not its id, so a copy of the PlayStation profile would
    // be drawn with the other consoles' table.
    const bool psx = m->profile == &kSystemProfilePsx;
    // Done before source_section, which copies the pad's name into the rename buffer. It is tried
    // again in each frame while the name stays empty.
    if (psx && m->settings.source[p] == 2 && m->settings.pad_guid[p][0] && !m->pad_name[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    source_section(m, th, p, psx);
    draw_controller_host_sections(m, th, p);
    // Hides everything below, the zapper and shortcut sections included, but not the source and
    // host sections already drawn.
    if (m->host.bindings_hidden) return;
    ImGui::Dummy(ImVec2(0, th.space_s));
    // A PlayStation player set to a gamepad but without a pad GUID falls through to the keyboard
    // table.
    if (!psx)
        other_table(m, th, p);
    else if (m->settings.source[p] == 2 && m->settings.pad_guid[p][0])
        pad_table(m, th, p);
    else
        key_table(m, th, p);
    draw_controller_zapper_section(m, th);
    if (m->host.shortcut_count > 0 && m->host.shortcut_labels) {
        ImGui::Dummy(ImVec2(0, th.space_s));
        shortcut_section(m, th);
    }
}

// Lets code outside this view see the input being asked for; -1 means no walk is running.
int controller_automap_step() { return s_automap_i; }

// Forgets the walk only. A capture already begun is left as it is, unlike with the Cancel Auto Map
// button.
void controller_automap_stop() { s_automap_i = s_automap_player = -1; }

// Entry point with C linkage, which takes the theme as a pointer because C has no references; with
// either pointer null nothing is drawn.
extern "C" void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th) {
    if (m && th) draw_controller_config_view(m, *th);
}
