// Seam of overlays and code generation (overlays), which are not in this
// tree yet: no capture, no background compiling.
// Delete this file when they arrive.
#include "overlays/overlays.h"

#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"

extern "C" {
void overlay_autocapture_shutdown(void) {}
OverlayCaptureSnapshot* overlay_autocapture_release_write_job(void) { return nullptr; }
}
