// Fast loading and disc speed: two enhancement plugins that hand their
// options to the frontend's load-acceleration and disc-speed setters, which
// check the ranges and report a refusal themselves.
#include "mods/mod_frontend_setters.h"
#include "mods/mod_plugin_registry.h"
#include "mods/plugins/plugin_options.h"

namespace {

constexpr uint32_t kDefaultMultiplier = 4;
constexpr uint32_t kDefaultInstantBudget = 32;

// A positive "multiplier" option, or the default.
uint32_t multiplier_or_default(const char* package, const char* feature) {
    int64_t multiplier = 0;
    if (plugin_option_number(package, feature, "multiplier", &multiplier) && multiplier > 0)
        return plugin_setter_value(multiplier);
    return kDefaultMultiplier;
}

void builtin_fast_loading_activate() {
    const char* package = "psx.enhancement.fast-loading";
    const char* feature = "fast-loading";
    if (plugin_option_on(package, feature, "uncapped"))
        psx_mod_set_load_acceleration(0, 0);
    else
        psx_mod_set_load_acceleration(multiplier_or_default(package, feature), 0);
}

void builtin_cd_speed_activate() {
    const char* package = "psx.enhancement.cd-speed";
    const char* feature = "cd-speed";
    if (!plugin_option_on(package, feature, "instant")) {
        psx_mod_set_disc_speed(multiplier_or_default(package, feature), 0);
        return;
    }
    int64_t budget = 0;
    if (plugin_option_number(package, feature, "instant_budget", &budget) && budget > 0)
        psx_mod_set_disc_speed(0, plugin_setter_value(budget));
    else
        psx_mod_set_disc_speed(0, kDefaultInstantBudget);
}

__attribute__((constructor)) void psx_register_builtin_speed_plugins() {
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

}  // namespace
