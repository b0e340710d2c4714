// Dropping a prepared publication, its own object: shutdown discards queued
// libraries without pulling in the loader.
#include "overlays/overlay_publish.h"
#include "platform/shared_library.h"

extern "C" void overlay_loader_discard_prepared(OverlayPreparedPublication* record) {
    if (record == nullptr) return;
    psx_library_close(record->module);
    delete record;
}
