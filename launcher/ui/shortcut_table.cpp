// The host-shortcut table of the configuration view and the assist tools
// view: a row per shortcut with its key and, when player 1's pad is
// connected, its pad binding, each a capture button.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/controller_draw.h"
#include "launcher/ui/controller_views.h"
#include "platform/sdl_compat.h"

namespace {

// Compares the profile's address, not its id, so only the one shared kSystemProfilePsx object
// counts.
bool is_psx(const LauncherModel* m) { return m && m->profile == &kSystemProfilePsx; }

}  // namespace

const char* shortcut_key_text(uint32_t scancode) {
    // Zero means no key, and values above 0x7fffffff would not fit the int that the name lookup
    // takes. A code with an empty name also reads "(unbound)".
    const char* name =
        scancode > 0 && scancode <= 0x7fffffff ? sdlc_scancode_name(int(scancode)) : "";
    return name[0] ? name : "(unbound)";
}

void shortcut_pad_text(const LauncherModel* m, uint32_t code, char* out, size_t out_size) {
    // Clamped before the cast so that a huge code stays positive: 0xFFFFFFFF becomes 0x7fffffff,
    // not -1.
    const int c = int(code > 0x7fffffffu ? 0x7fffffffu : code);
    char label[96];
    settings_pad_label(c, label, sizeof label);
    // On the PSX profile, codes 1 to 999 are shown as a chord with select. Zero and codes from
    // 1000 up show the bare label. Output longer than out_size is cut.
    std::snprintf(out, out_size, "%s%s", is_psx(m) && c >= 1 && c <= 999 ? "select + " : "", label);
}

void draw_assist_pad_column_note(const LauncherModel* m, const LauncherTheme& th, bool pad_column) {
    if (pad_column) {
        draw_assist_pad_chord_hint(m, th);
        return;
    }
    // Explains the absent column. Source 2 is the gamepad choice, so there the missing piece is
    // the connection; with another source the player has to change the source first.
    ImGui::TextColored(ImVec4(th.text_dim.r, th.text_dim.g, th.text_dim.b, th.text_dim.a), "%s",
                       m->settings.source[0] == 2
                           ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                           : "Controller shortcuts hidden: set Player 1's input source to a "
                             "gamepad.");
}

namespace {

void table(LauncherModel* m, const LauncherTheme& th, const ShortcutTableLook& look,
           bool pad_column) {
    // A positive button width selects fixed columns, and look.columns then holds widths in pixels.
    // Otherwise the columns stretch and the same numbers act as relative weights.
    const bool fixed = look.button_width > 0;
    const ImGuiTableColumnFlags width =
        fixed ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
    // The column count must agree with the optional third column set up below and with the cells
    // drawn per row, since TableNextColumn() alone wraps to the next row. A false result returns
    // without EndTable().
    if (!ImGui::BeginTable(look.id, pad_column ? 3 : 2,
                           ImGuiTableFlags_RowBg | (fixed ? ImGuiTableFlags_SizingFixedFit
                                                          : ImGuiTableFlags_SizingStretchProp)))
        return;
    ImGui::TableSetupColumn("Action", width, look.columns[0]);
    ImGui::TableSetupColumn("Keyboard", width, look.columns[1]);
    if (pad_column) ImGui::TableSetupColumn("Controller", width, look.columns[2]);
    ImGui::TableHeadersRow();
    // Captures begun by other views leave capture_assist unset and so light no button here.
    const bool capture = m->capturing && m->capture_assist;
    // In the stretched layout, -1 makes each button fill its cell.
    const ImVec2 size(fixed ? look.button_width : -1, 0);
    // At most eight rows are drawn, however many the host reports.
    for (int i = 0; i < std::min(m->host.shortcut_count, 8); ++i) {
        // Every row reuses the button ids "k" and "p", so the row number has to be part of the id.
        ImGui::PushID(i);
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(m->host.shortcut_labels[i] ? m->host.shortcut_labels[i] : "");
        ImGui::TableNextColumn();
        if (binding_button(th, "k", shortcut_key_text(m->settings.shortcut_keys[i]),
                           look.key_prompt, capture && !m->capture_pad && m->capture_row == i,
                           size))
            launcher_model_begin_assist_capture(m, i, 0);
        if (pad_column) {
            ImGui::TableNextColumn();
            // Room for the 9 characters of "select + ", up to 95 of label and the terminator, 105
            // in all.
            char shown[112];
            shortcut_pad_text(m, m->settings.shortcut_pads[i], shown, sizeof shown);
            if (binding_button(th, "p", shown, look.pad_prompt,
                               capture && m->capture_pad && m->capture_row == i, size))
                launcher_model_begin_assist_capture(m, i, 1);
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

void draw_shortcut_table(LauncherModel* m, const LauncherTheme& th, const ShortcutTableLook& look) {
    // Asked once per frame, so the table and the note below it cannot disagree about the
    // controller column.
    const bool pad_column = assist_pad_column_available(m);
    table(m, th, look, pad_column);
    draw_assist_pad_column_note(m, th, pad_column);
    if (look.reset_label && ImGui::Button(look.reset_label))
        launcher_model_reset_assist_bindings(m);
    if (m->capturing && m->capture_assist)
        ImGui::TextColored(im_colour(th.warn), "%s",
                           "Listening... (Esc cancels, Backspace unbinds)");
}
