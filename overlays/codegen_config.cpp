// This game's code-generation configuration and the three calls the program
// start-up makes into the host.
#include "overlays/codegen_host.h"
#include "overlays/codegen_jobs.h"
#include "overlays/overlays.h"

extern "C" {

const CodegenHostConfig kCodegenConfig = {
    "RivettoOnStage",
    "RIVETTOONSTAGETARVO_PROJECT_ROOT",
    "RIVETTOONSTAGETARVO_BUILD_DIR",
    "RIVETTOONSTAGETARVO_FORCE_SETUP",
    "brantovex/brantovex_cli.py",
    "game.toml",
    "game.toml",
    // The sample game's dispatch source, where its [recompiler] out_dir and
    // out_stem put it; the build folder, target and program of this tree.
    "generated/sample/sample_dispatch.c",
    "build",
    "brantovex",
    "brantovex",
    nullptr,
    "Uses your legal disc with the local brantovex SDK to generate BIOS + game C, then quits and "
    "rebuilds via a helper. Afterward, this setup exe forwards to build-release/ (bios, mods, "
    "settings).",
    "Uses your legal disc with the local brantovex SDK to generate BIOS + game C. Rebuild into "
    "build-release/, then relaunch this setup exe (it forwards to the product build).",
};

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    brantovex_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}

void psx_game_codegen_setup_apply(TarvoLauncherCConfig* launcher_config) {
    brantovex_codegen_host_apply(launcher_config, &kCodegenConfig);
}

void psx_game_codegen_relaunch_or_exit(const char* disc, const char* path) {
    brantovex_codegen_host_relaunch_or_exit(disc, path);
}

}  // extern "C"
