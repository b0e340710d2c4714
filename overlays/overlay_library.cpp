// The runtime's side of overlay libraries: the callback table, bad entries,
// probed calls, the native-call flush protocol, names, and the checks a
// library passes before any of its functions may run.
#include "overlays/overlay_library.h"

#include <cstdio>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "generated/psx_runtime.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_manifest.h"
#include "platform/dir_files.h"
#include "platform/shared_library.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/gte.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/precision_hooks.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/interp.h"

extern "C" {
// Connects loaded overlay libraries to the runtime in both directions. A library goes through
// overlay_library_open, which checks the file before loading it and then its exports, and
// overlay_library_init, which hands over the callback table and stores the flush hook in the
// owner's slot. From then on overlay_native_call runs its functions, and the library comes back
// into the runtime through the table. The flag below carries a refusal from psx_native_bad_entry
// back to the overlay_native_call in progress, while the static state keeps the table, the hooks
// and the refusal statistics.
int32_t g_native_bad_entry;
}

static_assert(OVERLAY_EXIT_ATTENTION_SOFT_LINES == PSX_ATTEND_SOFT_LINES,
              "a library keeps the bit the gate tests");

namespace {

struct LibraryInterfaceState {
    OverlayRuntimeCallbacks s_callbacks;
    OverlayPrecisionHooks precision_hooks;
    // A null slot means the owner has no hook. Owners beyond the table are dropped by
    // overlay_dll_flush_set and treated as null by overlay_native_call, so both sides agree on the
    // bound.
    OverlayFlushCyclesFn s_dll_flush[OVERLAY_DLL_SLOTS];
    uint64_t s_bad_entry_count;
    // Owner and pc describe only the latest refusal, while the count above runs over all of them.
    uint32_t s_bad_entry_owner;
    uint32_t s_bad_entry_pc;
};
LibraryInterfaceState s;

// The export that charges a library's pending cycles.
const char kFlushExport[] = "overlay_flush_cycles";

// Reads exactly eight hex digits. A terminating zero is not a hex digit, so a short string stops
// the loop before anything past its end is read. On failure out keeps its old value; a null out
// only checks the digits.
int hex_field(const char* p, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        const char c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return 0;
        // Each digit pushes the earlier ones up four bits: "0000001F" gives 1 after the seventh
        // digit and 0x1F after the eighth. Eight digits fill the 32 bits exactly, so nothing is
        // lost.
        v = v << 4 | d;
    }
    if (out) *out = v;
    return 1;
}

// A library's MTC0 to CAUSE writes the block-exit gate's attention word in
// place. Before the runtime code behind these slots, which may run translated
// routines, the gate's countdown follows the word again (the check point
// slots and the return from a library function do the same).
uint32_t followed_syscall(CPUState* ctx, uint32_t v0) {
    psx_exit_attention_follow();
    return psx_syscall(ctx, v0);
}
void followed_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t phys) {
    psx_exit_attention_follow();
    psx_unknown_dispatch(ctx, pc, phys);
}
int followed_restore_state_escape() {
    psx_exit_attention_follow();
    return psx_restore_state_escape();
}
int followed_slice_block(CPUState* ctx, uint32_t block, uint32_t count, uint32_t flags) {
    psx_exit_attention_follow();
    return psx_slice_block_impl(ctx, block, count, flags);
}
int followed_mod_function_entry(CPUState* ctx, uint32_t address) {
    psx_exit_attention_follow();
    return psx_mod_function_entry(ctx, address);
}
void followed_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t insn) {
    psx_exit_attention_follow();
    psx_mod_instruction(ctx, pc, insn);
}

}  // namespace

extern "C" {

// Every call writes the same values into the same static table, so repeated calls are harmless and
// the address stays good for libraries that were initialised earlier. A new slot in the callback
// structure has to be filled here as well, or it stays null from static initialisation.
const OverlayRuntimeCallbacks* overlay_loader_callbacks(void) {
    OverlayRuntimeCallbacks& c = s.s_callbacks;
    // The hooks live in the static state and not on the stack, because the table only holds their
    // address and a library uses it long after this function has returned.
    s.precision_hooks = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                         psx_pgxp_cop2};
    c.dispatch_call_probed = overlay_dispatch_call_probed;
    // This slot, like the bail and store-pc slots below, carries the address of the variable and
    // not its value, so a library works on the runtime's current state.
    c.exit_attention = &g_psx_exit_attention;
    c.ci = overlay_ci_wrapper;
    c.ci_at = overlay_ci_at_wrapper;
    c.advance_cycles = psx_advance_cycles;
    c.gte_execute = gte_execute;
    c.syscall = followed_syscall;
    c.unknown_dispatch = followed_unknown_dispatch;
    c.restore_state_escape = followed_restore_state_escape;
    c.call_bail = &g_psx_call_bail;
    c.bail_first = &g_dirty_ram.g_psx_bail_first;
    c.bail_resolved = &g_dirty_ram.g_psx_bail_resolved;
    c.ws_backdrop_x = psx_ws_backdrop_x;
    c.ws_x_margin = psx_ws_x_margin;
    c.ws_sprite_tag = psx_ws_sprite_tag;
    c.ws_backdrop_value = psx_ws_backdrop_value;
    c.native_bad_entry = psx_native_bad_entry;
    c.load_word = psx_cyc_load_word_slow;
    c.load_half = psx_cyc_load_half_slow;
    c.load_byte = psx_cyc_load_byte;
    c.lwc2_read = psx_cyc_lwc2_read;
    c.icache_fetch = psx_icache_fetch_fn;
    c.muldiv_set = psx_muldiv_set;
    c.muldiv_stall = psx_muldiv_stall;
    c.mult_latency_s = psx_mult_latency_s;
    c.mult_latency_u = psx_mult_latency_u;
    c.gte_stall = psx_gte_stall;
    c.gte_read = psx_gte_read;
    c.slice_block = followed_slice_block;
    c.gte_read_data = gte_read_data;
    c.gte_read_ctrl = gte_read_ctrl;
    c.gte_write_data = gte_write_data;
    c.gte_write_ctrl = gte_write_ctrl;
    c.rfe_mark_escape = psx_rfe_mark_escape;
    c.ws_player_x_bound = psx_ws_player_x_bound;
    c.gte_precision_store_word = gte_precision_store_word;
    c.ws_depth_bound = psx_ws_depth_bound;
    c.ws_plane_nx = psx_ws_plane_nx;
    c.ws_xclip_bound = psx_ws_xclip_bound;
    c.ws_cull_keep_result = psx_ws_cull_keep_result;
    c.ws_aspect_cone_result = psx_ws_aspect_cone_result;
    c.ws_angle_widen = psx_ws_angle_widen;
    c.game_text_native_ok = psx_game_text_native_ok;
    c.precision_hooks = &s.precision_hooks;
    c.ws_screen_x_bound = psx_ws_screen_x_bound;
    c.mod_function_entry = followed_mod_function_entry;
    c.debug_last_store_pc = &g_debug_last_store_pc;
    c.ws_masked_reject = psx_ws_masked_reject;
    c.ws_nclip_branch = psx_ws_nclip_branch;
    c.ws_cull_scale = psx_ws_cull_scale;
    c.gte_nclip_exact_sign = gte_nclip_exact_sign;
    c.mod_instruction = followed_mod_instruction;
    return &c;
}

// Only records the refusal; it does not leave the native function. The native code has to return
// by itself, after which overlay_native_call sees the flag and reports 0.
void psx_native_bad_entry(CPUState*, uint32_t owner, uint32_t pc) {
    s.s_bad_entry_count++;
    g_native_bad_entry = 1;
    s.s_bad_entry_owner = owner;
    s.s_bad_entry_pc = pc;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count) {
    if (owner) *owner = s.s_bad_entry_owner;
    if (pc) *pc = s.s_bad_entry_pc;
    if (count) *count = s.s_bad_entry_count;
}

void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address) {
    psx_exit_attention_follow();
    dirty_ram_xprobe_call_note(cpu, target, return_address, 0);
    // The phase is 2 while native code runs and 3 while the called guest function runs. Saving it,
    // and not writing back a fixed 2, keeps nested calls right whatever phase the caller was in.
    const int phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(cpu, target, return_address);
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(cpu, target, return_address, 1);
}

int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* crc) {
    if (name == nullptr) return 0;
    // The short form has 8 + 1 + 8 + 3 = 20 characters, and the long one adds an underscore and
    // eight digits for 29. Checking the length first keeps every fixed index below inside the
    // string.
    const size_t n = std::strlen(name);
    if (n != 20 && n != 29) return 0;
    if (std::strcmp(name + n - 3, ".so") != 0 || name[8] != '_') return 0;
    uint32_t r = 0, c = 0;
    if (!hex_field(name, &r) || !hex_field(name + 9, &c)) return 0;
    // The third field must be valid hex, but its value is dropped. The outputs are written only
    // after this last check, so a rejected name leaves them untouched.
    if (n == 29 && (name[17] != '_' || !hex_field(name + 18, nullptr))) return 0;
    if (region) *region = r;
    if (crc) *crc = c;
    return 1;
}

void overlay_dll_flush_set(uint32_t owner, OverlayFlushCyclesFn fn) {
    if (owner < OVERLAY_DLL_SLOTS) s.s_dll_flush[owner] = fn;
}

int overlay_native_call(CPUState* cpu, OverlayFunctionFn fn, uint32_t owner) {
    // The cycles that the surrounding library still owes are charged before its hook is replaced.
    // Otherwise the inner function would start with guest time lagging behind.
    void (*const outer)(void) = g_overlay_flush_pending_cycles;
    if (outer) outer();
    const int phase = g_exec_phase;
    // An owner outside the table runs with no hook, which also keeps the surrounding library's
    // hook from being called for the wrong code.
    psx_overlay_flush_set(owner < OVERLAY_DLL_SLOTS ? s.s_dll_flush[owner] : nullptr);
    g_exec_phase = 2;
    fn(cpu);
    psx_exit_attention_follow();
    // Must come before the outer hook is put back, or this function's remaining cycles would stay
    // pending. A nested overlay_native_call restores the hook it found, so after it returns the
    // global again refers to this library.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    psx_overlay_flush_set(outer);
    g_exec_phase = phase;
    // The flag is consumed here so that a refusal cannot be taken for one by the next call.
    // Flushing and restoring have already happened, so a refused call leaves hook and phase as a
    // completed one does.
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        return 0;
    }
    return 1;
}

int psx_overlay_posix_scan_cache_dir(const char* dir, void (*fn)(const char* name, void* ctx),
                                     void* ctx) {
    // The pattern is wider than the naming rule: "a_b.so" matches it but fails
    // psx_overlay_cache_name_parse. The callback therefore still has to check each name.
    return psx_list_files(dir, "*_*.so", fn, ctx);
}

void* psx_overlay_posix_library_open(const char* path) {
    return psx_library_open(path, nullptr, 0);
}
void* psx_overlay_posix_library_symbol(void* library, const char* name) {
    return psx_library_symbol(library, name);
}
void* psx_overlay_posix_library_entry(void* library, uint32_t address) {
    char name[16];
    // The name takes 13 characters and a terminator, which fits the 16 bytes. Address 0x8001F000
    // gives "func_8001F000", with upper-case digits and leading zeros kept, since symbol lookup is
    // exact.
    std::snprintf(name, sizeof name, "func_%08X", address);
    return psx_library_symbol(library, name);
}
void psx_overlay_posix_library_close(void* library) { psx_library_close(library); }
}

bool overlay_library_abi_ok(const char* path, const char* cache_root) {
    char why[512];
    // The file check comes before the open because loading a shared library can already run its
    // initialisers.
    if (!psx_library_file_trusted(path, cache_root, why, sizeof why)) {
        overlay_loader_log("untrusted overlay library refused: %s", why);
        return false;
    }
    void* lib = psx_library_open(path, nullptr, 0);
    if (lib == nullptr) return false;
    auto abi = reinterpret_cast<OverlayAbiFn>(psx_library_symbol(lib, "overlay_abi"));
    // The version is asked for before the close, since abi points into the library's code.
    const bool ok = abi != nullptr && abi() == OVERLAY_LIBRARY_ABI;
    psx_library_close(lib);
    return ok;
}

// Clears out first and sets its handle only after the last check, so a null handle marks an
// attempt that failed. Success passes ownership of the handle to out, to be released with
// overlay_library_close.
bool overlay_library_open(const char* path, const char* cache_root, const OverlayManifest& m,
                          OverlayLibrary& out) {
    out = OverlayLibrary{};
    char why[512];
    if (!psx_library_file_trusted(path, cache_root, why, sizeof why)) {
        overlay_loader_log("untrusted overlay library refused: %s", why);
        return false;
    }
    void* lib = psx_library_open(path, why, sizeof why);
    if (lib == nullptr) {
        overlay_loader_log("cannot load %s: %s", path, why);
        return false;
    }
    auto refuse = [&]() {
        psx_library_close(lib);
        return false;
    };
    auto abi = reinterpret_cast<OverlayAbiFn>(psx_library_symbol(lib, "overlay_abi"));
    // A missing overlay_abi export counts as version 0 and so takes the same refusal as a wrong
    // version.
    const int32_t version = abi ? abi() : 0;
    if (version != OVERLAY_LIBRARY_ABI) {
        overlay_loader_log(
            "ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without "
            "pathname deletion",
            path, unsigned(version), unsigned(OVERLAY_LIBRARY_ABI));
        return refuse();
    }
    auto pair = reinterpret_cast<OverlayPairIdFn>(psx_library_symbol(lib, "overlay_pair_id"));
    // Both must carry a pair identity or neither. A library with the export and a manifest without
    // a P line is refused, as is the reverse, and when both have one the values must be equal.
    if ((pair != nullptr) != m.has_pair || (pair != nullptr && pair() != m.pair_id)) {
        overlay_loader_log(
            "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may "
            "be in progress)",
            path);
        return refuse();
    }
    out.init = reinterpret_cast<OverlayInitFn>(psx_library_symbol(lib, "overlay_init"));
    if (out.init == nullptr) {
        overlay_loader_log("no overlay_init in %s", path);
        return refuse();
    }
    // Functions are appended in record order, so functions[i] belongs to m.entries[i]. One missing
    // export refuses the whole library, which keeps the two lists the same length.
    for (const OverlayManifestEntry& e : m.entries) {
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", e.entry);
        auto fn = reinterpret_cast<OverlayFunctionFn>(psx_library_symbol(lib, name));
        if (fn == nullptr) {
            overlay_loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL",
                               path, name);
            // These pointers lead into the library that refuse is about to close, so they must not
            // outlive it.
            out.functions.clear();
            return refuse();
        }
        out.functions.push_back(fn);
    }
    out.flush = reinterpret_cast<OverlayFlushCyclesFn>(psx_library_symbol(lib, kFlushExport));
    if (out.flush == nullptr) {
        overlay_loader_log("no ABI-v11 cycle flush export in %s", path);
        out.functions.clear();
        return refuse();
    }
    out.handle = lib;
    return true;
}

// Expects a library that overlay_library_open accepted, because init is called without a null
// check. The table has to reach the library before any of its functions run.
void overlay_library_init(const OverlayLibrary& lib, uint32_t owner) {
    lib.init(overlay_loader_callbacks());
    overlay_dll_flush_set(owner, lib.flush);
}

// The owner's flush slot is not touched here. Its pointer leads into the library being unloaded,
// so it must be cleared or replaced before another native call for that owner.
void overlay_library_close(OverlayLibrary& lib) {
    psx_library_close(lib.handle);
    lib = OverlayLibrary{};
}
