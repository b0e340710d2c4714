// Seam of the launcher panels that are not in this tree yet: they draw
// nothing, and the conditional ones are unavailable. The network-play
// identity panel stays unavailable until network play offers one. Each
// entry goes when its panel arrives.
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_panels.h"

extern "C" {
int avail_identity(const LauncherModel*) { return 0; }
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
}
