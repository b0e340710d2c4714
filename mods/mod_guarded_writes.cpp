// Guarded main-RAM writes: the committed plan's writes to the game's
// executable, checked and applied all or nothing when the game first enters
// its boot address, and checked or written again after a state load.
#include <stdio.h>

#include <map>

#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/dispatch/fntrace.h"

namespace BrantovexV4 {
namespace {

constexpr uint32_t kPhysical = 0x1FFFFFFFu;

bool main_exe(const ModResolution::Write& w) { return w.target == ModPatchTarget::main_exe; }

void write_bytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) psx_host_write_byte(address + uint32_t(i), bytes[i]);
    // The translated form of these bytes no longer matches them.
    dirty_ram_mark_executable_range(address & kPhysical, uint32_t(bytes.size()));
}

void apply_main_write(const ModResolution::Write& w) {
    const uint32_t address = uint32_t(w.address);
    if (w.fields.empty()) {
        write_bytes(address, w.replace);
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields)
        write_bytes(address + uint32_t(f.offset), f.bytes);
}

// Every main_exe write in the plan's order; true when there was one.
bool apply_all(const ModResolution& c) {
    bool any = false;
    for (const ModResolution::Write& w : c.writes)
        if (main_exe(w)) apply_main_write(w), any = true;
    return any;
}

// The address of the first guard byte `accepted` refuses; false when all pass.
template <class Accept>
bool first_mismatch(const ModResolution& c, Accept accepted, uint32_t* at) {
    for (const ModResolution::Write& w : c.writes) {
        if (!main_exe(w)) continue;
        for (size_t i = 0; i < w.guard.size(); ++i) {
            const uint32_t address = uint32_t(w.address) + uint32_t(i);
            if (!accepted(address, uint8_t(psx_read_byte(address)), w.guard[i])) {
                *at = address;
                return true;
            }
        }
    }
    return false;
}

// Guards pass when RAM holds them or, already patched, the plan's own byte.
bool tolerant_guard_pass(const ModResolution& c, uint32_t* at) {
    std::map<uint32_t, uint8_t> planned;
    for (const ModResolution::Write& w : c.writes) {
        if (!main_exe(w)) continue;
        const uint32_t address = uint32_t(w.address);
        if (w.fields.empty()) {
            for (size_t i = 0; i < w.replace.size(); ++i)
                planned[address + uint32_t(i)] = w.replace[i];
            continue;
        }
        for (const ModResolution::Write::Field& f : w.fields)
            for (size_t i = 0; i < f.bytes.size(); ++i)
                planned[address + uint32_t(f.offset) + uint32_t(i)] = f.bytes[i];
    }
    return !first_mismatch(
        c,
        [&](uint32_t address, uint8_t read, uint8_t guard) {
            if (read == guard) return true;
            auto p = planned.find(address);
            return p != planned.end() && p->second == read;
        },
        at);
}

// Every dispatch asks whether the boot check is due: the state is found
// once, and the check itself stays out of line.
RuntimeMods& s_mods = state();

[[gnu::noinline]] void boot_check(RuntimeMods& s) {
    const ModResolution& c = s.committed;
    if (c.writes.empty()) {
        s.boot_checked = true;
        return;
    }
    uint32_t at = 0;
    if (first_mismatch(
            c, [](uint32_t, uint8_t read, uint8_t guard) { return read == guard; }, &at)) {
        fprintf(stderr,
                "brantovex: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting "
                "unmodified)\n",
                c.fingerprint.c_str(), at);
        s.boot_checked = s.boot_rejected = true;
        return;
    }
    apply_all(c);
    s.boot_checked = true;
    printf("brantovex: applied mod plan %s\n", c.fingerprint.c_str());
}

}  // namespace
}  // namespace BrantovexV4

void BrantovexV4::mod_publish_boot_wait(const RuntimeMods& s) {
    fntrace_want(FNTRACE_WANT_MOD, s.initialized && !s.boot_checked);
}

using namespace BrantovexV4;

extern "C" {

void mod_runtime_on_dispatch(uint32_t pc) {
    RuntimeMods& s = s_mods;
    if (!s.initialized || s.boot_checked || (pc & kPhysical) != s.boot_pc) return;
    boot_check(s);
    mod_publish_boot_wait(s);
}

void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods& s = state();
    if (!s.initialized || !s.committed.ok) return;
    const ModResolution& c = s.committed;
    bool written;
    if (s.boot_checked && !s.boot_rejected) {
        written = apply_all(c);
    } else {
        uint32_t at = 0;
        if (!tolerant_guard_pass(c, &at)) {
            fprintf(stderr,
                    "brantovex: mod plan %s rejected after savestate restore at 0x%08X "
                    "(expected-byte guard failed)\n",
                    c.fingerprint.c_str(), at);
            return;
        }
        written = apply_all(c);
    }
    s.boot_checked = true;
    s.boot_rejected = false;
    mod_publish_boot_wait(s);
    for (const ModResolution::Plugin& p : c.plugins) {
        s.current_plugin = &p;
        mod_invoke_savestate_plugin(p.id);
        s.current_plugin = nullptr;
    }
    if (written)
        printf("brantovex: reapplied mod plan %s after savestate restore\n", c.fingerprint.c_str());
}

}  // extern "C"
