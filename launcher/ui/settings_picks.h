// The file and folder choices the settings panels ask for, kept in one place:
// each hands a chosen path to one model operation and ignores a cancel.
#ifndef BRANTOVEX_LAUNCHER_UI_SETTINGS_PICKS_H
#define BRANTOVEX_LAUNCHER_UI_SETTINGS_PICKS_H

struct LauncherModel;

// The BIOS image; a choice goes to launcher_model_request_bios_path.
void settings_pick_bios(LauncherModel* model, const char* title);
// A folder; a choice goes to `store`.
void settings_pick_folder(LauncherModel* model, const char* title,
                          void (*store)(LauncherModel*, const char*));
// An existing file matching `patterns`; a choice goes to `store`.
void settings_pick_file(LauncherModel* model, const char* title, const char* const* patterns,
                        int count, const char* description,
                        void (*store)(LauncherModel*, const char*));

#endif
