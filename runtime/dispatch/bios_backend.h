/* BIOS backends: the descriptor of a BIOS image, its two dispatcher entry
 * points and the tables kernel bless needs. A short registry holds the
 * compiled-in backends and any loaded at run time; one is activated and then
 * serves psx_dispatch and psx_dispatch_call for the rest of the run. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_BACKEND_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_BACKEND_H

#include <stdint.h>

#include "runtime/core/bios_image.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BIOS_REGISTRY_MAX 8u

typedef void (*PsxBiosDispatchFn)(CPUState* cpu, uint32_t pc);
typedef void (*PsxBiosDispatchCallFn)(CPUState* cpu, uint32_t pc, uint32_t return_address);

/* Also the interface of user-BIOS modules: keep the field order. */
typedef struct PsxBiosBackend {
    const PsxBiosImage* image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const BiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const KernelPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    char digest[65];
    char name[16];
} PsxBiosBackend;

extern const PsxBiosBackend* psx_bios_active;
/* The registered backends, built-ins first. */
extern const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
extern int psx_bios_registry_count;
/* The count with acquire order: every entry below it is whole, even while
 * another thread registers. */
int psx_bios_registry_size(void);
int psx_bios_register(const PsxBiosBackend* backend);
uint32_t psx_bios_registry_seeded_count(void);
const PsxBiosBackend* psx_bios_find(const char* image_id);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
/* Turns the HLE and the boot skip off on every activation, until start-up
 * configures them. */
int psx_bios_activate(const PsxBiosBackend* backend);
/* The BIOS call HLE, in a program that has it, gives its switch here when
 * the program starts. */
void psx_bios_attach_hle(void (*configure)(uint32_t call_hle, uint32_t boot_skip));

#ifdef __cplusplus
}
#endif

#endif
