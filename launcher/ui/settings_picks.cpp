// The settings panels' choices go through the pick requests: the desktop
// dialog first, the built-in browser when it cannot run.
#include "launcher/ui/settings_picks.h"

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_pick.h"

void settings_pick_bios(LauncherModel* m, const char* title) {
    request_bios_picker(m, title, false);
}

void settings_pick_folder(LauncherModel* m, const char* title,
                          void (*store)(LauncherModel*, const char*)) {
    ui_pick_folder(m, title, [m, store](const char* p) {
        if (p) store(m, p);
    });
}

void settings_pick_file(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, void (*store)(LauncherModel*, const char*)) {
    std::vector<std::string> list;
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) list.emplace_back(patterns[i]);
    ui_pick_file(m, title, std::move(list), description, [m, store](const char* p) {
        if (p) store(m, p);
    });
}
