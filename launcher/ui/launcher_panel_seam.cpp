// Seam of the launcher panels that are not in this tree yet: they draw
// nothing, and the conditional ones are unavailable. Each entry goes when
// its panel arrives.
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_panels.h"

extern "C" {
void panel_controller_draw(LauncherModel*, const LauncherTheme*) {}
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) {}
void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {}
}

// The setup wizard draws nothing until it arrives.
void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme*) {}
