// Every file or folder the player chooses in the launcher goes through one
// request record and one routing function: the desktop's dialogs first, the
// built-in browser when they are missing or fail. UI thread only.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_PICK_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_PICK_H

#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

// Receives the chosen path, or null on cancel; the path is valid only during
// the call.
using PickCallback = std::function<void(const char*)>;

struct PickRequest {
    int kind = 0;                       // 0 open a file, 1 save a file, 2 choose a folder
    std::string title;                  // empty: the dialog's default for the kind
    std::vector<std::string> patterns;  // empty: every file
    std::string filter_desc;
    std::string start_path;  // where the built-in browser starts; empty: its own search
    bool embedded = false;   // drawn by the setup wizard inside its own window
    PickCallback on_pick;    // may be empty: the answer is dropped
};

// The path a desktop dialog chose; handed to on_pick during the call only.
extern char g_pick_buf[512];
// Set the first time a desktop dialog call fails; never cleared.
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                  const char* filter_desc, PickCallback on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, PickCallback on_pick);

// The BIOS request: the host's BIOS patterns or "*.bin" and "*.rom", starting
// beside the current BIOS; the answer goes to launcher_model_request_bios_path.
void request_bios_picker(LauncherModel* model, const char* title, bool embedded);
// The game-media request without a callback; it starts at the remembered
// disc or at TARVO_DISC_HINT when either names an existing regular file.
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns,
                             int count, const char* filter_desc, bool embedded);
// The same with the answer made the game media.
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns,
                        int count, const char* filter_desc, bool embedded);
// The same with the answer stored as the path of disc slot `slot`.
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title,
                              const char* const* patterns, int count, const char* filter_desc,
                              bool embedded);

#endif
