// The game's widescreen choice: a fixed display aspect, or one that adapts
// from 4:3 up to the window's shape.
#include <stdio.h>
#include <string.h>

#include "mods/mod_frontend_setters.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/plugins/plugin_options.h"

namespace {

// Reads the option into a local buffer; a zero return from the look-up selects the literal "21:9"
// instead, so value is usable on both paths while this function runs.
void activate_widescreen() {
    char read[kPluginSwitchBuffer];
    const char* value = psx_mod_option_value("rivetto.enhancement.widescreen", "widescreen",
                                             "aspect", read, sizeof read) != 0
                            ? read
                            : "21:9";
    if (strcmp(value, "4:3") == 0) {
        psx_mod_set_fixed_display_aspect(4, 3);
    } else if (strcmp(value, "16:9") == 0) {
        psx_mod_set_fixed_display_aspect(16, 9);
    } else if (strcmp(value, "adaptive") == 0) {
        // The adaptive choice makes two calls, with the fixed 16:9 aspect set before adaptation is
        // requested.
        psx_mod_set_fixed_display_aspect(16, 9);
        psx_mod_set_adaptive_display_aspect(0, 0);
    } else {
        // Besides "21:9", this catches any string not matched above; the line printed below shows
        // the option's text, not the ratio that was set.
        psx_mod_set_fixed_display_aspect(21, 9);
    }
    printf("rivetto widescreen: %s\n", value);
    fflush(stdout);
}

__attribute__((constructor)) void rivetto_register_widescreen() {
    psx_mod_register_activation_plugin("rivetto.widescreen", activate_widescreen);
}

}  // namespace
