// Seam of the launcher's BIOS status, which is not in this tree yet: a change
// of media re-checks nothing. Delete this file when the BIOS status arrives.
#include "launcher/launcher_media.h"

void launcher_model_refresh_bios_status(LauncherModel*) {}
