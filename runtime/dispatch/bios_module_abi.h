/* What passes between the program and a BIOS module library besides the
 * overlay callback table: the table of dispatcher neighbours and globals a
 * module's dispatcher and routines need, the values a module answers, and
 * its exports. Plain C and the same on both sides: a module's generated code
 * includes it and names nothing it could link against. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULE_ABI_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULE_ABI_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PsxBiosBackend;
struct OverlayRuntimeCallbacks;

#define PSX_BIOS_MODULE_ABI 2u
/* The code-generation hash a module must answer: the contract of the
 * translated routines it holds. */
#define PSX_BIOS_MODULE_CODEGEN_HASH 0xE8FF25C6u
#define PSX_BIOS_MODULE_CALLBACKS_SIZE 176u

/* Little-endian, 8-byte pointers; the offsets are fixed. */
typedef struct BiosModuleCallbacks {
    uint32_t size; /* 176 */
    uint32_t zero;
    void (*arith_overflow)(CPUState* ctx);
    void (*brk)(CPUState* ctx, uint32_t code, uint32_t pc);
    void (*unaligned_access)(CPUState* ctx, uint32_t address, uint32_t pc);
    void (*rfe_escape_check)(CPUState* ctx);
    int (*dirty_ram_dispatch)(CPUState* ctx, uint32_t pc, uint32_t stop);
    int (*dirty_ram_is_dirty)(uint32_t address);
    int (*dirty_ram_text_native_ok)(uint32_t phys);
    int (*kernel_bless_dispatchable)(uint32_t phys);
    int (*game_address_in_text)(uint32_t address);
    int (*fntrace_is_game_started)(void);
    void (*fntrace_record)(CPUState* ctx, uint32_t address);
    void (*debug_server_trace_dispatch)(uint32_t key);
    void (*debug_server_log_probe)(uint32_t pc, CPUState* ctx);
    void (*segment_miss_record_kind)(uint32_t address, uint32_t home, uint32_t r31, uint32_t sp,
                                     uint32_t frame, uint32_t kind);
    int (**bios_hle_hook)(CPUState* ctx, uint32_t phys); /* address of g_psx_bios_hle_hook */
    int32_t* dispatch_depth;                             /* g_psx_dispatch_depth */
    uint64_t* dispatch_static_hits;                      /* g_dispatch_static_hits */
    uint32_t* debug_current_func_addr;                   /* g_debug_current_func_addr */
    uint64_t* bail_flattened;                            /* g_psx_bail_flattened */
    uint32_t* ram_mask;                                  /* g_psx_ram_mask */
    uint64_t* frame_count;                               /* s_frame_count */
} BiosModuleCallbacks;

#ifdef __cplusplus
static_assert(sizeof(BiosModuleCallbacks) == PSX_BIOS_MODULE_CALLBACKS_SIZE, "fixed layout");
#else
_Static_assert(sizeof(BiosModuleCallbacks) == PSX_BIOS_MODULE_CALLBACKS_SIZE, "fixed layout");
#endif

/* The exports, looked up by name. */
typedef uint32_t (*PsxBiosModuleAbiFn)(void);
typedef uint32_t (*PsxBiosModuleCodegenHashFn)(void);
typedef int (*PsxBiosModuleInitFn)(const struct OverlayRuntimeCallbacks* overlay,
                                   const BiosModuleCallbacks* bios);
typedef const struct PsxBiosBackend* (*PsxBiosModuleBackendFn)(void);

#ifdef __cplusplus
}
#endif

#endif
