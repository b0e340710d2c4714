// Seam of the parts of the mod runtime that are not in this tree yet: the
// launcher's provider switch and texture banks. Each body goes when its part
// arrives.
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

#include "runtime/core/cpu_state.h"

namespace BrantovexV4 {

void mod_runtime_set_hide_hidden_features(bool) {}

}  // namespace BrantovexV4

extern "C" {
uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, uint32_t) { return 0; }
// Bank batching is off without the mod runtime.
int mod_texture_bank_batchable(int, int, int) { return 0; }
}
