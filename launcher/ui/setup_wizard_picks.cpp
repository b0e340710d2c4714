// The wizard's picks: the launcher's pick requests, embedded in the wizard
// when the built-in browser takes over, and the verdict block of the game
// panel.
#include "launcher/ui/setup_wizard_picks.h"

#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/builtin_file_browser.h"
#include "launcher/ui/launcher_media_panels.h"
#include "launcher/ui/launcher_pick.h"

// The final true marks the request as the wizard's, as in the two wrappers below.
void setup_pick_bios(LauncherModel* m, const char* title) { request_bios_picker(m, title, true); }

// The patterns and their count go through as given; unlike setup_pick_file(), nothing here filters
// out null entries.
void setup_pick_media(LauncherModel* m, const char* title, const char* const* patterns, int count,
                      const char* filter_desc) {
    request_rom_picker(m, title, patterns, count, filter_desc, true);
}

void setup_pick_disc_slot(LauncherModel* m, int slot, const char* title,
                          const char* const* patterns, int count, const char* filter_desc) {
    request_disc_slot_picker(m, slot, title, patterns, count, filter_desc, true);
}

void setup_pick_file(LauncherModel* m, const char* title, const char* const* patterns, int count,
                     const char* filter_desc, const char* start,
                     std::function<void(const char*)> on_pick) {
    // Null text becomes an empty string. A null pattern array leaves the list empty whatever the
    // count says, and null entries are dropped, so {"*.cue", null} with a count of 2 yields one
    // pattern.
    PickRequest request;
    request.title = title ? title : "";
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) request.patterns.emplace_back(patterns[i]);
    request.filter_desc = filter_desc ? filter_desc : "";
    request.start_path = start ? start : "";
    // setup_browser_embedded_open() tests the flag of the same name on g_picker, which is how the
    // wizard tells its own request from one made elsewhere.
    request.embedded = true;
    request.on_pick = std::move(on_pick);
    ui_pick(m, std::move(request));
}

// Both flags are needed: a picker that is open but not embedded belongs to another view.
bool setup_browser_embedded_open() { return g_picker.open && g_picker.embedded; }

void setup_draw_embedded_browser(LauncherModel* m, const LauncherTheme& th) {
    draw_builtin_rom_picker_contents(m, th, false);
}

void setup_draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width) {
    draw_verdict_block(m, th, width);
}
