/* A stand-in BIOS module library: the four exports, each variant spoiling one
 * answer (FAKE_VARIANT), and a record of the tables init was handed. */
#include <stddef.h>

#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_module_abi.h"

/* Answers the module's exports from static data, with FAKE_VARIANT, fixed at compile time,
   choosing which answer is spoiled. Init keeps the two table pointers it is given, and the
   fake_module getters hand them back for comparison; both are null until init has run. */
#define EXPORT __attribute__((visibility("default")))

/* No condition below tests for this value, so each export gives its normal answer. */
#define GOOD 0
#define NO_BACKEND_EXPORT 1
#define WRONG_ABI 2
#define WRONG_HASH 3
#define INIT_REFUSES 4
#define NO_DISPATCH 5

static const void* s_overlay;
static const BiosModuleCallbacks* s_bios;

static void fake_dispatch(CPUState* ctx, uint32_t pc) { (void)ctx, (void)pc; }
static void fake_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t ret) {
    (void)ctx, (void)pc, (void)ret;
}

static const PsxBiosImage fake_image = {
    0x500, 0x8500, 0x10000, 0x30000, 0, 524288, 0x0BADF00Du, 0, "", "FAKEMOD", 0,
};
static const PsxBiosBackend fake_backend = {
    &fake_image,
    fake_dispatch,
    FAKE_VARIANT == NO_DISPATCH ? NULL : fake_dispatch_call,
    NULL,
    0,
    NULL,
    0,
    "",
    "FAKEMOD",
};

EXPORT uint32_t psx_bios_module_abi(void) { return FAKE_VARIANT == WRONG_ABI ? 1u : 2u; }
EXPORT uint32_t psx_bios_module_codegen_hash(void) {
    return FAKE_VARIANT == WRONG_HASH ? 0x12345678u : PSX_BIOS_MODULE_CODEGEN_HASH;
}
EXPORT int psx_bios_module_init(const struct OverlayRuntimeCallbacks* overlay,
                                const BiosModuleCallbacks* bios) {
    /* Stored before the result is decided, so a variant that refuses still shows what it was
       handed. */
    s_overlay = overlay;
    s_bios = bios;
    return FAKE_VARIANT != INIT_REFUSES;
}
#if FAKE_VARIANT != NO_BACKEND_EXPORT
/* Without EXPORT the function is still defined; its visibility then follows the build's default. */
EXPORT
#endif
const PsxBiosBackend* psx_bios_module_backend(void) { return &fake_backend; }

/* What init was handed. */
EXPORT const void* fake_module_overlay_table(void) { return s_overlay; }
EXPORT const BiosModuleCallbacks* fake_module_bios_table(void) { return s_bios; }
