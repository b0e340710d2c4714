// Seam of the launcher panels that are not in this tree yet: they draw
// nothing, and the conditional ones are unavailable. The network-play
// identity panel stays unavailable until network play offers one. Each
// entry goes when its panel arrives.
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_panels.h"

extern "C" {
void panel_game_draw(LauncherModel*, const LauncherTheme*) {}
int avail_identity(const LauncherModel*) { return 0; }
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
int avail_save(const LauncherModel*) { return 0; }
void panel_save_draw(LauncherModel*, const LauncherTheme*) {}
int avail_tpak(const LauncherModel*) { return 0; }
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_video_draw(LauncherModel*, const LauncherTheme*) {}
void panel_audio_draw(LauncherModel*, const LauncherTheme*) {}
int avail_input(const LauncherModel*) { return 0; }
void panel_input_draw(LauncherModel*, const LauncherTheme*) {}
int avail_system(const LauncherModel*) { return 0; }
void panel_system_draw(LauncherModel*, const LauncherTheme*) {}
int avail_solar(const LauncherModel*) { return 0; }
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
}

// The footer and the setup wizard draw nothing until they arrive.
void draw_footer(LauncherModel*, const LauncherTheme*) {}
void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme*) {}
