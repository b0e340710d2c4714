/* The code-generation host as the program start-up and the launcher see it:
 * the game's configuration record, the entry points that fill the launcher's
 * host record, and the launcher's persist callbacks. */
#ifndef BRANTOVEX_OVERLAYS_CODEGEN_HOST_H
#define BRANTOVEX_OVERLAYS_CODEGEN_HOST_H

#include "config/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fourteen constant texts; a null or empty entry takes the host's default. */
typedef struct CodegenHostConfig {
    const char* display_name;         /* 0: "Game" */
    const char* project_root_env;     /* 1: "BRANTOVEX_PROJECT_ROOT" */
    const char* build_dir_env;        /* 2: "BRANTOVEX_BUILD_DIR" */
    const char* force_setup_env;      /* 3: "BRANTOVEX_FORCE_SETUP" */
    const char* cli_script;           /* 4: "brantovex/brantovex_cli.py" */
    const char* root_marker;          /* 5: "game.toml" */
    const char* game_config;          /* 6: "game.toml" */
    const char* dispatch_marker;      /* 7: the generated game dispatch source */
    const char* build_dir_name;       /* 8: "build", then "build-release" */
    const char* cmake_target;         /* 9: required */
    const char* exe_basename;         /* 10: required */
    const char* in_place_description; /* 11: not read by the host */
    const char* action_description;   /* 12: the "Generate & rebuild…" action */
    const char* no_build_description; /* 13: when no build folder resolves */
} CodegenHostConfig;

extern const CodegenHostConfig kCodegenConfig;

/* Game wiring: the program entry calls these (forward_if_built is declared
 * in overlays/overlays.h). */
void psx_game_codegen_setup_apply(TarvoLauncherCConfig* launcher_config);

/* Runs the set-up self-check and exits when argv asks for it. */
void brantovex_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc,
                                             char** argv);
/* Fills the launcher's host record for this game's source project. */
void brantovex_codegen_host_apply(TarvoLauncherCConfig* launcher_config,
                                  const CodegenHostConfig* config);
/* 1 when the generated sources are missing; 0 when present, when the record
 * lacks its target or executable name, or when no project root is found. */
int brantovex_codegen_host_sources_missing(const CodegenHostConfig* config);

/* The launcher's persist callbacks: remember the chosen disc and BIOS (or
 * disc set) in "disc.cfg" and "bios.cfg"; both return 0. */
int host_persist_setup(void* user, const char* disc, const char* bios);
int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios);

#ifdef __cplusplus
}
#endif

#endif
