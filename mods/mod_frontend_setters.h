/* The setters mod plugins choose presentation and loading options with:
 * 1 accepted, 0 refused, with a "brantovex: mod selected" line on standard
 * output or a "brantovex: mod rejected" line on standard error. The frontend
 * defines them, and the program links the plugins together with it. Main
 * thread only. */
#ifndef BRANTOVEX_MODS_MOD_FRONTEND_SETTERS_H
#define BRANTOVEX_MODS_MOD_FRONTEND_SETTERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ControllerPolicyQuery;

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den);
int psx_mod_set_native_vblank_rate(unsigned fps);
int psx_mod_set_frame_interpolation(unsigned fps);
int psx_mod_set_frame_interpolation_blend(unsigned kind);
int psx_mod_set_frame_interpolation_source(unsigned source);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
int psx_mod_set_controller_presentation_policy(
    unsigned player, uint32_t (*callback)(const struct ControllerPolicyQuery*),
    unsigned initial_mode, int config_capable);
void psx_mod_set_texture_filter(unsigned mode);

#ifdef __cplusplus
}
#endif

#endif
