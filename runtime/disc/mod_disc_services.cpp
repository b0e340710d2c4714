#include "runtime/disc/mod_disc_services.h"

namespace {

uint32_t nothing_appended() { return 0; }
uint32_t base_count_only(uint32_t base_count) { return base_count; }
int not_appended(uint32_t, int, void*, uint32_t) { return 0; }
int nothing_to_patch(uint32_t, int, void*, uint32_t) { return 0; }

}  // namespace

extern "C" {

constinit DiscModServices g_disc_mod_services = {nothing_appended, base_count_only, not_appended,
                                                 nothing_to_patch};

void disc_attach_mod_services(const DiscModServices* services) {
    DiscModServices& s = g_disc_mod_services;
    if (services->extent_start) s.extent_start = services->extent_start;
    if (services->sector_count) s.sector_count = services->sector_count;
    if (services->read_extent) s.read_extent = services->read_extent;
    if (services->patch_sector) s.patch_sector = services->patch_sector;
}

}  // extern "C"
