/* The code-generation jobs and tool-chain callbacks that the host installs
 * in the launcher's record: generate, rebuild, profile-guided optimisation,
 * and the tool chain's ready, ensure, update and repair-note answers. */
#ifndef BRANTOVEX_OVERLAYS_CODEGEN_JOBS_H
#define BRANTOVEX_OVERLAYS_CODEGEN_JOBS_H

#include "config/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

int host_prepare_generate(const char* disc, char* out, size_t out_capacity, char* error,
                          size_t error_capacity, TarvoLauncherCProgressFn progress, void* user);
int host_rebuild_game(const char* disc, char* out, size_t out_capacity, char* error,
                      size_t error_capacity, TarvoLauncherCProgressFn progress, void* user);
int host_pgo_optimize(const char* disc, char* out, size_t out_capacity, char* error,
                      size_t error_capacity, TarvoLauncherCProgressFn progress, void* user);
int host_toolchain_is_ready(void);
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* error,
                                        size_t error_capacity, TarvoLauncherCProgressFn progress,
                                        void* user);
int host_toolchain_update_available(char* local, size_t local_capacity, char* remote,
                                    size_t remote_capacity);
const char* host_toolchain_repair_note(void);

/* After the launcher closed: updates the sidecars and starts the scheduled
 * rebuild helper, or else `path` with "--launcher", then ends the program
 * (exit code 0, or 1 when nothing could be started). `path` is the program
 * the launcher asks to start. */
__attribute__((noreturn)) void brantovex_codegen_host_relaunch_or_exit(const char* disc,
                                                                       const char* path);
__attribute__((noreturn)) void psx_game_codegen_relaunch_or_exit(const char* disc,
                                                                 const char* path);

#ifdef __cplusplus
}
#endif

#endif
