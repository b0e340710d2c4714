// Bezel artwork: the image chosen for the feature's "artwork" resource.
#include <stdio.h>

#include "mods/mod_frontend_setters.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_plugin_services.h"

namespace {

// Without a resource path the artwork setter is not called; only a line is printed.
void builtin_bezel_activate() {
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path) != 0) {
        psx_mod_set_bezel_artwork(path);
        return;
    }
    printf("brantovex: bezel artwork enabled with no image selected\n");
}

// The constructor attribute runs this while the program is being loaded, before main, so no code
// has to call it.
__attribute__((constructor)) void psx_register_builtin_bezel_plugin() {
    psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}

}  // namespace
