/*
 * Keeps the process-wide tables of callbacks that compiled-in plugins register under an id, and of
 * built-in resolvers. Registration checks the id, callback and address, then fills a single-use
 * slot or appends to a hook list; a refusal returns false and leaves earlier registrations as they
 * were. At activation the hook code runs the activation callbacks, then copies the hook lists of
 * the committed plugins into its own sorted tables, so a hook registered after that takes effect
 * only at the next activation. An audit reads the manifests below given folders to collect the
 * plugin ids they declare.
 */
#include "mods/mod_plugin_registry.h"

#include <set>
#include <system_error>
#include <utility>

#include "mods/mod_manifest.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

// Drops the top three address bits, so the cached and uncached views of one location compare
// equal: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// Addresses above this are refused before masking, which would otherwise fold 0xC0012340 onto
// 0x00012340.
constexpr uint32_t kHighestAddress = 0xBFFFFFFFu;

// The member pointer picks which callback of the record to fill. The first registration of a slot
// wins. Arguments are checked before the map is indexed, since indexing creates a record for a new
// id.
bool register_slot(const std::string& id, ModPluginCallback callback,
                   ModPluginCallback RegisteredPlugin::*slot) {
    if (!callback || !valid_id(id)) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.*slot) return false;
    plugin.*slot = callback;
    return true;
}

// Entry hooks and filters share one list: one of them per function and plugin.
bool register_entry(const std::string& id, uint32_t address, ModGuestEntry entry,
                    ModGuestFilter filter) {
    if (!valid_id(id) || address == 0 || (!entry && !filter)) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    for (const ModFunctionEntryHook& hook : plugin.function_entry_hooks)
        if ((hook.address & kPhysicalMask) == (address & kPhysicalMask)) return false;
    // The address is stored as given, and build_tables() masks it later. Different plugins may
    // hook the same function; their rows then run in the order of the committed plugins, as the
    // sort there is stable.
    plugin.function_entry_hooks.push_back({address, entry, filter});
    return true;
}

// Searches with find() because indexing would add an empty record for an unknown id.
const RegisteredPlugin* find_plugin(const std::string& id) {
    const auto& plugins = registered_plugins();
    const auto it = plugins.find(id);
    return it == plugins.end() ? nullptr : &it->second;
}

// An unknown id or an unfilled slot is silently passed over, so callers can run this for each
// committed plugin without asking which callbacks it has.
void invoke(const std::string& id, ModPluginCallback RegisteredPlugin::*slot) {
    const RegisteredPlugin* plugin = find_plugin(id);
    if (plugin && plugin->*slot) (plugin->*slot)();
}

// A regular file or a link to one.
bool is_file(const fs::directory_entry& entry) {
    // A separate error code keeps a failed query on one file from ending the walk, whose loop
    // stops on its own code.
    std::error_code ignored;
    return entry.is_regular_file(ignored);
}

// Adds to the shared audit and id set, so several folders can be combined. Problems become entries
// in the error list: an unreadable manifest is noted and the walk goes on, while a failure of the
// walk itself ends this folder.
void audit_directory(const fs::path& dir, ModPluginAudit& audit, std::set<std::string>& declared) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(dir, ec))) {
        audit.errors.push_back(dir.string() + ": not a directory");
        return;
    }
    fs::recursive_directory_iterator walk(dir, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        if (walk->path().filename() != "manifest.toml" || !is_file(*walk)) continue;
        ModPackage package;
        std::string reason;
        if (!ModPackageManager::read_manifest(walk->path(), package, &reason)) {
            audit.errors.push_back(walk->path().string() + ": " + reason);
            continue;
        }
        audit.manifests++;
        // Being a set, it keeps an id once even when several manifests, such as two versions of a
        // package, declare it.
        for (const ModPlugin& plugin : package.plugins) declared.insert(plugin.id);
    }
    // A failed increment also moves the iterator to the end, so only this check tells a broken
    // walk from a finished one.
    if (ec) audit.errors.push_back(dir.string() + ": " + ec.message());
}

}  // namespace

// The map is built on first call, so a registration made from another file's static initialiser
// finds it ready whatever the initialisation order.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolver> resolvers;
    return resolvers;
}

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::activation);
}
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::vblank);
}
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::savestate);
}

bool mod_register_function_entry_plugin(const std::string& id, uint32_t address,
                                        ModGuestEntry callback) {
    return callback && register_entry(id, address, callback, nullptr);
}
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address,
                                         ModGuestFilter callback) {
    return callback && register_entry(id, address, nullptr, callback);
}

bool mod_register_guest_function_plugin(const std::string& id, uint32_t address,
                                        ModGuestEntry callback) {
    // Guest functions live in a window of their own, 0x0F000000 to 0x0FFFFFFF
    // physical, and each address belongs to one plugin.
    if (!valid_id(id) || !callback || (address & 3u) != 0 || address > kHighestAddress ||
        (address & kPhysicalMask) - 0x0F000000u > 0x00FFFFFFu)
        return false;
    // Must be stored masked: build_tables() copies this address unchanged, and the dispatcher
    // searches by masked address. 0x8F001000 is kept as 0x0F001000.
    const uint32_t physical = address & kPhysicalMask;
    // Looks through the plugins of all ids, not just this one, because the dispatcher runs only
    // the first row it finds for an address.
    for (const auto& entry : registered_plugins())
        for (const ModFunctionEntryHook& hook : entry.second.guest_functions)
            if (hook.address == physical) return false;
    registered_plugins()[id].guest_functions.push_back({physical, callback, nullptr});
    return true;
}

// The mask test rejects bits 0, 1 and 23 to 28. 0x80012344 passes; 0x80012346 fails on bit 1 and
// 0x80800000 on bit 23. The expected word is kept with the hook, which is skipped when a different
// instruction is there.
bool mod_register_instruction_plugin(const std::string& id, uint32_t address,
                                     uint32_t expected_word, ModGuestEntry callback) {
    // Word-aligned, inside the 8 MiB of RAM mirrors.
    if (!callback || !valid_id(id) || address > kHighestAddress || (address & 0x1F800003u) != 0)
        return false;
    const uint32_t physical = address & kPhysicalMask;
    RegisteredPlugin& plugin = registered_plugins()[id];
    // One hook per address and plugin, even if the expected words differ. Another plugin may still
    // hook the same address.
    for (const ModInstructionHook& hook : plugin.instruction_hooks)
        if (hook.address == physical) return false;
    plugin.instruction_hooks.push_back({physical, expected_word, callback});
    return true;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_id(id) || !resolver) return false;
    // emplace() leaves an existing resolver in place and reports false, so a second registration
    // of an id is refused.
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p && (p->savestate || p->activation || p->vblank || !p->function_entry_hooks.empty() ||
                 !p->guest_functions.empty() || !p->instruction_hooks.empty());
}

std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, p] : registered_plugins())
        if (p.activation || p.vblank || !p.function_entry_hooks.empty() ||
            !p.guest_functions.empty())
            ids.push_back(id);
    return ids;
}

// Returns a copy, empty for an unknown id, so the caller's list is unaffected by later
// registrations.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>();
}
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>();
}
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>();
}

void mod_invoke_activation_plugin(const std::string& id) {
    invoke(id, &RegisteredPlugin::activation);
}
void mod_invoke_vblank_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::vblank); }
void mod_invoke_savestate_plugin(const std::string& id) {
    invoke(id, &RegisteredPlugin::savestate);
}

// Hook tables already built hold their own copies of the callbacks and stay active until
// clear_function_entry_hooks().
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }
void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path>& dirs) {
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const fs::path& dir : dirs) audit_directory(dir, audit, declared);
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string& id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared.push_back(id);
    return audit;
}

}  // namespace BrantovexV4

extern "C" {
// The null test must come first, since building a std::string from a null pointer is undefined.
int psx_mod_register_activation_plugin(const char* id, void (*callback)(void)) {
    return id && BrantovexV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void)) {
    return id && BrantovexV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_savestate_plugin(const char* id, void (*callback)(void)) {
    return id && BrantovexV4::mod_register_savestate_plugin(id, callback) ? 1 : 0;
}
}
