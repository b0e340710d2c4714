// The settings panels' choices go to the desktop dialogs for now; the pick
// requests with the built-in browser take them over where they land.
#include "launcher/ui/settings_picks.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_file_dialogs.h"

namespace {

char g_settings_pick_buf[512];

}  // namespace

void settings_pick_bios(LauncherModel* m, const char* title) {
    static const char* const kDefault[] = {"*.bin", "*.rom"};
    const bool host = m->bios_patterns && m->bios_pattern_count > 0;
    const char* desc =
        host ? (m->bios_filter_desc ? m->bios_filter_desc : "BIOS image") : "BIOS image (.bin .rom)";
    if (launcher_pick_file(title && *title ? title : "Select BIOS file",
                           host ? m->bios_patterns : kDefault, host ? m->bios_pattern_count : 2,
                           desc, g_settings_pick_buf, sizeof g_settings_pick_buf))
        launcher_model_request_bios_path(m, g_settings_pick_buf);
}

void settings_pick_folder(LauncherModel* m, const char* title,
                          void (*store)(LauncherModel*, const char*)) {
    if (launcher_pick_folder(title, g_settings_pick_buf, sizeof g_settings_pick_buf))
        store(m, g_settings_pick_buf);
}

void settings_pick_file(LauncherModel* m, const char* title, const char* const* patterns,
                        int count, const char* description,
                        void (*store)(LauncherModel*, const char*)) {
    if (launcher_pick_file(title, patterns, count, description, g_settings_pick_buf,
                           sizeof g_settings_pick_buf))
        store(m, g_settings_pick_buf);
}
