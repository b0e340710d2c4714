// Precision geometry: asks for it for this run, with the CPU mode and
// culling switches of its feature.
#include "mods/mod_plugin_registry.h"
#include "mods/plugins/plugin_options.h"
#include "runtime/core/pgxp.h"

namespace {

void builtin_pgxp_activate() {
    const char* package = "psx.enhancement.pgxp";
    const char* feature = "pgxp";
    pgxp_mod_request(1, plugin_option_on(package, feature, "cpu_mode") ? 1 : 0,
                     plugin_option_on(package, feature, "culling") ? 1 : 0);
}

__attribute__((constructor)) void psx_register_builtin_pgxp_plugin() {
    psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
}

}  // namespace
