/*
 * Attaches a stamp source for the recorders during static initialisation, with the overlay and
 * interpreter answers taken from two globals that a test sets.
 */
#include "fakes/diagnostics_neighbours_fake.h"

#include "diagnostics/recorder_stamps.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/cycles.h"
#include "runtime/dispatch/dirty_ram.h"

uint32_t g_fake_overlay_inprogress;
int g_fake_interp_active;

extern "C" uint32_t overlay_loader_get_inprogress(void) { return g_fake_overlay_inprogress; }
extern "C" int dirty_ram_interp_is_active(void) { return g_fake_interp_active; }

namespace {

[[maybe_unused]] const bool attached_to_recorders = [] {
    RecorderStamps part = {};
    part.cycle = psx_get_cycle_count;
    part.charged_cycle = &psx_cycle_count;
    part.overlay_in_progress = overlay_loader_get_inprogress;
    // Given by address, so a later change of the global shows without attaching again.
    part.interpreter_active = &g_fake_interp_active;
    recorder_stamps_attach(&part);
    return true;
}();

}  // namespace
