// Plugin activation, the VBlank run and hook dispatch. The tables are built
// once per activation and only searched afterwards: a lower bound by halving
// over small contiguous rows, no allocation and no lock on the hot paths.
#include "mods/mod_plugin_hooks.h"

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "diagnostics/crash_trace.h"
#include "mods/mod_counters.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_state.h"
#include "render/widescreen/motion_blend.h"
#include "render/widescreen/render_pass.h"
#include "render/widescreen/widescreen.h"
#include "runtime/core/bus.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point_hooks.h"
// The dispatchers' own declarations of the counts and entry points: a
// difference in type is a compile error here. The counts are defined there.
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"

namespace BrantovexV4 {

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kHighestAddress = 0xBFFFFFFFu;

struct ActiveFunctionEntryHook {
    uint32_t address;  // 29-bit
    ModGuestEntry entry;
    ModGuestFilter filter;
    const ModResolution::Plugin* plugin;
};

struct ActiveInstructionHook {
    uint32_t address;  // 29-bit
    uint32_t expected_word;
    ModGuestEntry hook;
    const ModResolution::Plugin* plugin;
};

struct ModHookTables {
    std::vector<ActiveFunctionEntryHook> active_function_entry_hooks;
    std::vector<ActiveFunctionEntryHook> active_guest_functions;
    std::vector<ActiveInstructionHook> active_instruction_hooks;
    int32_t function_entry_depth = 0;
};

ModHookTables& tables() {
    static ModHookTables t;
    return t;
}

// First row whose address is not below `address`.
template <typename Row>
size_t lower_bound_row(const std::vector<Row>& rows, uint32_t address) {
    size_t lo = 0, hi = rows.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (rows[mid].address < address)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <typename Row>
void sort_by_address(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.address < b.address; });
}

// Counts a function-entry call in progress for as long as it lives.
struct EntryDepth {
    EntryDepth() { tables().function_entry_depth++; }
    ~EntryDepth() { tables().function_entry_depth--; }
};

// The guest function returns at once: it continues at the return address.
int skip_function(CPUState* cpu) {
    cpu->pc = cpu->gpr[31];
    return 1;
}

[[noreturn]] void halt_on_changed_pc(const ModResolution::Plugin* plugin, uint32_t address,
                                     uint32_t before, uint32_t after) {
    char line[256];
    snprintf(line, sizeof line,
             "mod instruction hook of plugin %s at 0x%08X changed the PC from 0x%08X to 0x%08X",
             plugin ? plugin->id.c_str() : "?", address, before, after);
    psx_fatal_halt(line);
}

void build_tables(const ModResolution& committed) {
    ModHookTables& t = tables();
    for (const ModResolution::Plugin& plugin : committed.plugins) {
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(plugin.id))
            t.active_function_entry_hooks.push_back(
                {h.address & kPhysicalMask, h.entry, h.filter, &plugin});
        for (const ModFunctionEntryHook& h : mod_guest_functions(plugin.id))
            t.active_guest_functions.push_back({h.address, h.entry, nullptr, &plugin});
        for (const ModInstructionHook& h : mod_instruction_hooks(plugin.id))
            t.active_instruction_hooks.push_back({h.address, h.expected_word, h.callback, &plugin});
    }
    sort_by_address(t.active_function_entry_hooks);
    sort_by_address(t.active_guest_functions);
    sort_by_address(t.active_instruction_hooks);
    // The entry points first: a count above 0 sends the dispatchers there.
    static const DispatchModHooks hooks = {psx_mod_function_entry, psx_mod_dispatch_guest_function,
                                           psx_mod_instruction};
    dispatch_attach_mod_hooks(&hooks);
    g_psx_mod_function_entry_hooks = int32_t(t.active_function_entry_hooks.size());
    g_psx_mod_guest_functions = int32_t(t.active_guest_functions.size());
    g_psx_mod_instruction_hooks = int32_t(t.active_instruction_hooks.size());
}

}  // namespace

void clear_function_entry_hooks() {
    ModHookTables& t = tables();
    t.active_function_entry_hooks.clear();
    t.active_guest_functions.clear();
    t.active_instruction_hooks.clear();
    g_psx_mod_function_entry_hooks = 0;
    g_psx_mod_guest_functions = 0;
    g_psx_mod_instruction_hooks = 0;
}

}  // namespace BrantovexV4

using namespace BrantovexV4;

extern "C" {

void mod_runtime_activate_plugins(void) {
    // What plugins of an earlier run may have set goes, mods or not.
    psx_projection_reset_session();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    RuntimeMods& s = state();
    if (!mods_in_force(s)) return;
    s.extents.clear();
    s.extent_start = 0;
    s.activating = true;
    for (const ModResolution::Plugin& plugin : s.committed.plugins) {
        PluginContext context(&plugin, nullptr);
        mod_invoke_activation_plugin(plugin.id);
    }
    s.activating = false;
    clear_function_entry_hooks();
    build_tables(s.committed);
}

void mod_runtime_on_vblank(void) {
    mod_counters_note_vblank();
    RuntimeMods& s = state();
    if (!mods_in_force(s)) return;
    for (const ModResolution::Plugin& plugin : s.committed.plugins) {
        PluginContext context(&plugin, nullptr);
        mod_invoke_vblank_plugin(plugin.id);
    }
}

int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0 || cpu == nullptr) return 0;
    const std::vector<ActiveFunctionEntryHook>& rows = tables().active_function_entry_hooks;
    const uint32_t a = address & kPhysicalMask;
    // By index: the table is never rebuilt while hooks run, but a row
    // reference must not outlive a change either way.
    for (size_t i = lower_bound_row(rows, a); i < rows.size() && rows[i].address == a; ++i) {
        const ActiveFunctionEntryHook row = rows[i];
        PluginContext context(row.plugin, cpu);
        EntryDepth depth;
        if (row.entry != nullptr) {
            row.entry(cpu, address);
            if (state().finished) return skip_function(cpu);
        }
        if (row.filter != nullptr && row.filter(cpu, address) != 0) return skip_function(cpu);
    }
    return 0;
}

int psx_mod_function_entry_active(void) { return tables().function_entry_depth != 0 ? 1 : 0; }

int psx_mod_finish_function(CPUState* cpu) {
    RuntimeMods& s = state();
    if (cpu == nullptr || cpu != s.current_cpu || s.current_plugin == nullptr) return 0;
    s.finished = true;
    return 1;
}

int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_guest_functions == 0 || cpu == nullptr || address > kHighestAddress) return 0;
    const std::vector<ActiveFunctionEntryHook>& rows = tables().active_guest_functions;
    const uint32_t a = address & kPhysicalMask;
    const size_t i = lower_bound_row(rows, a);
    if (i >= rows.size() || rows[i].address != a) return 0;
    const ActiveFunctionEntryHook row = rows[i];
    PluginContext context(row.plugin, cpu);
    row.entry(cpu, address);
    return skip_function(cpu);
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word) {
    if (g_psx_mod_instruction_hooks == 0 || cpu == nullptr || pc > kHighestAddress) return;
    const std::vector<ActiveInstructionHook>& rows = tables().active_instruction_hooks;
    const uint32_t a = pc & kPhysicalMask;
    for (size_t i = lower_bound_row(rows, a); i < rows.size() && rows[i].address == a; ++i) {
        const ActiveInstructionHook row = rows[i];
        // Only while memory still holds the instruction the hook was made for.
        if (row.expected_word != word || psx_read_word(pc) != word) continue;
        PluginContext context(row.plugin, nullptr);
        const uint32_t before = cpu->pc;
        row.hook(cpu, pc);
        // Nothing after a redirected PC can be trusted.
        if (cpu->pc != before) halt_on_changed_pc(row.plugin, pc, before, cpu->pc);
        cpu->gpr[0] = 0;
    }
}

}  // extern "C"

namespace {
// The depth is counted in this file: a snapshot waits while it is above 0.
[[maybe_unused]] const bool entry_offered = [] {
    SafePointHooks hooks{};
    hooks.mod_function_entry_active = psx_mod_function_entry_active;
    psx_safe_point_attach_hooks(&hooks);
    return true;
}();
}  // namespace
