/* What the interpreter asks the widescreen layer at guest instructions, as
 * translated code asks it directly. The gates are the interpreter's own
 * per-instruction tests, so they live here; the layer sets them when it is
 * configured and fills the decisions record from its own file. A decision
 * nobody filled keeps the instruction's plain result, so the hot path
 * tests the gates only, never a pointer. Emulation thread only. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_WS_HOOKS_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_WS_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero once any site is configured or an automatic mode is on: the
 * interpreter's one test on its per-instruction path. */
extern uint32_t g_ws_sites_live;
#define WS_LIVE_SITES 1u
#define WS_LIVE_AUTO_CULL 2u
#define WS_LIVE_AUTO_BACKDROP 4u
/* One bit per word slot (pc bits 2 to 17) for every configured site
 * address: a clear bit means no table lists pc, so the lookups are skipped. */
extern uint32_t g_ws_site_filter[2048];
static inline int ws_site_candidate(uint32_t pc) {
    return (g_ws_site_filter[(pc >> 7) & 2047] >> ((pc >> 2) & 31)) & 1;
}

/* A draw-distance clamp: at address, when the word there is expected, the
 * register is lowered to max before the instruction runs. */
typedef struct DrawDistanceClampRecord {
    uint32_t address;  /* 29-bit */
    uint32_t expected; /* the instruction word there */
    uint32_t reg;      /* 1..31 */
    int32_t max;
} DrawDistanceClampRecord;

/* 1 while the clamps are switched on and a site is stored: the
 * interpreter's one test before every instruction. */
extern int32_t g_psx_draw_distance_clamp_live;

typedef struct InterpWsHooks {
    /* Listed sites: an ALU result, a branch, a load and an SH's value. */
    uint32_t (*site_result)(uint32_t pc, uint32_t word, const uint32_t* gpr, uint32_t plain);
    int (*site_branch)(uint32_t pc, uint32_t word, const uint32_t* gpr, int taken);
    uint32_t (*site_load)(uint32_t pc, uint32_t word, uint32_t loaded);
    uint32_t (*site_store)(uint32_t pc, uint32_t word, uint32_t value);
    int (*site_listed)(uint32_t pc);
    int (*is_cull_bltz_site)(uint32_t pc);
    /* The automatic screen cull: the width immediates it widens, the
     * routine test over a window of words, and the replaced compares. */
    int (*is_cull_w_imm)(int32_t value);
    int (*func_has_screen_cull)(const uint32_t* words, int count);
    int (*cull_bltz_at)(const uint32_t* words, int end, int index);
    int (*cull_slti)(int32_t value, int32_t bound);
    int (*cull_sltiu)(int32_t value, uint32_t bound);
    int (*cull_bltz)(int32_t value);
    /* The automatic backdrop: whether it is loaded, the widened value of a
     * classified add, its trace record, and the backdrop list's span. */
    int (*backdrop_preload)(void);
    int (*backdrop_value)(int value, int right, int delta);
    void (*backdrop_ring_note)(int pc, int kind, int wc, int o, int fin, int ext, int cam, int cnt,
                               int base, int dl);
    void (*backdrop_span)(uint32_t lo, uint32_t hi);
    /* The clamp at pc (any segment) when its expected word is word. */
    const DrawDistanceClampRecord* (*draw_distance_clamp_find)(uint32_t pc, uint32_t word);
} InterpWsHooks;

/* The decisions in force: plain results until the layer attaches. */
extern InterpWsHooks g_interp_ws_hooks;

/* Fields left NULL keep what is in force. */
void interp_ws_attach_hooks(const InterpWsHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
