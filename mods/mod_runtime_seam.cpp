// Seam of the launcher's mod provider, not in this tree yet: hidden features
// stay shown and there is no provider, so the launcher shows no Mods view.
// It goes when the launcher's mod provider arrives.
#include "mods/mod_runtime.h"

namespace BrantovexV4 {

void mod_runtime_set_hide_hidden_features(bool) {}
TarvoLauncherCModProvider* mod_runtime_launcher_provider() { return nullptr; }

}  // namespace BrantovexV4
