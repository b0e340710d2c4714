// The chosen media and the disc slots: choosing a disc or cartridge image,
// selecting and filling the slots of a multi-disc title, and the host's disc
// check. UI thread only.
#pragma once

#include <cstddef>

struct LauncherModel;

// Makes `path` (null or "" clears) the chosen media and re-derives its name,
// size label, slot, disc number and verdict (or cartridge hashes).
void launcher_model_set_rom(LauncherModel* model, const char* path);
void launcher_model_select_disc(LauncherModel* model, int i);
void launcher_model_set_disc_path(LauncherModel* model, int i, const char* path);
// Fills missing slots from the file names of a present disc ("Disc 1" ->
// "Disc 2"); the number of slots filled.
int launcher_model_autofill_sibling_discs(LauncherModel* model);
// A slot's path: the player's choice, else the host's default; "" outside
// the set.
const char* launcher_model_disc_effective_path(const LauncherModel* model, int i);
// Slots whose effective path opens for reading.
int launcher_model_discs_ready_count(const LauncherModel* model);
// The comparison key of a file name (name part, extension cut, lower case)
// into out[128]; its length.
size_t lm_path_stem(const char* path, char out[128]);
// The BIOS re-check, asked after a change of media when the host's BIOS check
// also sees the media.
void launcher_model_refresh_bios_status(LauncherModel* model);
