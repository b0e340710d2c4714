// The launcher's own file and folder browser, drawn with Dear ImGui, for the
// three kinds of PickRequest. There is one browser (g_picker): at most one
// request is open at a time. The shell draws it in the modal popup
// "##builtin_picker_modal" (draw_builtin_picker_modal); a request marked
// `embedded` is drawn by the setup wizard in place of its own content with
// draw_builtin_rom_picker_contents(model, theme, false). UI thread only.
#ifndef BRANTOVEX_LAUNCHER_UI_BUILTIN_FILE_BROWSER_H
#define BRANTOVEX_LAUNCHER_UI_BUILTIN_FILE_BROWSER_H

#include <string>
#include <vector>

#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_name = false;  // focus the name field the next time it is drawn
    int kind = 0;
    char title[96] = "Select file";
    char dir[1024] = "";  // the listed folder, also the Folder field's buffer
    char name[1024] = "";
    char message[256] = "";
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string filter_desc;
    PickCallback on_pick;
};
extern BuiltinPickerState g_picker;

// One row of the listing, rebuilt every frame.
struct PickerEntry {
    std::string path;  // the listed folder joined with the entry's name
    bool is_dir = false;
};

// Opens the browser for a request, replacing one still open without an
// answer. `model` may be null; it is read for the starting folder only.
void open_builtin_picker(LauncherModel* model, PickRequest&& request);
// One frame of the open browser in the current window; `in_popup` closes the
// current popup when the browser finishes.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme,
                                      bool in_popup);
// The shell's modal: while the browser is open and not embedded.
void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme);
// Whether the file name of `path` passes the open request's patterns.
bool builtin_picker_matches(const std::string& path);
// Closes the browser and hands `path` (null: cancel) to the callback.
void builtin_picker_finish(const char* path);

// The steps of a frame apart from the drawing, for the frame and its tests.
// The listing of g_picker.dir for its kind: folders first, then names
// folded to lower case; sets the message when the folder cannot be opened.
std::vector<PickerEntry> builtin_picker_list();
// The confirm button: finishes or sets the message.
void builtin_picker_confirm(bool in_popup);
// Up, Home, Enter in the Folder field, and a click on a row.
void builtin_picker_up();
void builtin_picker_home();
void builtin_picker_enter_dir();
void builtin_picker_click(const PickerEntry& entry);

#endif
