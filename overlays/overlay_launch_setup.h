// The overlay set-up at launch: where the capture file lives, the capture
// store and its history, the loader, the compile tier and command, and
// background compilation with autocapture, all prepared on a worker thread
// before the guest runs. The worker touches no guest state.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_LAUNCH_SETUP_H
#define BRANTOVEX_OVERLAYS_OVERLAY_LAUNCH_SETUP_H

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace BrantovexV4 {
struct GameConfig;
}

// What the start-up hands the worker; read-only once it runs.
struct OverlaySetupInputs {
    std::filesystem::path program_folder;  // E
    std::filesystem::path project_root;    // R
    std::string game_id;
    bool history = false;
    std::string persist_dir;  // project-relative
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;  // empty: none
    bool has_gcc_cmd = false;
    std::string gcc_cmd;
    bool has_tcc_cmd = false;
    std::string tcc_cmd;
    std::filesystem::path game_toml;  // empty when none was loaded
};

OverlaySetupInputs overlay_setup_inputs(const BrantovexV4::GameConfig& config,
                                        const std::filesystem::path& game_toml,
                                        const std::filesystem::path& program_folder);

// The capture file's path, its parent folder created.
std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path& project_root,
                                                   const std::filesystem::path& program_folder,
                                                   const std::string& game_id);

// The local tool chain's compile command for "gcc" or "tcc" as an argument
// vector; compiler_path is the compiler that compiler.txt named (empty:
// none kept).
std::vector<std::string> build_overlay_compile_command(const OverlaySetupInputs& in,
                                                       const std::filesystem::path& capture_path,
                                                       const char* compiler,
                                                       const std::filesystem::path& compiler_path);

// Runs every step once; throws on the errors that end the program.
void overlay_setup_worker(const OverlaySetupInputs& in);

// The worker on a thread of its own, and its join: false when it failed
// (the message is printed; the program exits with status 1).
void overlay_setup_start(const OverlaySetupInputs& in);
bool overlay_setup_join();

#endif
