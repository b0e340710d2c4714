/* What passes between the runtime and an overlay library (and a BIOS module
 * library): the one table of runtime entry points handed to the library's
 * overlay_init, the version the library answers, and the library's exports.
 * Plain C: the libraries' generated code includes it, and it names nothing
 * the library could link against; everything goes through the table. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_OVERLAY_ABI_H
#define BRANTOVEX_RUNTIME_DISPATCH_OVERLAY_ABI_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value overlay_abi must answer. */
#define OVERLAY_LIBRARY_ABI 31
/* Each slot is one pointer, so the table is 416 bytes with 8-byte pointers and 208 with 4-byte
   ones. This count and the struct must change together, or the size assertion below stops the
   build. */
#define OVERLAY_CALLBACK_SLOTS 52

/* The precision-geometry hooks, slot 43 of the table. */
typedef struct OverlayPrecisionHooks {
    void (*load)(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
    void (*store)(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
    /* The result comes before the two operands, and all are plain uint32_t, so the compiler
       accepts arguments passed in the wrong order. */
    void (*alu)(CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
    void (*muldiv)(CPUState* ctx, uint32_t insn, uint32_t hi, uint32_t lo);
    /* Value and address stand here in the opposite order to load and store above. Both are
       uint32_t, so a mix-up compiles without a warning. */
    void (*cop2)(CPUState* ctx, uint32_t insn, uint32_t value, uint32_t address);
} OverlayPrecisionHooks;

/* The bit of the block-exit gate's attention word (slot 7) that says a
 * software line is set in CAUSE: a library's MTC0 to CAUSE keeps it. */
#define OVERLAY_EXIT_ATTENTION_SOFT_LINES 128u

/* 52 pointer-sized slots in this order. */
typedef struct OverlayRuntimeCallbacks {
    /* The position is the contract: a library reaches an entry by its offset, so slot 7 lies at
       byte 56 with 8-byte pointers. A slot inserted or removed in the middle shifts those after
       it, and a library built against the old order would then call the wrong functions. */
    void (*dispatch_call_probed)(CPUState* ctx, uint32_t target, uint32_t return_address); /* 0 */
    void (*ci)(CPUState* ctx);                                                             /* 1 */
    void (*ci_at)(CPUState* ctx, uint32_t pc);                                             /* 2 */
    void (*advance_cycles)(uint32_t n);                                                    /* 3 */
    void (*gte_execute)(CPUState* ctx, uint32_t word);                                     /* 4 */
    uint32_t (*syscall)(CPUState* ctx, uint32_t v0);                                       /* 5 */
    void (*unknown_dispatch)(CPUState* ctx, uint32_t pc, uint32_t phys);                   /* 6 */
    /* A pointer to the word itself, not a function, so generated code can test or change it
       without a call. OVERLAY_EXIT_ATTENTION_SOFT_LINES is a bit of this word. */
    uint32_t* exit_attention;                                                              /* 7 */
    int (*restore_state_escape)(void);                                                     /* 8 */
    uint32_t* call_bail;                                                                   /* 9 */
    /* The pointee is 64 bits wide here and in slot 11, while slot 9 points to 32 bits. A library
       that used the wrong width would overwrite or miss half of the counter. */
    uint64_t* bail_first;                                                                  /* 10 */
    uint64_t* bail_resolved;                                                               /* 11 */
    int32_t (*ws_backdrop_x)(int32_t x);                                                   /* 12 */
    int (*ws_x_margin)(void);                                                              /* 13 */
    void (*ws_sprite_tag)(CPUState* ctx);                                                  /* 14 */
    int32_t (*ws_backdrop_value)(int32_t value, int32_t right, int32_t delta);             /* 15 */
    void (*native_bad_entry)(CPUState* ctx, uint32_t owner, uint32_t pc);                  /* 16 */
    /* The three loads answer a uint32_t whatever the width, and no argument tells a signed load
       from an unsigned one. */
    uint32_t (*load_word)(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);  /* 17 */
    uint32_t (*load_half)(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);  /* 18 */
    uint32_t (*load_byte)(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);  /* 19 */
    uint32_t (*lwc2_read)(CPUState* ctx, uint32_t address);                                /* 20 */
    void (*icache_fetch)(CPUState* ctx, uint32_t pc);                                      /* 21 */
    uint64_t (*muldiv_set)(CPUState* ctx, uint32_t latency);                               /* 22 */
    void (*muldiv_stall)(CPUState* ctx);                                                   /* 23 */
    /* The R3000A's multiply time depends on the size of an operand, so signed and unsigned
       multiplies need separate entries: the bits 0xFFFFFFFF are -1 here but 4294967295 in slot 25. */
    uint32_t (*mult_latency_s)(int32_t operand);                                           /* 24 */
    uint32_t (*mult_latency_u)(uint32_t operand);                                          /* 25 */
    void (*gte_stall)(CPUState* ctx);                                                      /* 26 */
    void (*gte_read)(CPUState* ctx, uint32_t dest_reg);                                    /* 27 */
    /* Has the signature of psx_slice_block_impl, whose answer of 0 leaves the block to the caller
       and whose 1 means that guest code has run and ctx->pc says where to go on. */
    int (*slice_block)(CPUState* ctx, uint32_t block, uint32_t count, uint32_t flags);     /* 28 */
    /* The GTE has 32 data and 32 control registers under the same numbers, so reg means something
       only together with the choice between slots 29 and 30, or 31 and 32 for writes. */
    uint32_t (*gte_read_data)(CPUState* ctx, uint32_t reg);                                /* 29 */
    uint32_t (*gte_read_ctrl)(CPUState* ctx, uint32_t reg);                                /* 30 */
    void (*gte_write_data)(CPUState* ctx, uint32_t reg, uint32_t value);                   /* 31 */
    void (*gte_write_ctrl)(CPUState* ctx, uint32_t reg, uint32_t value);                   /* 32 */
    uint32_t (*rfe_mark_escape)(void);                                                     /* 33 */
    int32_t (*ws_player_x_bound)(int32_t bound);                                           /* 34 */
    void (*gte_precision_store_word)(uint32_t address, uint32_t gte_reg);                  /* 35 */
    int32_t (*ws_depth_bound)(int32_t bound);                                              /* 36 */
    int32_t (*ws_plane_nx)(int32_t nx);                                                    /* 37 */
    int32_t (*ws_xclip_bound)(int32_t loaded);                                             /* 38 */
    int (*ws_cull_keep_result)(int result, int forced);                                    /* 39 */
    int (*ws_aspect_cone_result)(uint32_t pc, int result, uint32_t object, int x, int z,
                                 int y);                                          /* 40 */
    int32_t (*ws_angle_widen)(int32_t angle);                                     /* 41 */
    int (*game_text_native_ok)(uint32_t address);                                 /* 42 */
    /* One slot reaches all five precision hooks through a second table. The size assertion does
       not cover that table, so a change to OverlayPrecisionHooks alters what libraries see while
       OVERLAY_CALLBACK_SLOTS stays the same. */
    const OverlayPrecisionHooks* precision_hooks;                                 /* 43 */
    int32_t (*ws_screen_x_bound)(int32_t edge);                                   /* 44 */
    int (*mod_function_entry)(CPUState* ctx, uint32_t address);                   /* 45 */
    uint32_t* debug_last_store_pc;                                                /* 46 */
    int (*ws_masked_reject)(int32_t value, int32_t mask);                         /* 47 */
    int (*ws_nclip_branch)(uint32_t pc, uint32_t word, int32_t value, int taken); /* 48 */
    int32_t (*ws_cull_scale)(int32_t value, int32_t half_extent);                 /* 49 */
    int32_t (*gte_nclip_exact_sign)(int32_t native, uint32_t site);               /* 50 */
    /* The last slot, OVERLAY_CALLBACK_SLOTS - 1. An entry added after it keeps the earlier offsets
       and raises the count to 53. */
    void (*mod_instruction)(CPUState* ctx, uint32_t pc, uint32_t insn);           /* 51 */
} OverlayRuntimeCallbacks;

#ifdef __cplusplus
/* Catches an added or dropped slot, but not two slots swapped or a changed signature, since the
   size stays the same then. */
static_assert(sizeof(OverlayRuntimeCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*),
              "one pointer per slot");
#else
/* The C spelling: static_assert is a keyword in C++, while C before C23 has it only as a macro
   from assert.h, which is not included here. */
_Static_assert(sizeof(OverlayRuntimeCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*),
               "one pointer per slot");
#endif

/* The exports a library offers, looked up by name. */
typedef int32_t (*OverlayAbiFn)(void);
typedef uint64_t (*OverlayPairIdFn)(void);
/* The exports are found by name, so the symbol carries no type and the compiler cannot check it
   against these typedefs. A signature changed here must change in the generated code too. */
typedef void (*OverlayInitFn)(const OverlayRuntimeCallbacks* callbacks);
typedef void (*OverlayFlushCyclesFn)(void);
/* Nothing is returned, so the guest's registers and the address to go on at must travel in ctx. */
typedef void (*OverlayFunctionFn)(CPUState* ctx);

#ifdef __cplusplus
}
#endif

#endif
