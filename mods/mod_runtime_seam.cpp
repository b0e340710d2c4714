// Seam of the parts of the mod runtime that are not in this tree yet: the
// disc overlay and appended sectors, guarded main-RAM writes, derived discs,
// and the launcher's provider switch. No disc sector is
// changed, no derived disc is built. Each body goes when its part arrives.
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

#include "runtime/core/cpu_state.h"
#include "runtime/disc/mod_disc_services.h"

namespace BrantovexV4 {

void mod_runtime_set_hide_hidden_features(bool) {}

// A selection that needs a derived disc cannot be played until derived discs
// are built: refusing it beats starting the stock disc without the mod.
bool materialize_derived_disc(const RuntimeMods&, const ModResolution& resolution,
                              std::filesystem::path& out, std::string* error) {
    out.clear();
    if (resolution.derived_discs.empty()) return true;
    if (error)
        *error = resolution.derived_discs.front().package +
                 ": derived discs are not supported by this build";
    return false;
}

}  // namespace BrantovexV4

extern "C" {
void mod_runtime_on_dispatch(uint32_t) {}
uint32_t mod_runtime_disc_extent_start(void) { return 0; }  // no appended sectors
uint32_t mod_runtime_disc_sector_count(uint32_t base_count) { return base_count; }
int mod_runtime_read_disc_extent(uint32_t, int, void*, uint32_t) { return 0; }
int mod_runtime_patch_disc_sector(uint32_t, int, void*, uint32_t) { return 0; }
}
