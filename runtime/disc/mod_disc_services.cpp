#include "runtime/disc/mod_disc_services.h"

#include "platform/take_set_slots.h"

namespace {

uint32_t nothing_appended() { return 0; }
uint32_t base_count_only(uint32_t base_count) { return base_count; }
int not_appended(uint32_t, int, void*, uint32_t) { return 0; }
int nothing_to_patch(uint32_t, int, void*, uint32_t) { return 0; }

}  // namespace

extern "C" {

// Constant initialisation puts the defaults in place before any static initialiser can attach
// services, so they cannot overwrite attached ones.
constinit DiscModServices g_disc_mod_services = {nothing_appended, base_count_only, not_appended,
                                                 nothing_to_patch};

void disc_attach_mod_services(const DiscModServices* services) {
    take_set_slots(g_disc_mod_services, services);
}

}  // extern "C"
