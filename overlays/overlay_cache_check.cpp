// The loader's hook after overlay capture took a new or changed DMA region.
// Nothing to do here; kept apart from the cache so that capture, which the
// DMA controller reaches in every program, does not pull the loader in.
#include "overlays/overlay_cache.h"

extern "C" void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t*) {}
