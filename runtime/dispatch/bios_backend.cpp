// The BIOS backend registry and the activation that makes one backend serve
// psx_dispatch and psx_dispatch_call.
#include "runtime/dispatch/bios_backend.h"

#include <cstring>
#include <mutex>

#include "runtime/core/kernel_bless.h"
#include "runtime/dispatch/bios_module.h"

extern "C" {

// The bundled open BIOS backend is written together with its translated
// routines; until that object is linked in, its slot stays empty.
extern const PsxBiosBackend OpenBIOS_psx_bios_backend __attribute__((weak));

const PsxBiosBackend* psx_bios_active;
const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
int psx_bios_registry_count;

}  // extern "C"

namespace {

bool s_seeded;
// The BIOS call HLE's switch, when the program has the HLE.
void (*hle_configure)(uint32_t call_hle, uint32_t boot_skip);

// The compiled-in backends, the bundled one first. The second slot belongs to
// the retail SCPH-1001 BIOS; its routines would be translated from a player's
// dump, which we never have, so it is empty here. A player's retail BIOS runs
// as a user-BIOS module loaded at start-up instead.
const PsxBiosBackend* builtin_backend(uint32_t slot) {
    if (slot == 0) return &OpenBIOS_psx_bios_backend;  // null when not linked
    return nullptr;
}
constexpr uint32_t kBuiltinSlots = 2;

// A launcher job thread may register a backend while the UI thread reads the
// registry: the entry is written before the count that makes it visible, and
// registrations are serialised.
std::mutex s_register_lock;

void publish(const PsxBiosBackend* b) {
    const int n = psx_bios_registry_count;
    psx_bios_registry[n] = b;
    __atomic_store_n(&psx_bios_registry_count, n + 1, __ATOMIC_RELEASE);
}

void seed() {
    if (s_seeded) return;
    s_seeded = true;
    for (uint32_t i = 0; i < kBuiltinSlots; i++) {
        const PsxBiosBackend* b = builtin_backend(i);
        if (b != nullptr && b->image != nullptr &&
            psx_bios_registry_count < int(PSX_BIOS_REGISTRY_MAX))
            publish(b);
    }
}

// Seed before main so the built-ins always take the first slots.
struct RegistryCtor {
    RegistryCtor() { seed(); }
} psx_bios_registry_ctor;

}  // namespace

extern "C" {

int psx_bios_register(const PsxBiosBackend* backend) {
    seed();
    if (backend == nullptr || backend->image == nullptr) return 0;
    std::lock_guard<std::mutex> hold(s_register_lock);
    const int n = psx_bios_registry_size();
    for (int i = 0; i < n; i++)
        if (psx_bios_registry[i] == backend) return 1;
    if (n >= int(PSX_BIOS_REGISTRY_MAX)) return 0;
    publish(backend);
    return 1;
}

int psx_bios_registry_size(void) {
    return __atomic_load_n(&psx_bios_registry_count, __ATOMIC_ACQUIRE);
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return uint32_t(psx_bios_registry_size());
}

const PsxBiosBackend* psx_bios_find(const char* image_id) {
    seed();
    if (image_id == nullptr) return nullptr;
    for (int i = 0, n = psx_bios_registry_size(); i < n; i++) {
        const char* id = psx_bios_registry[i]->image->image_id;
        if (id != nullptr && std::strcmp(id, image_id) == 0) return psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    seed();
    for (int i = 0, n = psx_bios_registry_size(); i < n; i++)
        if (psx_bios_registry[i]->image->bundled != 0) return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (int i = 0, n = psx_bios_registry_size(); i < n; i++)
        if (psx_bios_registry[i]->image->bundled == 0) return 1;
    return 0;
}

int psx_bios_activate(const PsxBiosBackend* backend) {
    seed();
    if (backend == nullptr || backend->image == nullptr) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    psx_kernel_bless_note_backend();
    // The HLE and the boot skip stay off until start-up configures them.
    if (hle_configure != nullptr) hle_configure(0, 0);
    return 1;
}

void psx_bios_attach_hle(void (*configure)(uint32_t call_hle, uint32_t boot_skip)) {
    hle_configure = configure;
}

void psx_dispatch(CPUState* cpu, uint32_t pc) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b != nullptr && b->dispatch != nullptr) b->dispatch(cpu, pc);
}

void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b != nullptr && b->dispatch_call != nullptr) b->dispatch_call(cpu, pc, return_address);
}

}  // extern "C"
