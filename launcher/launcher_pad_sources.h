// Which physical pad serves each PlayStation gamepad player. A player is
// tied to a pad by the pad's GUID text; this keeps the tie right while the
// launcher runs (free pads for players without one, the pad's instance id
// and name every frame), names, stores and forgets pads, and stores every
// gamepad player's pad in input.ini before the game starts. Players are
// counted from 1 except where an index (from 0) is named. Everything acts
// only in the PlayStation profile. Launcher main thread only.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherGamepadInfo;

// Missing pad names of players 1-8, from input.ini or made from the GUID.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
// Once per frame, with the pads just polled (null or 0: none connected).
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads,
                                         int count);
// A remembered pad's stored name and deadzone for player index 0-7.
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int index);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
// Forgets the pad; every player on it goes back to the keyboard.
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
// Before the game starts: a pad for every gamepad player of the eight, and
// each one stored with its name, custom flag and deadzone.
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads,
                                       int count);

int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int n, char* guid, int guid_size, char* name, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);
