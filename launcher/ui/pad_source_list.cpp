// The entries of a player's input-source combo: none, the keyboard, and the
// gamepads the player may choose, remembered or plugged in.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_sources.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/ui/controller_views.h"

namespace {

// The test compares the profile pointer with the address of kSystemProfilePsx, so a copy of that
// profile would not count as PSX. A true result brings remembered pads into the list and refreshes
// the binds after a source change.
bool is_psx(const LauncherModel* m) { return m->profile == &kSystemProfilePsx; }

// Returns a pointer into the caller's array, or null when no plugged-in pad has this guid. Two
// pads that share a guid both resolve to the first one.
const LauncherGamepadInfo* connected_with_guid(const LauncherGamepadInfo* pads, int count,
                                               const char* guid) {
    for (int i = 0; i < count && i < 8; ++i)
        if (std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

bool listed(const PadCandidate* out, int n, const char* guid) {
    for (int i = 0; i < n; ++i)
        if (std::strcmp(out[i].guid, guid) == 0) return true;
    return false;
}

// Appends one entry and advances the caller's count. A full list, an empty guid or a guid already
// listed is skipped without a sign to the caller, so the first add for a guid decides its name, id
// and state.
void add(PadCandidate* out, int& n, const char* guid, const char* name, int id, bool connected) {
    if (n >= kMaxPadCandidates || !guid || !guid[0] || listed(out, n, guid)) return;
    PadCandidate& c = out[n++];
    std::snprintf(c.guid, sizeof c.guid, "%s", guid);
    // A missing name and the generic "Gamepad" both show as "Controller".
    std::snprintf(c.name, sizeof c.name, "%s",
                  !name || !name[0] || std::strcmp(name, "Gamepad") == 0 ? "Controller" : name);
    c.instance_id = id;
    c.connected = connected;
}

}  // namespace

// Fills out in a fixed order: remembered pads (PSX), the player's own pad (PSX), then what is
// plugged in. The array needs room for kMaxPadCandidates entries; the result says how many were
// written.
int collect_pad_candidates(const LauncherModel* m, int p, const LauncherGamepadInfo* pads,
                           int pad_count, PadCandidate* out) {
    int n = 0;
    if (!pads) pad_count = 0;
    if (is_psx(m)) {
        const int known = launcher_binds_psx_known_count();
        for (int i = 0; i < known && n < kMaxPadCandidates; ++i) {
            char guid[40] = {}, name[64] = {};
            if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name)) continue;
            const LauncherGamepadInfo* pad = connected_with_guid(pads, pad_count, guid);
            // The plugged-in pad's own name replaces the remembered one, unless the remembered
            // name is custom or the pad reports nothing better than "Gamepad".
            if (pad && !launcher_binds_psx_name_is_custom(guid) && pad->name[0] &&
                std::strcmp(pad->name, "Gamepad") != 0)
                std::snprintf(name, sizeof name, "%s", pad->name);
            // A remembered pad that is not plugged in gets instance id -1 and is marked as
            // disconnected.
            add(out, n, guid, name, pad ? pad->instance_id : -1, pad != nullptr);
        }
        const char* own = m->settings.pad_guid[p];
        // The player's chosen pad stays in the list even when it is neither remembered nor plugged
        // in; it then keeps the instance id stored in the model.
        if (m->settings.source[p] == 2 && own[0]) {
            const LauncherGamepadInfo* pad = connected_with_guid(pads, pad_count, own);
            add(out, n, own, m->pad_name[p], pad ? pad->instance_id : m->pad_instance[p],
                pad != nullptr);
        }
    }
    // Pads already added above are dropped by the guid check in add, so this appends just the ones
    // not yet listed.
    for (int i = 0; i < pad_count && i < 8; ++i)
        add(out, n, pads[i].guid, pads[i].name, pads[i].instance_id, true);
    return n;
}

// Looks at visible players alone: a pad still assigned to a player beyond the visible count stays
// free to choose.
bool pad_taken_by_other(const LauncherModel* m, int p, const char* guid) {
    const int visible = launcher_model_visible_player_count(m);
    for (int j = 0; j < visible && j < 8; ++j)
        if (j != p && m->settings.source[j] == 2 && std::strcmp(m->settings.pad_guid[j], guid) == 0)
            return true;
    return false;
}

// Draws the entries into a combo the caller has already opened. In settings.source, 0 is none, 1
// the keyboard and 2 a gamepad.
void draw_source_selectables(LauncherModel* m, int p) {
    if (!m || p < 0 || p > 7) return;
    const bool psx = is_psx(m);
    if (ImGui::Selectable(launcher_i18n_text("None"), m->settings.source[p] == 0)) {
        launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    // The first player gets two keyboard entries in place of one. Both stand for source 1, and
    // mouse_enabled decides which of them is marked.
    if (m->host.mouse_source_offered && p == 0) {
        const bool kb = m->settings.source[0] == 1, mouse = m->settings.mouse_enabled != 0;
        if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), kb && mouse))
            launcher_model_set_mouse_source(m, 1);
        if (ImGui::Selectable(launcher_i18n_text("Keyboard"), kb && !mouse))
            launcher_model_set_mouse_source(m, 0);
    } else if (ImGui::Selectable(launcher_i18n_text("Keyboard"), m->settings.source[p] == 1)) {
        launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    // NES players pick from the plugged-in pads directly. A nonzero pad_device is compared with
    // the instance id plus one, so 1 matches instance 0, and two pads with the same guid can be
    // told apart. With 0, the guid decides.
    if (m->profile == &kSystemProfileNes) {
        for (int i = 0; i < g_pad_count && i < 8; ++i) {
            const LauncherGamepadInfo& pad = g_pads[i];
            const int device = m->settings.pad_device[p];
            const bool selected = m->settings.source[p] == 2 &&
                                  (device ? device == pad.instance_id + 1
                                          : std::strcmp(pad.guid, m->settings.pad_guid[p]) == 0);
            // ImGui builds an item's id from its label, so the index keeps pads with equal names
            // apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(pad.name, selected))
                launcher_model_set_source(m, p, 2, pad.instance_id, pad.name, pad.guid);
            ImGui::PopID();
        }
        return;
    }
    PadCandidate list[kMaxPadCandidates];
    const int n = collect_pad_candidates(m, p, g_pads, g_pad_count, list);
    if (n == 0) {
        ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false,
                          ImGuiSelectableFlags_Disabled);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const PadCandidate& c = list[i];
        char label[96];
        if (c.connected)
            std::snprintf(label, sizeof label, "%s", c.name);
        else
            std::snprintf(label, sizeof label, "%s %s", c.name,
                          launcher_i18n_text("(disconnected)"));
        const bool selected =
            m->settings.source[p] == 2 && std::strcmp(m->settings.pad_guid[p], c.guid) == 0;
        // A pad held by another visible player stays in the list but cannot be clicked.
        const ImGuiSelectableFlags flags =
            pad_taken_by_other(m, p, c.guid) ? ImGuiSelectableFlags_Disabled : 0;
        ImGui::PushID(i);
        if (ImGui::Selectable(label, selected, flags)) {
            launcher_model_set_source(m, p, 2, c.instance_id, c.name, c.guid);
            if (psx) {
                // The profile call receives just the model and the player, so the new source has
                // to be set first; the refresh comes last to follow both changes.
                launcher_binds_apply_psx_pad_profile(m, p);
                launcher_binds_refresh(m);
            }
        }
        ImGui::PopID();
    }
}
