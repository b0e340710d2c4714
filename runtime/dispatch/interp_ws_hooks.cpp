// The interpreter's widescreen gates and decisions, with the plain results
// an instruction has when no widescreen layer is attached.
#include "runtime/dispatch/interp_ws_hooks.h"

#include "platform/take_set_slots.h"

namespace {

// Holds the gates and the table of decisions that the interpreter calls through. Each entry starts
// as a stand-alone default that passes the plain result on, answers no, or does nothing, so calls
// need no null test. Attaching a layer replaces entries in place.
uint32_t plain_result(uint32_t, uint32_t, const uint32_t*, uint32_t plain) { return plain; }
int plain_branch(uint32_t, uint32_t, const uint32_t*, int taken) { return taken; }
uint32_t plain_load(uint32_t, uint32_t, uint32_t loaded) { return loaded; }
uint32_t plain_store(uint32_t, uint32_t, uint32_t value) { return value; }
int no_site(uint32_t) { return 0; }
int no_w_imm(int32_t) { return 0; }
int no_screen_cull(const uint32_t*, int) { return 0; }
int no_bltz_at(const uint32_t*, int, int) { return 0; }
int plain_slti(int32_t value, int32_t bound) { return value < bound; }
// The cast makes the compare unsigned: -1 becomes 0xFFFFFFFF and is not below 5.
int plain_sltiu(int32_t value, uint32_t bound) { return uint32_t(value) < bound; }
int plain_bltz(int32_t value) { return value < 0; }
int no_backdrop(void) { return 0; }
int plain_backdrop_value(int value, int, int) { return value; }
void no_ring_note(int, int, int, int, int, int, int, int, int, int) {}
void no_span(uint32_t, uint32_t) {}
const DrawDistanceClampRecord* no_clamp(uint32_t, uint32_t) { return nullptr; }

}  // namespace

extern "C" {

uint32_t g_ws_sites_live;
// Addresses 256 KB apart share a bit, so a set bit means only that a lookup is worthwhile.
uint32_t g_ws_site_filter[2048];
int32_t g_psx_draw_distance_clamp_live;

// Filled by position, so the order must follow the struct; swapped entries of the same type would
// still compile.
InterpWsHooks g_interp_ws_hooks = {
    plain_result, plain_branch,         plain_load,   plain_store, no_site,     no_site,
    no_w_imm,     no_screen_cull,       no_bltz_at,   plain_slti,  plain_sltiu, plain_bltz,
    no_backdrop,  plain_backdrop_value, no_ring_note, no_span,     no_clamp,
};

void interp_ws_attach_hooks(const InterpWsHooks* hooks) {
    take_set_slots(g_interp_ws_hooks, hooks);
}

}  // extern "C"
