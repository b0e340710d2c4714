// The two memory-card slots of the launcher: the card file of each slot, its
// summary from the host, the used-block mask the save panel shows, and a
// blank card created on request. UI thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

extern "C" {
// Writes a freshly formatted 131,072-byte card image to `path` through a
// temporary file and a rename: 0 on success, -1 (any old file untouched) on
// a null or empty path or any write failure.
int tarvoui_memcard_format_file(const char* path);
}

uint32_t launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
// On a failed write the slot is unchanged and `job_message` tells the player.
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
// Asks the host for the summary of the slot's card, when it has an inspector
// and the path is set (construction does it for every configured card).
void lm_inspect_memcard(LauncherModel* model, int slot);
