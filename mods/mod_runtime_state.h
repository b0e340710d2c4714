// The mod runtime's one process-wide record, shared by its parts (commit,
// plugin hooks, disc overlay, guarded writes, derived discs, the launcher's
// provider). Main thread only; nothing here takes a lock.
#ifndef BRANTOVEX_MODS_MOD_RUNTIME_STATE_H
#define BRANTOVEX_MODS_MOD_RUNTIME_STATE_H

#include <stdint.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_package_manager.h"
#include "runtime/core/cpu_state.h"

namespace BrantovexV4 {

// Appended virtual disc sectors: `sector_count` 2,336-byte Mode 2 bodies
// inside a resource of the committed resolution (not owned).
struct DiscExtent {
    uint32_t start_lba = 0;
    uint32_t sector_count = 0;
    const uint8_t* payload = nullptr;
};

// LBA to positions in the committed writes or overlays.
using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    std::vector<DiscExtent> extents;
    uint32_t extent_start = 0;
    bool activating = false;
    ModPackageManager manager;
    ModResolution committed;
    ModResolution preview;
    ModSectorIndex raw_write_index;
    ModSectorIndex user_write_index;
    ModSectorIndex raw_overlay_index;
    ModSectorIndex user_overlay_index;
    std::string game_id;
    std::string error;
    std::string exe_sha256;
    // The stock disc's fingerprint, worked out on first need (see
    // mod_runtime_disc_digest); `disc_sha256_known` says it was.
    std::string disc_sha256;
    bool disc_sha256_known = false;
    std::filesystem::path stock_disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t boot_pc = 0;
    bool initialized = false;
    bool boot_checked = false;
    // The boot check refused the plan; cleared with `boot_checked`. A state
    // load then checks the guards again instead of writing a refused plan.
    bool boot_rejected = false;
    bool disc_patches_enabled = false;
    bool disc_overlay_rejected = false;
    const ModResolution::Plugin* current_plugin = nullptr;
    CPUState* current_cpu = nullptr;
    bool finished = false;
};

// The one instance, made on first use.
RuntimeMods& state();

// Tells function-entry tracing whether a dispatch may be the boot address
// the runtime waits for; call after every change to `initialized` or
// `boot_checked`.
void mod_publish_boot_wait(const RuntimeMods& s);

// The stock disc's fingerprint as resolving compares it: hashed (once per
// disc path, through the fingerprint cache) only while an installed package
// names a disc digest; empty otherwise or when the disc cannot be read.
const std::string& mod_runtime_disc_digest(RuntimeMods& s);

// Whether plugins of a committed resolution are in force.
inline bool mods_in_force(const RuntimeMods& s) { return s.initialized && s.committed.ok; }

// Runs one plugin callback: saves who is running, sets it for the call and
// puts it back afterwards, also when the callback throws, so calls nest.
class PluginContext {
public:
    PluginContext(const ModResolution::Plugin* plugin, CPUState* cpu)
        : saved_plugin_(state().current_plugin),
          saved_cpu_(state().current_cpu),
          saved_finished_(state().finished) {
        RuntimeMods& s = state();
        s.current_plugin = plugin;
        s.current_cpu = cpu;
        s.finished = false;
    }
    ~PluginContext() {
        RuntimeMods& s = state();
        s.current_plugin = saved_plugin_;
        s.current_cpu = saved_cpu_;
        s.finished = saved_finished_;
    }
    PluginContext(const PluginContext&) = delete;
    PluginContext& operator=(const PluginContext&) = delete;

private:
    const ModResolution::Plugin* saved_plugin_;
    CPUState* saved_cpu_;
    bool saved_finished_;
};

// Rebuilds the sector indexes of the committed plan's disc writes and
// overlays (the commit's last step).
void index_committed_plan(RuntimeMods& s);

// Empties the three tables of active hooks and their counts.
void clear_function_entry_hooks();

// The derived disc of a resolution in the private cache; `out` is emptied
// first and stays empty when the stock disc stays in force.
bool materialize_derived_disc(const RuntimeMods& mods, const ModResolution& resolution,
                              std::filesystem::path& out, std::string* error);

}  // namespace BrantovexV4

#endif
