// The overlay set-up worker: capture store, history, loader, compile tier
// and command, background compilation and autocapture, in that order.
#include "overlays/overlay_launch_setup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "config/game_config.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_publish.h"
#include "runtime/dispatch/game_dispatch.h"

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one look the same to the callers.
std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The local tool chain beside the program.
struct Toolchain {
    fs::path dir;  // T
    bool present = false;
    fs::path compiler_path;  // what compiler.txt named, when it exists
};

Toolchain probe_toolchain(const fs::path& program_folder) {
    Toolchain t;
    t.dir = program_folder / "overlay_toolchain";
    const fs::path python = t.dir / "python" / "python3";
    std::error_code ec;
    t.present = fs::exists(python, ec);
    // A missing interpreter is no error and just leaves present false. This throws when the system
    // cannot tell, for instance for lack of access to the folder.
    if (ec) throw fs::filesystem_error("overlay tool chain probe", python, ec);
    std::ifstream in(t.dir / "compiler.txt");
    std::string line;
    if (in && std::getline(in, line)) {
        // Cuts trailing blanks and the carriage return that getline leaves from a file with
        // Windows line ends. A line of blanks only is emptied and then ignored.
        const size_t end = line.find_last_not_of(" \t\r\n");
        line.erase(end == std::string::npos ? 0 : end + 1);
        // A path that does not exist is dropped, and the gcc tier then falls back to the gcc from
        // PATH.
        if (!line.empty() && fs::exists(line, ec)) t.compiler_path = line;
    }
    return t;
}

// A command given as text (configured or from the environment) or built as
// an argument vector for the local tool chain.
struct CompileCommand {
    // False means that no command can be had. Otherwise either text or argv is filled, and an
    // empty argv tells configure_compiling to use the text.
    bool any = false;
    std::string text;
    std::vector<std::string> argv;
};

CompileCommand text_command(const std::string& text) { return {true, text, {}}; }

CompileCommand choose_command(const OverlaySetupInputs& in, const fs::path& capture_path,
                              const Toolchain& t, int tier) {
    const fs::path tdir = t.dir;
    // A configured command for the tier wins over the local tool chain. Without either, the result
    // is empty and background compiling stays off, unless the environment supplies a command. Any
    // tier other than tcc takes the gcc branch below.
    if (tier == OVERLAY_BACKEND_TCC) {
        if (in.has_tcc_cmd && !in.tcc_cmd.empty()) return text_command(in.tcc_cmd);
        if (t.present) {
            std::printf("brantovex: tcc tier using bundled toolchain (%s)\n", tdir.c_str());
            return {true, "", build_overlay_compile_command(in, capture_path, "tcc", {})};
        }
        std::printf(
            "brantovex: tcc tier active but no bundled toolchain at %s (overlay gaps -> "
            "interpreter)\n",
            tdir.c_str());
        return {};
    }
    if (in.has_gcc_cmd && !in.gcc_cmd.empty()) return text_command(in.gcc_cmd);
    if (!t.present) return {};
    std::printf("brantovex: gcc tier using bundled toolchain (%s) with %s\n", tdir.c_str(),
                t.compiler_path.empty() ? "gcc from PATH" : t.compiler_path.c_str());
    return {true, "", build_overlay_compile_command(in, capture_path, "gcc", t.compiler_path)};
}

fs::path set_capture_path(const fs::path& resolved, const fs::path& program_folder) {
    // The resolved path is tried first, then a file beside the program. If the capture store
    // refuses both, the exception ends the whole set-up, and overlay_setup_join reports it.
    if (overlay_capture_set_path(resolved.c_str())) return resolved;
    const fs::path fallback = program_folder / "overlay_captures.json";
    if (overlay_capture_set_path(fallback.c_str())) return fallback;
    throw std::runtime_error("overlay capture path exceeds runtime limit");
}

void configure_history(const OverlaySetupInputs& in) {
    std::string persist;
    if (in.history && !in.persist_dir.empty()) {
        // Joining keeps a relative folder under the project; an absolute one replaces the project
        // root altogether.
        const fs::path dir = in.project_root / in.persist_dir;
        std::error_code ec;
        fs::create_directories(dir, ec);
        // A folder that cannot be made does not stop the set-up: persist stays empty, and the
        // history is configured with a null folder.
        if (ec)
            std::fprintf(stderr, "brantovex: cannot create overlay capture history %s: %s\n",
                         dir.c_str(), ec.message().c_str());
        else
            persist = dir.string();
    }
    overlay_capture_configure_history(
        in.history ? 1 : 0, persist.empty() ? nullptr : persist.c_str(), in.game_id.c_str());
}

void seed_loader(const OverlaySetupInputs& in, const fs::path& cache) {
    overlay_loader_init(cache.c_str(), in.game_id.c_str(), in.config_hash);
    for (uint32_t address : in.native_block) overlay_loader_native_block_add(address);
    const size_t n = in.native_block.size();
    if (n != 0)
        std::printf("brantovex: overlay native blocklist seeded with %zu entr%s\n", n,
                    n == 1 ? "y" : "ies");
}

// Background compiling and autocapture, unless the environment turns them
// off or no command can be had.
void configure_compiling(const OverlaySetupInputs& in, const fs::path& cache,
                         const fs::path& capture_path, CompileCommand cmd, int tier) {
    // The environment's command replaces the chosen one and also serves when none was chosen, so
    // it works without a local tool chain.
    const std::string env_cmd = env_value("PSX_OVERLAY_AUTOCOMPILE_CMD");
    if (!env_cmd.empty()) {
        cmd = text_command(env_cmd);
        std::printf("brantovex: overlay autocompile command overridden by environment\n");
    }
    const std::string off = env_value("PSX_OVERLAY_AUTOCOMPILE_OFF");
    // Read after the command override, so the off switch wins over it. Empty, or a value starting
    // with 0, does not switch compiling off.
    if (!off.empty() && off[0] != '0') {
        std::printf("brantovex: overlay autocompile disabled by environment\n");
        return;
    }
    if (!cmd.any) return;
    autocompile_set_cache_paths(cache.c_str(), capture_path.c_str());
    std::string cwd = env_value("PSX_OVERLAY_AUTOCOMPILE_CWD");
    // The compile command runs in the project root unless the environment names another folder.
    // The relative default game.toml of the built command depends on this.
    if (cwd.empty()) cwd = in.project_root.string();
    // The argument vector is handed over as separate strings, so a path with blanks stays one
    // argument; a text command goes over as a single string.
    if (cmd.argv.empty())
        autocompile_configure(cmd.text.c_str(), cwd.c_str());
    else
        autocompile_configure_argv(cmd.argv, cwd.c_str());
    // Reached only once a command is configured. On the earlier returns autocapture stays off, as
    // overlay_setup_worker left it.
    overlay_autocapture_set_enabled(1);
    std::printf("brantovex: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                overlay_backend_name(tier), cache.c_str(), capture_path.c_str());
}

std::thread s_worker;
// Written by the worker and read after the join, so it needs no lock.
std::exception_ptr s_worker_error;

}  // namespace

OverlaySetupInputs overlay_setup_inputs(const BrantovexV4::GameConfig& config,
                                        const fs::path& game_toml, const fs::path& program_folder) {
    const BrantovexV4::RuntimeConfig& rc = config.runtime;
    OverlaySetupInputs in;
    in.program_folder = program_folder;
    in.project_root = config.project_root;
    in.game_id = config.id;
    in.history = rc.overlay_capture_history;
    in.persist_dir = rc.overlay_capture_persist_dir;
    in.config_hash = BrantovexV4::overlay_codegen_config_hash(config);
    in.native_block = rc.overlay_native_block;
    in.backend = rc.overlay_backend;
    in.has_gcc_cmd = rc.has_overlay_autocompile_cmd;
    in.gcc_cmd = rc.overlay_autocompile_cmd;
    in.has_tcc_cmd = rc.has_overlay_autocompile_cmd_tcc;
    in.tcc_cmd = rc.overlay_autocompile_cmd_tcc;
    in.game_toml = game_toml;
    return in;
}

std::vector<std::string> build_overlay_compile_command(const OverlaySetupInputs& in,
                                                       const fs::path& capture_path,
                                                       const char* compiler,
                                                       const fs::path& compiler_path) {
    const fs::path t = in.program_folder / "overlay_toolchain";
    // The output folder is the same cache folder that overlay_setup_worker gives to the loader, so
    // new libraries land where the loader looks. If one of the two paths changes, the other has to
    // follow.
    std::vector<std::string> argv = {
        (t / "python" / "python3").string(),
        (t / "compile_overlays.py").string(),
        "--captures",
        capture_path.string(),
        "--game-toml",
        in.game_toml.empty() ? std::string("game.toml") : in.game_toml.string(),
        "--recompiler",
        (t / "bx-translate").string(),
        "--runtime-include",
        (t / "include").string(),
        "--project-root",
        t.string(),
        "--out-dir",
        (in.program_folder / "cache").string(),
    };
    // Passes this process's own mode on to the compile script, so that the generated code is made
    // for the same mode.
    if (g_psx_cps_mode) argv.push_back("--cps");
    argv.push_back("--compiler");
    argv.push_back(compiler);
    const std::string name = compiler;
    // Without a known path the option is left out, and the script has to find gcc by itself.
    if (name == "gcc" && !compiler_path.empty()) {
        argv.push_back("--gcc");
        argv.push_back(compiler_path.string());
    }
    if (name == "tcc") {
        argv.push_back("--tcc");
        argv.push_back((t / "tcc" / "tcc").string());
    }
    return argv;
}

// The body of the worker thread, which can also be called directly. A failure leaves it as an
// exception, and the later steps are then not run.
void overlay_setup_worker(const OverlaySetupInputs& in) {
    const fs::path cache = in.program_folder / "cache";
    const fs::path capture_path = set_capture_path(
        resolve_overlay_capture_path(in.project_root, in.program_folder, in.game_id),
        in.program_folder);
    overlay_capture_set_enabled(1);
    std::printf("brantovex: additive overlay capture store = %s (+ .d history)\n",
                capture_path.c_str());
    configure_history(in);
    seed_loader(in, cache);
    // Off until a compile command is known; configure_compiling turns it on again as its last
    // step.
    overlay_autocapture_set_enabled(0);

    const Toolchain t = probe_toolchain(in.program_folder);
    const bool gcc_flag = in.has_gcc_cmd && !in.gcc_cmd.empty();
    // Needs both a way to start the compile and a compiler. A local tool chain counts for nothing
    // if no compiler is found and compiler.txt names none. A command from the environment is not
    // considered here.
    const int gcc_usable =
        (gcc_flag || t.present) && (autocompile_toolchain_available() || !t.compiler_path.empty());
    // An empty setting is passed on as null rather than as an empty name.
    const char* backend = in.backend.empty() ? nullptr : in.backend.c_str();
    const int tier = overlay_backend_resolve(backend, gcc_usable);
    configure_compiling(in, cache, capture_path, choose_command(in, capture_path, t, tier), tier);
    // Gets the same two values as overlay_backend_resolve above, so that both decide from the same
    // facts.
    code_provider_init(backend, gcc_usable);
}

void overlay_setup_start(const OverlaySetupInputs& in) {
    // Cleared before the thread starts, since the thread may store an error at once.
    s_worker_error = nullptr;
    // The inputs are copied into the thread, so the caller's object may go away. A previous worker
    // has to be joined first, because assigning to a thread that is still joinable terminates the
    // program.
    s_worker = std::thread([in] {
        try {
            overlay_setup_worker(in);
        } catch (...) {
            // An exception that leaves a thread's function ends the process, so it is kept here
            // for overlay_setup_join.
            s_worker_error = std::current_exception();
        }
    });
}

bool overlay_setup_join() {
    // True when no worker was started or it was joined before. A failure is therefore reported
    // once, and a second call answers true.
    if (!s_worker.joinable()) return true;
    s_worker.join();
    if (!s_worker_error) return true;
    try {
        // Thrown again only to get at its message; the caller sees just the false result and can
        // go on without the overlay cache.
        std::rethrow_exception(s_worker_error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brantovex: overlay cache init failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "brantovex: overlay cache init failed: %s\n", "unknown error");
    }
    s_worker_error = nullptr;
    return false;
}
