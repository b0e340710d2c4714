/* The launcher model and the input bindings as the program start-up sees
 * them. Not built yet; launcher/launcher_seam.cpp answers for them (no boot
 * timing report, default hotkeys). */
#ifndef BRANTOVEX_LAUNCHER_LAUNCHER_H
#define BRANTOVEX_LAUNCHER_LAUNCHER_H

#ifdef __cplusplus
extern "C" {
#endif

void launcher_boot_timing_mark(const char* name);
void host_keymap_load(const char* config_ini);

#ifdef __cplusplus
}
#endif

#endif
