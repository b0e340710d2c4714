#include "fakes/diagnostics_neighbours_fake.h"

#include "overlays/overlay_loader.h"
#include "runtime/dispatch/dirty_ram.h"

uint32_t g_fake_overlay_inprogress;
int g_fake_interp_active;

extern "C" uint32_t overlay_loader_get_inprogress(void) { return g_fake_overlay_inprogress; }
extern "C" int dirty_ram_interp_is_active(void) { return g_fake_interp_active; }
