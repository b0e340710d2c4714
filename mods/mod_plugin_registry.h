// The trusted plugin registry: the native code that mods may switch on is
// compiled into the program and registers itself by plugin id from static
// constructors. Also the (empty) registry of built-in resolvers and the
// plugin audit, which finds registered ids that no manifest declares.
#ifndef BRANTOVEX_MODS_MOD_PLUGIN_REGISTRY_H
#define BRANTOVEX_MODS_MOD_PLUGIN_REGISTRY_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
extern "C" {
#endif

/* Flat entry points for plugins written against a C interface; a null id
 * is refused. 1 when registered, else 0. */
int psx_mod_register_activation_plugin(const char* id, void (*callback)(void));
int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void));
int psx_mod_register_savestate_plugin(const char* id, void (*callback)(void));

#ifdef __cplusplus
}

namespace BrantovexV4 {

using ModPluginCallback = void (*)();
using ModGuestEntry = void (*)(CPUState* cpu, uint32_t address);
using ModGuestFilter = int (*)(CPUState* cpu, uint32_t address);

struct ModFunctionEntryHook {
    uint32_t address = 0;
    ModGuestEntry entry = nullptr;
    ModGuestFilter filter = nullptr;  // non-zero skips the guest function
};

struct ModInstructionHook {
    uint32_t address = 0;  // 29-bit physical address
    uint32_t expected_word = 0;
    ModGuestEntry callback = nullptr;
};

struct RegisteredPlugin {
    ModPluginCallback savestate = nullptr;
    ModPluginCallback activation = nullptr;
    ModPluginCallback vblank = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
};

using ModBuiltinResolver = std::function<bool(
    const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
    std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors)>;

std::map<std::string, RegisteredPlugin>& registered_plugins();
std::map<std::string, ModBuiltinResolver>& builtin_resolvers();

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address,
                                        ModGuestEntry callback);
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address,
                                         ModGuestFilter callback);
bool mod_register_guest_function_plugin(const std::string& id, uint32_t address,
                                        ModGuestEntry callback);
bool mod_register_instruction_plugin(const std::string& id, uint32_t address,
                                     uint32_t expected_word, ModGuestEntry callback);
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);

bool mod_plugin_registered(const std::string& id);
// Ids with an activation or vblank callback, entry hooks or guest functions.
std::vector<std::string> mod_registered_plugin_ids();
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

struct ModPluginAudit {
    std::vector<std::string> undeclared;
    std::vector<std::string> declared;
    std::vector<std::string> errors;
    size_t manifests = 0;
};
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& dirs);

}  // namespace BrantovexV4
#endif

#endif
