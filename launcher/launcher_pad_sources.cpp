// PlayStation gamepad sources: the per-frame match of players to connected
// pads, the pad names, and storing pads in input.ini (through the gamepad
// store, which rewrites the file on every change). The sync writes only
// when a connected pad reports a new name, so the steady state costs no
// file writes.
#include "launcher/launcher_pad_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_text.h"

namespace {

// Keeps each gamepad player tied to a pad through the GUID in the model's settings, where source 2
// means a gamepad. The sync runs on every frame and fills in a missing GUID, the instance id and
// the name; the launch step does similar work for all eight players and then stores each pad that
// has a GUID. Names come from the pad store, the connected pad, the model or the GUID, and a
// custom name goes ahead of the one the pad reports. Public calls first check for the profile or
// hand the question straight to the store.
constexpr int kPlayers = 8;

bool is_psx(const LauncherModel* m) {
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// input.ini beside keybinds.ini, computed afresh for every use.
struct InputPath {
    char text[1024];
    InputPath() { launcher_binds_input_path(text, sizeof text); }
};

// "Gamepad" is treated as a placeholder, the same as an empty name, so a better name may replace
// it. The comparison is case-sensitive.
bool no_name(const char* name) { return !name[0] || std::strcmp(name, "Gamepad") == 0; }

// Points into the model's settings, so the text changes when the player's source does. Copy it if
// it must outlive such a change.
const char* guid_of(const LauncherModel* m, int p) { return m->settings.pad_guid[p]; }

// A GUID left on a player whose source is not 2 does not count, so it does not keep the pad from
// others.
bool holds(const LauncherModel* m, int p) { return m->settings.source[p] == 2 && guid_of(m, p)[0]; }

// Another of the eight players holds this GUID.
bool taken(const LauncherModel* m, int p, const char* guid) {
    // Looks at all eight players, including those beyond the visible count, so a pad tied to a
    // hidden player is not handed out as free.
    for (int q = 0; q < kPlayers; q++)
        if (q != p && holds(m, q) && std::strcmp(guid_of(m, q), guid) == 0) return true;
    return false;
}

// "Controller …" and the GUID's last 8 characters, the whole of a shorter
// GUID, or "Controller" alone.
void generated_name(const char* guid, char (&out)[64]) {
    const size_t len = std::strlen(guid);
    char text[64];
    // The three escaped bytes are the UTF-8 ellipsis. A GUID ending in "12345678" gives
    // "Controller …12345678", 22 bytes, well inside the 64.
    if (len >= 8)
        std::snprintf(text, sizeof text, "Controller \xE2\x80\xA6%s", guid + len - 8);
    else if (len > 0)
        std::snprintf(text, sizeof text, "Controller %s", guid);
    else
        lm_copy_text(text, sizeof text, "Controller");
    lm_copy_text(out, sizeof out, text);
}

void stored_name(const InputPath& input, const char* guid, char (&out)[64]) {
    tui_psx_pad_binds_name(input.text, guid, out, sizeof out);
}

void set_name(LauncherModel* m, int p, const char* name) {
    lm_copy_text(m->pad_name[p], sizeof m->pad_name[p], name);
}

const LauncherGamepadInfo* connected(const LauncherGamepadInfo* pads, int count, const char* guid) {
    // Pads without GUID text are passed over, since nothing could tell them apart here.
    for (int i = 0; i < count; i++)
        if (pads[i].guid[0] && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

void take_pad(LauncherModel* m, int p, const LauncherGamepadInfo& pad) {
    launcher_model_set_source(m, p, 2, pad.instance_id, pad.name, pad.guid);
}

// A player without a pad, no pad connected: the first remembered pad no
// other player holds.
void take_remembered(LauncherModel* m, int p, const InputPath& input) {
    const int known = tui_psx_pad_binds_known_count(input.text);
    for (int n = 0; n < known; n++) {
        char guid[40], name[64];
        // A failed lookup ends the search, and the player stays without a pad until a later frame
        // tries again.
        if (!tui_psx_pad_binds_known_at(input.text, n, guid, sizeof guid, name, sizeof name)) break;
        if (taken(m, p, guid)) continue;
        // Instance id -1 marks a pad that is remembered but not connected; sync_player fills in
        // the real one once the GUID shows up among the polled pads.
        launcher_model_set_source(m, p, 2, -1, name, guid);
        return;
    }
}

void sync_player(LauncherModel* m, int p, const LauncherGamepadInfo* pads, int count,
                 const InputPath& input) {
    if (!guid_of(m, p)[0]) {
        if (count > 0) {
            // The first pad is the fallback when every connected pad is taken or has no GUID. With
            // pads A and B and A held by another player, the loop picks B.
            const LauncherGamepadInfo* pick = &pads[0];
            for (int i = 0; i < count; i++)
                if (pads[i].guid[0] && !taken(m, p, pads[i].guid)) {
                    pick = &pads[i];
                    break;
                }
            take_pad(m, p, *pick);
        } else {
            take_remembered(m, p, input);
        }
        // Still empty when nothing was found or the chosen pad has no GUID text. Everything below
        // looks things up by GUID, so it cannot go on.
        if (!guid_of(m, p)[0]) return;
    }
    const char* guid = guid_of(m, p);
    char stored[64];
    if (const LauncherGamepadInfo* pad = connected(pads, count, guid)) {
        // Refreshed on each frame because a pad that is plugged in again can come back under
        // another instance id.
        m->pad_instance[p] = pad->instance_id;
        if (tui_psx_pad_binds_name_is_custom(input.text, guid)) {
            stored_name(input, guid, stored);
            // Tests only for empty text, not no_name, so a pad the user deliberately named
            // "Gamepad" keeps that name.
            if (stored[0]) set_name(m, p, stored);
        } else if (!no_name(pad->name) && std::strcmp(pad->name, m->pad_name[p]) != 0) {
            // Only a usable reported name that differs from the model's gets here, which is what
            // limits the writes to the store. The model is set first because its copy of the name
            // is what gets stored.
            set_name(m, p, pad->name);
            tui_psx_pad_binds_remember(input.text, guid, m->pad_name[p], -1);
        }
        return;
    }
    // The pad is not connected: a stored name comes first, then the name already in the model, and
    // one made from the GUID last. Nothing is written to the store on this path.
    stored_name(input, guid, stored);
    if (!no_name(stored))
        set_name(m, p, stored);
    else if (no_name(m->pad_name[p]))
        generated_name(guid, m->pad_name[p]);
    m->pad_instance[p] = -1;
}

bool valid_player(int player) { return player >= 1 && player <= kPlayers; }

// The first pad no earlier player holds (a pad without a GUID may be
// chosen), else the first pad.
const LauncherGamepadInfo* first_free_for_launch(const LauncherModel* m, int p,
                                                 const LauncherGamepadInfo* pads, int count) {
    // Needs count above 0, because the fallback reads pads[0]; the caller checks that. Only
    // players before p are compared, as the launch loop has already settled them. If player index
    // 0 holds A and the pads are A and B, index 1 gets B.
    for (int i = 0; i < count; i++) {
        bool held = false;
        for (int q = 0; q < p && !held; q++)
            held = holds(m, q) && std::strcmp(guid_of(m, q), pads[i].guid) == 0;
        if (!held) return &pads[i];
    }
    return &pads[0];
}

}  // namespace

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!is_psx(m)) return;
    const InputPath input;
    for (int p = 0; p < kPlayers; p++) {
        if (!holds(m, p) || !no_name(m->pad_name[p])) continue;
        // Written straight into the model, then tested again: an empty or placeholder result is
        // replaced by the generated name, so the field does not stay blank.
        stored_name(input, guid_of(m, p), m->pad_name[p]);
        if (no_name(m->pad_name[p])) generated_name(guid_of(m, p), m->pad_name[p]);
    }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads,
                                         int count) {
    if (!is_psx(m)) return;
    // With no list the count becomes 0, so tied players are handled as disconnected rather than
    // skipped.
    if (!pads || count < 0) count = 0;
    const InputPath input;
    const int visible = std::clamp(launcher_model_visible_player_count(m), 1, kPlayers);
    for (int p = 0; p < visible; p++)
        if (m->settings.source[p] == 2) sync_player(m, p, pads, count, input);
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int index) {
    if (!is_psx(m)) return;
    const int p = std::clamp(index, 0, kPlayers - 1);
    if (!holds(m, p)) return;
    const InputPath input;
    char stored[64];
    stored_name(input, guid_of(m, p), stored);
    if (!no_name(stored)) set_name(m, p, stored);
    // Taken from the store even when no usable name was found; the name and the deadzone are
    // independent of each other.
    m->settings.deadzone[p] = tui_psx_pad_binds_deadzone(input.text, guid_of(m, p));
    reload_player_display(m, p + 1);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    if (!is_psx(m) || !name || !name[0] || !valid_player(player)) return;
    const int p = player - 1;
    // Only the GUID is required here, not source 2, so a player's pad can be renamed while the
    // player uses another source.
    if (!guid_of(m, p)[0]) return;
    tui_psx_pad_binds_rename(InputPath().text, guid_of(m, p), name);
    set_name(m, p, name);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
    if (!is_psx(m) || !valid_player(player) || !holds(m, player - 1)) return;
    const int p = player - 1;
    const InputPath input;
    // The placeholder is replaced before saving, so "Gamepad" is not what gets stored. The custom
    // flag is read from the store and passed back as it was.
    if (no_name(m->pad_name[p])) generated_name(guid_of(m, p), m->pad_name[p]);
    tui_psx_pad_binds_save_profile(input.text, guid_of(m, p), m->pad_name[p],
                                   tui_psx_pad_binds_name_is_custom(input.text, guid_of(m, p)),
                                   std::clamp(m->settings.deadzone[p], 0, 100));
    reload_player_display(m, player);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
    if (!is_psx(m) || !valid_player(player) || !guid_of(m, player - 1)[0]) return;
    char guid[40];
    // The loop below changes the sources of the players it matches while still comparing against
    // this GUID, so it works on a copy and not on the player's own field.
    lm_copy_text(guid, sizeof guid, guid_of(m, player - 1));
    tui_psx_pad_binds_delete(InputPath().text, guid);
    for (int q = 0; q < kPlayers; q++)
        if (m->settings.source[q] == 2 && std::strcmp(guid_of(m, q), guid) == 0)
            launcher_model_set_source(m, q, 1, -1, nullptr, nullptr);
    launcher_binds_refresh(m);
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads,
                                       int count) {
    if (!is_psx(m)) return;
    if (!pads || count < 0) count = 0;
    const InputPath input;
    // Goes through all eight players, not just the visible ones, in rising order;
    // first_free_for_launch depends on that order.
    for (int p = 0; p < kPlayers; p++) {
        if (m->settings.source[p] != 2) continue;
        if (!guid_of(m, p)[0] && count > 0) {
            take_pad(m, p, *first_free_for_launch(m, p, pads, count));
        }
        const char* guid = guid_of(m, p);
        if (!guid[0]) continue;
        const int custom = tui_psx_pad_binds_name_is_custom(input.text, guid);
        char name[64];
        if (custom) {
            // The custom name goes back to the store without touching the model. One is made from
            // the GUID only if the stored text is empty.
            stored_name(input, guid, name);
            if (!name[0]) generated_name(guid, name);
        } else {
            if (no_name(m->pad_name[p]))
                generated_name(guid, name);
            else
                lm_copy_text(name, sizeof name, m->pad_name[p]);
            const LauncherGamepadInfo* pad = nullptr;
            // Overrides the fallback name just chosen, but only with a usable name from a
            // connected pad. The GUID is not empty here, so pads without one cannot match.
            for (int i = 0; i < count && !pad; i++)
                if (std::strcmp(pads[i].guid, guid) == 0 && !no_name(pads[i].name)) pad = &pads[i];
            if (pad) {
                lm_copy_text(name, sizeof name, pad->name);
                set_name(m, p, name);
                m->pad_instance[p] = pad->instance_id;
            }
        }
        tui_psx_pad_binds_save_profile(input.text, guid, name, custom,
                                       std::clamp(m->settings.deadzone[p], 0, 100));
    }
}

// The temporary InputPath lives until the end of the full expression, so its text stays valid
// during the call.
int launcher_binds_psx_known_count() { return tui_psx_pad_binds_known_count(InputPath().text); }

int launcher_binds_psx_known_at(int n, char* guid, int guid_size, char* name, int name_size) {
    return tui_psx_pad_binds_known_at(InputPath().text, n, guid, guid_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
    if (!guid || !guid[0]) return 0;
    return tui_psx_pad_binds_name_is_custom(InputPath().text, guid);
}
