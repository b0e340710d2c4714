// The controller surfaces of the launcher: the configuration view of one
// player, the entries of a player's input-source combo, the texts of pad
// binding codes, the host-shortcut tables' controller column, the player
// cards, the hotkeys panel and the assist tools view. Drawn with Dear ImGui
// on the main thread, inside a frame; the arithmetic and list helpers run
// without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;
struct LauncherGamepadInfo;

// The pads the frame loop polled this frame (at most 8).
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;
// The pad pictures the launcher run loads from the profile (id 0: none).
extern LauncherTexture g_pad, g_pad_analog, g_pad_digital;

// One gamepad a source combo offers.
struct PadCandidate {
    char guid[40];
    char name[64];
    int instance_id;
    bool connected;
};
constexpr int kMaxPadCandidates = 32;

// The gamepads player p may choose (remembered pads, the player's own pad,
// the connected pads), without empty or repeated GUIDs; returns the count.
int collect_pad_candidates(const LauncherModel* model, int p, const LauncherGamepadInfo* pads,
                           int pad_count, PadCandidate* out);
// True when another visible player holds the pad of this GUID.
bool pad_taken_by_other(const LauncherModel* model, int p, const char* guid);

void draw_source_selectables(LauncherModel* model, int player);
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
// The input another console's Auto Map All asks for, -1 while it is idle.
int controller_automap_step();
// Escape during a capture stops the walk.
void controller_automap_stop();
// The sections above the bindings: the controller pak (a player with an
// accessory port), the mouse (a keyboard player where the host offers the
// mouse), motion (player 1 where the host offers the gyro) and the 3D camera
// (player 1 while a camera mod is enabled); and the light gun below them.
void draw_controller_host_sections(LauncherModel* model, const LauncherTheme& theme, int player);
void draw_controller_zapper_section(LauncherModel* model, const LauncherTheme& theme);

// The text of a pad binding code (at most 96 characters with the end).
void settings_pad_label(int code, char* out, size_t out_size);
const char* settings_pad_button_label(int button);
bool assist_pad_column_available(const LauncherModel* model);
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme);
// The chord hint with the controller column, else the line saying why it is
// hidden.
void draw_assist_pad_column_note(const LauncherModel* model, const LauncherTheme& theme,
                                 bool pad_column);
// A shortcut row's key name ("(unbound)" for none) and pad text (single
// buttons read "select + ..." in the PlayStation profile).
const char* shortcut_key_text(uint32_t scancode);
void shortcut_pad_text(const LauncherModel* model, uint32_t code, char* out, size_t out_size);
// How a shortcut table looks: fixed column widths and buttons when
// button_width is above 0, else stretch weights and full-width buttons; a
// reset button below when reset_label is given.
struct ShortcutTableLook {
    const char* id;
    float columns[3];
    float button_width;
    const char* key_prompt;
    const char* pad_prompt;
    const char* reset_label;
};
// The table (with the controller column when player 1's pad allows it), the
// chord hint or the hidden-column line, the reset button and the Listening
// line while a shortcut capture is open.
void draw_shortcut_table(LauncherModel* model, const LauncherTheme& theme,
                         const ShortcutTableLook& look);

// The inputs other than (input, slot) whose primary or alternate key label
// of player p equals that slot's label, joined by ", " and cut at 160
// bytes; empty when the label is unbound or unique.
std::string keyboard_also_bound(const LauncherModel* model, int p, int input, int slot);
// True when the slot's label is a key used two or more times among the
// player's 48 slots.
bool keyboard_label_duplicated(const LauncherModel* model, int p, int input, int slot);

// Player cards per row for `width` units with `gap` between cards.
int player_card_columns(float width, float gap, int players);
void draw_player_panel(LauncherModel* model, const LauncherTheme& theme, int player, float width);
// Columns of the hotkeys panel for `width` units.
int hotkeys_columns(float width);
// The hotkey rows the panel offers, in index order; returns the count.
int hotkeys_offered(const LauncherModel* model, int* rows);
void draw_assist_tools(LauncherModel* model, const LauncherTheme& theme);
