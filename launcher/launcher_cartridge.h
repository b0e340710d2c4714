// The cartridge profiles' model operations: the player's ROM patch and its
// patched-ROM cache, the host's MSU-1 patch and the light-gun toggles. The
// PlayStation host offers none of them, so they stay dormant here. Each
// does nothing (or answers false) for a null model. UI thread only.
#pragma once

struct LauncherModel;

// The patch file (at most 511 characters, null means none); a non-empty
// one turns patching on. Only with rom_patch_offered.
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
// Without a patch file patching stays off and the message asks for one.
void launcher_model_toggle_rom_patch(LauncherModel* model);
// Called before a launch: true when it may go on, either because no patch
// is in use or because the patched copy is now in the cache and named by
// patched_rom_path; false with the reason in rom_patch_message.
bool launcher_model_prepare_rom_patch(LauncherModel* model);

// Writes the MSU-1 build beside the ROM ("<name>.msu1<ext>") and makes it
// the media; messages go to the error stream.
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);

// With zapper_offered: flip the option, then keep it in the settings (when
// the host offers its shortcut actions) or in the NES keybinds file.
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);
