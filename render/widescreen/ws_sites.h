/* Guest sites whose screen-edge tests the widescreen layer widens, and the
 * decisions that widen them. Sites are 29-bit physical addresses, most with
 * the instruction word expected there. The interpreter asks the lookups at
 * the instructions of a matching kind; native overlays and translated code
 * call the decisions directly. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_SITES_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_SITES_H

#include <stdint.h>

#include "runtime/dispatch/interp_ws_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The gates (g_ws_sites_live, g_ws_site_filter) are the interpreter's:
 * runtime/dispatch/interp_ws_hooks.h. */

/* The decision at a listed instruction, in the order its sites are
 * consulted; the interpreter and translated code call these. The result an
 * ALU instruction (SLTI, SLTIU, SLT, SLTU, ADDI, ADDIU, ORI, LUI, SUB, SUBU)
 * writes, given its plain result and the registers before it; whether a
 * branch (BLTZ, BGEZ, BLEZ, BGTZ, BEQ, BNE) is taken; the value an LW, LH
 * or LHU loads. */
uint32_t psx_ws_site_result(uint32_t pc, uint32_t word, const uint32_t* gpr, uint32_t plain);
int psx_ws_site_branch(uint32_t pc, uint32_t word, const uint32_t* gpr, int taken);
uint32_t psx_ws_site_load(uint32_t pc, uint32_t word, uint32_t loaded);
/* The half-word an SH stores: the widened backdrop x at a backdrop site. */
uint32_t psx_ws_site_store(uint32_t pc, uint32_t word, uint32_t value);
/* 1 when any list names pc: the automatic modes leave such an instruction
 * to its sites. */
int psx_ws_site_listed(uint32_t pc);

/* Setters, called once by the start-up (the nclip sites by mods only). */
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int n_bias, const uint32_t* slti,
                                   int n_slti, const uint32_t* range, int n_range);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int n);
int gpu_ws_set_bias_lower_cull_sites(const uint32_t* sites, int n);
int gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int n);
int gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int n);
int gpu_ws_set_depth_cull_sites(const uint32_t* sites, int n);
int gpu_ws_set_plane_nx_sites(const uint32_t* sites, int n);
int gpu_ws_set_xclip_load_sites(const uint32_t* sites, int n);
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int n_bltz, const uint32_t* bgez, int n_bgez,
                                 const uint32_t* branch_keep, int n_branch_keep);
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* sites, int n, int width);
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected,
                                    const uint32_t* masks, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected,
                                const int32_t* results, int count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected,
                                 const uint32_t* operands, const int32_t* half_extents, int count);
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected,
                                     int count);
void gpu_ws_set_cull_imms(const int32_t* w_imms, int n_w, const int32_t* h_imms, int n_h);
int psx_ws_set_backdrop_sites(const uint32_t* addresses, int count);
void psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* words,
                                         int count);
void psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word);

/* Lookups: 1 when pc (any segment) is a site of the list. */
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_cull_w_imm(int32_t value);
int psx_ws_clip_edge_width(void);

/* Screen-cull recognition for the interpreter's automatic mode. */
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int end, int index);

/* Comparison replacements: the compare's result or the branch condition. */
int psx_ws_cull_slti(int32_t value, int32_t bound);
int psx_ws_cull_slti_lower(int32_t value, uint32_t word);
int psx_ws_cull_sltiu(int32_t value, uint32_t bound);
int psx_ws_cull_vxrange(int32_t value, uint32_t immediate);
int psx_ws_cull_bltz(int32_t value);
int psx_ws_cull_bgez(int32_t value);
int psx_ws_cull_bltz_hi(int32_t value);
uint32_t psx_ws_cull_lui_hi(uint32_t word);

/* Value replacements. */
int32_t psx_ws_xclip_bound(int32_t loaded);
int32_t psx_ws_clip_edge_x(int32_t loaded, int32_t width);
int32_t psx_ws_screen_x_bound(int32_t edge);
int32_t psx_ws_player_x_bound(int32_t bound);
int32_t psx_ws_depth_bound(int32_t bound);
int32_t psx_ws_plane_nx(int32_t nx);
int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent);

/* Site decisions that look their site up. */
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int result, int* out);
int psx_ws_cull_keep_result(int result, int forced);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, int32_t value, int taken);
int psx_ws_masked_reject(int32_t value, int32_t mask);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, int32_t rs, int32_t rt, int* out);
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out);
int32_t psx_ws_angle_widen(int32_t angle);
/* Backdrop and aspect-cone hooks that native overlay code reaches through
 * its table (built in ws_backdrop_widening.cpp, ws_cone_cull.cpp,
 * ws_decisions.cpp and ws_sites.cpp). */
int32_t psx_ws_backdrop_x(int32_t x);
int32_t psx_ws_backdrop_value(int32_t value, int32_t right, int32_t delta);
int psx_ws_aspect_cone_result(uint32_t pc, int result, uint32_t object, int x, int z, int y);
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m);
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t value, int taken);
uint64_t gpu_ws_native_wide_nclip_rescues(void);

/* Counters of the angle widening. */
extern uint64_t ws_angle_calls, ws_angle_43_identity;
extern int32_t ws_angle_max_vanilla, ws_angle_max_widened;

#ifdef __cplusplus
}
#endif

#endif
