/*
 * Answers the user-BIOS module calls from one global record that a test fills in beforehand and
 * reads back afterwards. A build notes its path and folder, reports twice through the progress
 * slot if one is set, then either registers and returns the scripted backend or copies out the
 * scripted reason.
 */
#include "fakes/bios_module_fake.h"

#include <cstring>
#include <stdexcept>

#include "runtime/dispatch/bios_backend.h"

BiosModuleFake g_bios_module_fake;

void bios_module_fake_reset() { g_bios_module_fake = BiosModuleFake{}; }

extern "C" {
int psx_bios_module_supported(const char*) { return g_bios_module_fake.supported; }
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size) {
    if (g_bios_module_fake.throw_on_known) throw std::runtime_error("module table unreadable");
    // Both must match: a known CRC with any size but 524288 bytes yields null.
    return size == 524288 && crc == g_bios_module_fake.known_crc ? g_bios_module_fake.known_id
                                                                 : nullptr;
}
int psx_bios_module_is_cached(const char*, const char*) { return g_bios_module_fake.cached; }
const PsxBiosBackend* psx_bios_module_acquire(const char* path, const char* folder, uint32_t,
                                              char* reason, int reason_size) {
    BiosModuleFake& f = g_bios_module_fake;
    f.built_path = path ? path : "";
    f.built_folder = folder ? folder : "";
    f.slot_set_during_build = f.slot != nullptr;
    if (f.slot) {
        f.slot(f.slot_user, 0.02f, "Translating the BIOS");
        f.slot(f.slot_user, -1.0f, "cc: compiling part 1");
    }
    if (f.build_result) {
        psx_bios_register(f.build_result);
        return f.build_result;
    }
    if (reason && reason_size > 0) {
        // strncpy adds no terminator when the text fills the buffer, so the last byte is set by
        // hand: a reason_size of 4 leaves "not" and a zero.
        std::strncpy(reason, f.build_reason.c_str(), size_t(reason_size) - 1);
        reason[reason_size - 1] = 0;
    }
    return nullptr;
}
void psx_bios_module_set_progress(PsxBiosModuleProgress fn, void* user) {
    g_bios_module_fake.slot = fn;
    g_bios_module_fake.slot_user = user;
}
}
