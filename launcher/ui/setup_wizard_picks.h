// The wizard's file picks and the views it borrows from the media panels: the
// BIOS, media and disc-slot requests, a plain open-file request, the built-in
// browser embedded in the wizard, and the disc verdict block. Every request
// is marked as coming from the setup wizard.
#pragma once

#include <functional>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void setup_pick_bios(LauncherModel* model, const char* title);
void setup_pick_media(LauncherModel* model, const char* title, const char* const* patterns,
                      int count, const char* filter_desc);
void setup_pick_disc_slot(LauncherModel* model, int slot, const char* title,
                          const char* const* patterns, int count, const char* filter_desc);
// An open-file request; `on_pick` gets the path, or null on cancel.
void setup_pick_file(LauncherModel* model, const char* title, const char* const* patterns,
                     int count, const char* filter_desc, const char* start_path,
                     std::function<void(const char*)> on_pick);
// The built-in browser is open for a wizard request.
bool setup_browser_embedded_open();
void setup_draw_embedded_browser(LauncherModel* model, const LauncherTheme& theme);
void setup_draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
