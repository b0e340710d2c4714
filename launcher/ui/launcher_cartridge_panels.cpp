// Panels of the cartridge profiles, which this program never shows: the
// battery save and title password row, the pak kind combo of a port, the
// ROM patch block and the MSU-1 offer.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_cartridge.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/ui/launcher_media_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }
ImVec4 v4(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The inline password editor: one at a time.
char s_pw_buf[128];
// Chooses between the text field and the stored text in password_row. Edit fills s_pw_buf just
// before setting this, so the field opens with the current password and not with what an earlier,
// cancelled edit left behind.
bool s_pw_editing = false;

struct PakKind {
    int kind;
    const char* label;
    bool has_body;
};
// pak_kind_picker uses the kind as an index into this table, so each entry has to sit at the
// position of its own kind.
const PakKind kPakKinds[] = {{0, "None", false}, {1, "Transfer Pak", true}};

// Tests by opening the file, so one that exists but cannot be read counts as missing. Null and
// empty paths give false.
bool readable(const char* path) {
    FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (f) std::fclose(f);
    return f != nullptr;
}

void password_row(LauncherModel* m, const LauncherTheme& th) {
    ImGui::TextUnformatted(m->host.password_label && *m->host.password_label
                               ? m->host.password_label
                               : tr("Password"));
    ImGui::SameLine();
    if (s_pw_editing) {
        ImGui::SetNextItemWidth(160);
        // With EnterReturnsTrue the field reports true only when Enter is pressed, not on every
        // edit.
        const bool enter = ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        // The button stands first in the condition so that it is drawn on every frame. With enter
        // in front, the short-circuit would skip drawing it on the frame Enter is pressed.
        if (ImGui::Button(tr("Save")) || enter) {
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"))) s_pw_editing = false;
        return;
    }
    if (m->password_text[0])
        ImGui::TextUnformatted(m->password_text);
    else
        ImGui::TextColored(v4(th.text_dim), "%s", tr("(Not set)"));
    ImGui::SameLine();
    if (ImGui::Button(tr("Edit"))) {
        // Editing works on a copy, so Cancel only has to close the field and the model's text
        // stays as it was. Text longer than 127 bytes is cut to fit.
        std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
        s_pw_editing = true;
    }
}

}  // namespace

// One non-empty path is enough, and a null path counts the same as an empty one.
bool launcher_password_offered(const LauncherModel* m) {
    return (m->host.password_save_path && *m->host.password_save_path) ||
           (m->host.password_text_path && *m->host.password_text_path);
}

void draw_save_row(LauncherModel* m, const LauncherTheme& th) {
    // Drawn before the save check below, so a game that offers a password but no battery save
    // still gets its password row.
    if (launcher_password_offered(m)) password_row(m, th);
    if (!m->save_ram_offered) return;
    ImGui::TextUnformatted(tr("Save"));
    ImGui::SameLine();
    const char* path = m->host.save_ram_path;
    if (readable(path)) {
        // Ends up just past the last separator of either kind, so "saves/game.srm" shows as
        // "game.srm". A path without separators is shown whole.
        const char* name = path;
        for (const char* p = path; *p; ++p)
            if (*p == '/' || *p == '\\') name = p + 1;
        // Shortened from the right until it fits beside the two buttons.
        const float room = ImGui::GetContentRegionAvail().x - 2 * 84 - 16;
        int n = int(std::strlen(name));
        char shown[160];
        std::snprintf(shown, sizeof shown, "%s", name);
        // Each pass takes one more byte off the end of the original name and puts an ellipsis
        // after it, so "abcdef" becomes "abcde…" and then "abcd…". A name that fits at once gets
        // no ellipsis, and the loop stops at one byte however narrow the room is.
        while (n > 1 && ImGui::CalcTextSize(shown).x > room)
            std::snprintf(shown, sizeof shown, "%.*s\xE2\x80\xA6", --n, name);
        ImGui::TextUnformatted(shown);
    } else {
        ImGui::TextColored(v4(th.text_dim), "%s", tr("no save yet"));
    }
    if (ImGui::Button(tr("Import"), ImVec2(84, 30)))
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                     [m](const char* p) {
                         if (p) launcher_model_import_sram(m, p);
                     });
    ImGui::SameLine();
    if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
}

void pak_kind_picker(LauncherModel* m, int port, float width) {
    const int current = launcher_model_tpak_enabled(m, port) ? 1 : 0;
    // The combo has the same label for every port, so the port number is what keeps the ImGui IDs
    // of two pickers apart.
    ImGui::PushID(port);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tr(kPakKinds[current].label))) {
        // With only two kinds, picking the other one is the same as toggling, and picking the
        // current one does nothing. A third kind would need a call that sets the kind directly.
        for (const PakKind& k : kPakKinds)
            if (ImGui::Selectable(tr(k.label), k.kind == current) && k.kind != current)
                launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

// The picture, the cartridge, its battery save and their pickers of one
// Transfer Pak port.
void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port) {
    const TarvoLauncherCSettings& s = m->settings;
    const bool has_rom = s.tpak_rom[port][0] != 0;
    const LauncherTexture& picture = has_rom ? g_cart[1] : g_tpak;
    // The height test also guards the division below. The picture is drawn 48 high with its
    // proportions kept, so a 64 by 32 texture becomes 96 by 48.
    if (picture.id && picture.height > 0)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture.id)),
                     ImVec2(48.0f * float(picture.width) / float(picture.height), 48));
    const TarvoLauncherCTpakInfo& info = m->tpak_info[port];
    if (!has_rom)
        ImGui::TextColored(v4(th.text_dim), "%s", tr("No cartridge"));
    else if (m->tpak_inspected[port] && info.title[0])
        ImGui::Text("%s  \xC2\xB7  ID %s", info.title, info.game_id);
    else
        ImGui::TextColored(v4(th.text_dim), "%s", tr("Empty"));
    // The buttons down to PopID carry the same labels for every port and would share IDs without
    // this.
    ImGui::PushID(port);
    if (ImGui::Button(tr(has_rom ? "Change cartridge..." : "Insert cartridge...")))
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"},
                     "Game Boy cartridge (.gb .gbc)", [m, port](const char* path) {
                         if (path) launcher_model_set_tpak_rom(m, port, path);
                     });
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove"))) {
        // The state is read again after the clear because the toggle flips it: calling it while
        // the pak is still enabled would take the pak out.
        launcher_model_clear_tpak(m, port);
        // Removing the cartridge keeps the pak itself in the port.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
    }
    ImGui::TextColored(v4(th.text_dim), "%s", tr("Battery save"));
    ImGui::SameLine();
    const char* save = s.tpak_save[port];
    // Null when the path has no slash, in which case the whole text is shown.
    const char* slash = std::strrchr(save, '/');
    if (save[0])
        ImGui::TextUnformatted(slash ? slash + 1 : save);
    else if (has_rom)
        ImGui::TextColored(v4(th.text_dim), "%s", tr("Default (runtime chooses)"));
    else
        ImGui::TextColored(v4(th.text_dim), "%s", tr("No save data"));
    if (ImGui::Button(tr("Browse save...")))
        ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                     [m, port](const char* path) {
                         if (path) launcher_model_set_tpak_save(m, port, path);
                     });
    ImGui::SameLine();
    if (ImGui::Button(tr("Use default"))) launcher_model_set_tpak_save(m, port, "");
    ImGui::PopID();
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme& th) {
    if (!m->host.rom_patch_offered) return;
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    eyebrow_tracked(tr("ROM PATCH"));
    // The checkbox edits this copy only. The setting changes through the toggle call, and the next
    // frame reads it back from the model.
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Places the two buttons against the right edge. With an edge at 600 and a spacing of 8 the
    // row starts at 427, so Browse covers 427 to 522 and Clear 530 to 600.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 95 - 70 - style.ItemSpacing.x);
    if (ImGui::Button(tr("Browse..."), ImVec2(95, 28)))
        ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                     [m](const char* p) {
                         if (p) launcher_model_set_rom_patch(m, p);
                     });
    ImGui::SameLine();
    const char* path = m->settings.rom_patch_path;
    // Clear stays visible but cannot be pressed while no patch is chosen, which keeps the row's
    // layout steady.
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button(tr("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    if (path[0]) {
        char shown[512];
        elide_left(path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        // The tooltip gives the full path, since the line above may show a shortened one. It goes
        // through "%s" so that a percent sign in a file name is not read as a format.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else {
        ImGui::TextColored(v4(th.text_dim), "%s", tr("No patch selected"));
    }
    if (m->host.rom_patch_note && *m->host.rom_patch_note)
        ImGui::TextWrapped("%s", m->host.rom_patch_note);
    if (m->rom_patch_message[0]) ImGui::TextColored(v4(th.accent), "%s", m->rom_patch_message);
    ImGui::EndChild();
}

bool msu1_offer_shown(const LauncherModel* m) { return m->msu1_ready != 0; }

void draw_msu1_offer(LauncherModel* m, const LauncherTheme& th) {
    // Leaves before anything is pushed, so the two colours and the child window below stay
    // balanced with their pops.
    if (!msu1_offer_shown(m)) return;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(th.surface_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, v4(th.warn));
    ImGui::BeginChild("msu1_patch_block", ImVec2(0, 0), true,
                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::TextUnformatted(tr("MSU-1 patch available"));
    ImGui::TextWrapped("%s", m->host.msu1_note && *m->host.msu1_note
                                 ? m->host.msu1_note
                                 : tr("An MSU-1 patch exists for this game. Patch a copy beside "
                                      "your ROM (the original is never modified)?"));
    const float w = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button(tr("Patch ROM"), ImVec2(w, 32))) launcher_model_apply_msu1_patch(m);
    ImGui::Dummy(ImVec2(0, th.space_xs));
    if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(w, 32)))
        launcher_model_skip_msu1_patch(m);
    ImGui::EndChild();
    // The count has to match the two PushStyleColor calls above, or the offer's colours would leak
    // into whatever is drawn next.
    ImGui::PopStyleColor(2);
}
