// Seam of the parts of the mod runtime that are not in this tree yet: derived
// discs, the launcher's provider switch and texture
// banks. No derived disc is built. Each body goes when its part arrives.
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

#include "runtime/core/cpu_state.h"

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
uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, uint32_t) { return 0; }
// Bank batching is off without the mod runtime.
int mod_texture_bank_batchable(int, int, int) { return 0; }
}
