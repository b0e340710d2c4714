/* The BIOS call shortcuts laid over the translated BIOS: the six B0 event
 * functions performed natively on the guest's own event table, and the boot
 * skip that makes the shell return at once. Both go through one hook the
 * BIOS dispatcher offers every address; the start-up turns the player's
 * settings and the active image's anchors into a plan first. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_HLE_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_HLE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_HLE_RING_SIZE 16384u

/* Guest words that locate the BIOS's event control blocks. */
#define PSX_EVCB_TABLE_PTR 0xA0000120u
#define PSX_EVCB_TABLE_SIZE 0xA0000124u
#define PSX_EVCB_BYTES 28u
#define PSX_EVCB_MAX 4096u

/* What happened to a recorded call. */
#define PSX_HLE_LEFT_TO_BIOS 0u
#define PSX_HLE_NATIVE 1u
#define PSX_HLE_BOOT_SKIP 2u

typedef struct HleCallRecord {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;   /* 0xA0, 0xB0, 0xC0 or the shell entry */
    uint32_t function; /* t1; 0 for the boot skip */
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t result; /* v0 the HLE produced; 0 when left to the BIOS */
    uint32_t repeats;
    uint32_t thread;
    uint8_t outcome;
    uint8_t in_exception;
} HleCallRecord;

typedef struct BiosHlePlanInput {
    uint32_t call_hle_requested;
    uint32_t keep_intro;
    uint32_t fast_boot;
    uint32_t has_deliver_event_ret;
    uint32_t has_shell_entry;
    uint32_t game_entry_known;
} BiosHlePlanInput;

typedef struct BiosHlePlan {
    uint32_t call_hle_on;
    uint32_t boot_skip_on;
    uint32_t warn_call_hle_unavailable;
    uint32_t warn_boot_skip_unavailable;
} BiosHlePlan;

/* Offered every address before the BIOS table; non-zero when the call was
 * performed and the dispatcher continues at register 31. Null when both
 * shortcuts are off. */
extern int (*g_psx_bios_hle_hook)(CPUState* ctx, uint32_t phys);

/* The hook acts on the three vectors and on this one address: the shell's
 * entry while the boot skip may still fire, else an address no dispatch
 * has. Every other address it answers 0 without a trace, so a dispatcher
 * may offer it only what psx_bios_hle_wants accepts. */
extern uint32_t g_psx_bios_hle_shell_offer;
static inline int psx_bios_hle_wants(uint32_t phys) {
    return ((phys - 0xA0u) <= 0x20u && (phys & 0xFu) == 0) || phys == g_psx_bios_hle_shell_offer;
}

BiosHlePlan psx_bios_hle_plan(const BiosHlePlanInput* input);
void psx_bios_hle_configure(uint32_t call_hle, uint32_t boot_skip);
int bios_hle_dispatch(CPUState* ctx, uint32_t phys);

int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);

uint64_t psx_hle_ring_seq(void);
const HleCallRecord* psx_hle_ring_entry(uint64_t seq);

#ifdef __cplusplus
}
#endif

#endif
