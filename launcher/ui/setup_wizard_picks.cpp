// The wizard's picks until the launcher's pick requests and built-in browser
// are in this tree: requests go straight to the desktop dialog (which reports
// only a choice or a cancel here), the browser is never embedded and the
// verdict block draws nothing. Each function then becomes the one call named
// beside it.
#include "launcher/ui/setup_wizard_picks.h"

#include <vector>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_file_dialogs.h"

namespace {

void desktop_pick(const char* title, const char* const* patterns, int count, const char* desc,
                  const std::function<void(const char*)>& on_pick) {
    std::vector<const char*> list;
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) list.push_back(patterns[i]);
    char buf[512];
    const int r = launcher_try_pick_file(title && *title ? title : nullptr, list.data(),
                                         static_cast<int>(list.size()), desc, buf, sizeof buf);
    if (on_pick) on_pick(r == 1 ? buf : nullptr);
}

}  // namespace

// request_bios_picker(model, title, true)
void setup_pick_bios(LauncherModel* m, const char* title) {
    static const char* const kBios[2] = {"*.bin", "*.rom"};
    const bool host = m->bios_patterns && m->bios_pattern_count >= 1;
    desktop_pick(title && *title ? title : "Select BIOS file", host ? m->bios_patterns : kBios,
                 host ? m->bios_pattern_count : 2,
                 host ? (m->bios_filter_desc ? m->bios_filter_desc : "BIOS image")
                      : "BIOS image (.bin .rom)",
                 [m](const char* path) {
                     if (path) launcher_model_request_bios_path(m, path);
                 });
}

// request_rom_picker(model, title, patterns, count, filter_desc, true)
void setup_pick_media(LauncherModel* m, const char* title, const char* const* patterns, int count,
                      const char* filter_desc) {
    desktop_pick(title, patterns, count, filter_desc, [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
    });
}

// request_disc_slot_picker(model, slot, title, patterns, count, filter_desc, true)
void setup_pick_disc_slot(LauncherModel* m, int slot, const char* title,
                          const char* const* patterns, int count, const char* filter_desc) {
    desktop_pick(title, patterns, count, filter_desc, [m, slot](const char* path) {
        if (path) launcher_model_set_disc_path(m, slot, path);
    });
}

// ui_pick(model, PickRequest{0, title, patterns, filter_desc, start_path, true, on_pick})
void setup_pick_file(LauncherModel*, const char* title, const char* const* patterns, int count,
                     const char* filter_desc, const char*, std::function<void(const char*)> on_pick) {
    desktop_pick(title, patterns, count, filter_desc, on_pick);
}

// g_picker.open && g_picker.embedded
bool setup_browser_embedded_open() { return false; }

// draw_builtin_rom_picker_contents(model, theme, false)
void setup_draw_embedded_browser(LauncherModel*, const LauncherTheme&) {}

// draw_verdict_block(model, theme, width)
void setup_draw_verdict_block(LauncherModel*, const LauncherTheme&, float) {}
