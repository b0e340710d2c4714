// A program folder of the check's own: the program, run in this process,
// keeps its files (input.ini, keybinds.ini, the mods' state.toml) beside
// itself, which would otherwise be the folder of the shared test binaries
// that later tests and a player's first run read.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/exe_dir.h"

// Links the BIOS, assets (the window's icon), BIOS tool chain and bundled
// mods of the program folder `from` into `dir`, those that exist (a check
// that needs one tests for it itself).
inline bool link_program_files(const std::filesystem::path& from,
                               const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir / "mods", ec);
    for (const char* sub : {"bios", "assets", "overlay_toolchain", "mods/bundled"}) {
        if (ec) break;
        if (fs::exists(from / sub))
            fs::create_directory_symlink(fs::absolute(from / sub), dir / sub, ec);
    }
    return !ec;
}

// Makes `dir` the program's folder, with the files of the real one linked in
// where `links` (a run that plays the game).
inline bool pin_program_folder(const std::filesystem::path& dir, bool links) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || (links && !link_program_files(exe_dir_from_argv(nullptr), dir))) return false;
    runtime_paths_set_module_path_for_test(dir / "brantovex");
    return true;
}

// A scratch program folder for the whole of a check's run, removed at its
// end; with `enter`, also the working folder until then (for files the
// program keeps in the working folder).
struct ScratchProgramFolder {
    std::filesystem::path dir;
    std::filesystem::path old_cwd;  // empty: the working folder stays
    bool ok;
    explicit ScratchProgramFolder(const std::filesystem::path& at, bool enter = false)
        : dir(at), ok(pin_program_folder(at, false)) {
        std::error_code ec;
        if (ok && enter) {
            old_cwd = std::filesystem::current_path(ec);
            if (!ec) std::filesystem::current_path(dir, ec);
            if (ec) {
                old_cwd.clear();
                ok = false;
            }
        }
    }
    ~ScratchProgramFolder() {
        runtime_paths_set_module_path_for_test({});
        std::error_code ec;
        if (!old_cwd.empty()) std::filesystem::current_path(old_cwd, ec);
        std::filesystem::remove_all(dir, ec);
    }
};
