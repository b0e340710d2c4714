// 8 MiB of guest RAM from the next memory set-up on.
#include "mods/mod_plugin_registry.h"
#include "runtime/core/memory.h"

namespace {

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

__attribute__((constructor)) void psx_register_builtin_ram_plugins() {
    psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate);
}

}  // namespace
