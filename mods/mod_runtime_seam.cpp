// Seam of the launcher's provider switch, not in this tree yet: hidden
// features stay shown. It goes when the launcher's mod provider arrives.
#include "mods/mod_runtime.h"

namespace BrantovexV4 {

void mod_runtime_set_hide_hidden_features(bool) {}

}  // namespace BrantovexV4
