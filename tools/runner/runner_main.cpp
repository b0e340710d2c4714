// brantovex-runner: runs a guest program headless.
//   brantovex-runner [--frames N] [--png FILE] [--vram-png FILE] [--interp]
//                    [--bios FILE] [--disc FILE] [--pad FRAME:BUTTONS]... [--card FILE]
//                    [--debug-port N] [--renderer software|opengl] [--game FILE]
//                    [--widescreen NUM:DEN:MODE] [--wide-png FILE] [--wav FILE]
//                    [--scale N] [--hires-png FILE]
//                    [--tty-cycles] [--translations ROOT:LANG] [--game-entry ADDR]
//                    [--overlay-captures FILE] [--overlay-cache DIR]
//                    [--lockstep block|func] PROGRAM.exe
// --pad connects a digital pad to port 1 and, from guest frame FRAME on,
// holds BUTTONS (hexadecimal, 1 = pressed, bit 0 Select ... bit 15 Square).
// --card puts a memory card image in port 1 (made and formatted when
// missing) and writes it back after the run.
// With --bios and a PROGRAM but no --disc, the bundled open BIOS boots from
// the reset vector with its whole kernel and starts PROGRAM the way it
// starts an executable placed in its ROM (at ROM offset 0x40000, at most
// 256 KiB): for programs that call kernel services the runner's own stand-in
// lacks (pads, events, files). The BIOS's exit ends the run with its code.
// With --disc the bundled open BIOS boots the disc from the reset vector, as
// the program does: its translated routines, the ROM start-up included. The
// image (--bios, default bios/openbios.bin beside the runner) must be the
// bundled one. A runner of a translated program then takes PROGRAM as the
// executable its routines came from: the routines run where the code the
// BIOS loaded equals it. A program the runner does not hold translated runs
// interpreted.
// --renderer opengl draws on the GPU, in a hidden window on SDL's offscreen
// driver (or the one SDL_VIDEODRIVER names), with the GPU's VRAM the
// authority; the pictures are read back before they are written.
// --wav writes the SPU's output over the run (44,100 Hz 16-bit stereo),
// rendered at each guest frame up to the guest clock. --tty-cycles starts
// each TTY line with the guest clock when it began, in brackets, so lines
// can be set against the sound.
// --translations loads the text translation tables of ROOT/translations in
// language LANG before the guest runs, as the program's start-up does.
// --game-entry gives the game executable's entry address (hexadecimal), as
// game.toml gives it to the program: its first dispatch marks the game as
// started. --overlay-captures turns overlay capture on with FILE as the
// capture file, durable history on, as the overlay set-up does; at the end
// the pending preservation is drained and a capture of all of RAM written,
// as the orderly shutdown does. --overlay-cache starts the overlay loader
// on the cache folder DIR (game id "brantovex-runner") before the guest
// runs, so overlay libraries found there run natively in place of
// interpreted code; the gcc tier's folder is printed first and the native
// and interpreted dispatch counts last, on standard error.
// --lockstep checks the run against the interpreter over every frame: block
// lockstep (the program's routines translated with leader calls) or
// function lockstep (translated calls made from interpreted code). The
// check's JSON goes to standard error; the run fails when a divergence was
// latched or nothing was checked.
// --debug-port starts the loopback debug server on 127.0.0.1:N before the
// guest runs; after the last frame the runner keeps serving requests until a
// client stops the server or 30 seconds pass. The command quit ends the run
// at once with status 0 (the memory card written back), and the last-run
// report psx_last_run_report.json in the working folder names it.
// --game reads a game.toml and hands its [widescreen] tables to the
// widescreen layer as the start-up does; --widescreen then configures the
// layer (aspect NUM:DEN, mode 0 off, 1 squeeze, 2 native wide) as the
// frontend's projection does, and each frame logs whether it was native wide.
// --wide-png writes the picture at the wide aspect: the renderer's
// native-wide surface (both frame buffers) when it drew one, else the
// displayed picture as the game window shows it at that aspect.
// --scale draws at internal scale N (1 to 32 on the GPU, 1 to 4 in software);
// --hires-png writes the displayed picture at that scale; with opengl each
// frame is then presented in the hidden window, as the program shows it.
// The guest's TTY goes to standard output. Exit status 0 when the run
// completed (the program exited with code 0, returned, or ran its frames);
// otherwise non-zero with a one-line reason on standard error.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "reports/crash_handlers.h"
#include "reports/debug_server.h"
#include "reports/neighbour_queries.h"
#include "mods/mod_runtime.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_dispatch.h"
#include "platform/host_time.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/console.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/ps1_exe_parser.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/lockstep.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/pgxp_session.h"
#include "config/game_config.h"
#include "diagnostics/debug_globals.h"
#include "host/frontend/frontend_services.h"
#include "render/widescreen/draw_distance_clamp.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_forwarding.h"
#include "tools/runner/runner.h"

// Present only in runners of translated code built with instruction counting.
extern "C" uint64_t g_psx_translated_instructions __attribute__((weak));

namespace {

// The stack a BIOS loader gives a program whose header names none.
constexpr uint32_t kDefaultStack = 0x801FFFF0u;
// Without --frames a run that never stops is cut off after ten guest minutes.
constexpr uint64_t kFrameCap = 36000;

// From guest frame `frame` on, pad 1 holds `buttons` (1 = pressed).
struct PadStep {
    uint64_t frame;
    uint16_t buttons;
};

struct Options {
    uint64_t frames = 0;
    std::string png, vram_png, bios, disc, program, card, game, wide_png, wav;
    std::string xlate_root, xlate_lang;  // --translations
    std::string overlay_captures;
    std::string overlay_cache;
    uint32_t game_entry = 0;
    int ws_num = 0, ws_den = 0, ws_mode = -1;  // mode -1: no --widescreen
    int scale = 1;
    std::string hires_png;
    bool interp = false;
    bool opengl = false;
    bool tty_cycles = false;
    bool draw_distance_clamp = false;  // switched on as a plugin would
    int debug_port = 0;                // 0: no debug server
    std::string lockstep;              // "block", "func" or empty
    std::vector<PadStep> pad;          // in frame order
    // PROGRAM runs on the bundled BIOS's kernel (--bios without --disc).
    bool on_kernel() const { return disc.empty() && !bios.empty(); }
};

[[noreturn]] void fail(const std::string& reason, int status = 2) {
    std::fflush(stdout);
    std::fprintf(stderr, "brantovex-runner: %s\n", reason.c_str());
    std::exit(status);
}

// What the path resolution knows about an image that did not mount: the
// file a cue sheet points at, an empty file, a cue sheet's own complaint.
std::string why_not_mounted(const std::string& disc) {
    const BrantovexV4::DiscPathResolution r = BrantovexV4::resolve_disc_path(disc);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(r.data_path, ec);
    if (!ec && size == 0) return " (" + r.data_path.string() + " is empty)";
    if (!r.note.empty()) return " (" + r.note + ")";
    if (r.data_path != r.requested_path) return " (its data file " + r.data_path.string() + ")";
    return "";
}

void usage_fail(const std::string& reason) {
    fail(reason +
         " (usage: brantovex-runner [--frames N] [--png FILE] [--vram-png FILE] "
         "[--interp] [--bios FILE] [--disc FILE] [--pad FRAME:BUTTONS]... [--card FILE] "
         "[--debug-port N] [--renderer software|opengl] [--game FILE] "
         "[--widescreen NUM:DEN:MODE] [--wide-png FILE] [--draw-distance-clamp] [--wav FILE] "
         "[--scale N] [--hires-png FILE] "
         "[--tty-cycles] [--translations ROOT:LANG] [--game-entry ADDR] "
         "[--overlay-captures FILE] [--overlay-cache DIR] PROGRAM.exe)");
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--frames") {
            const std::string v = value();
            char* end = nullptr;
            const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n == 0 || n > 100000000ull)
                usage_fail("--frames wants a positive count, not '" + v + "'");
            o.frames = n;
        } else if (a == "--png") {
            o.png = value();
        } else if (a == "--vram-png") {
            o.vram_png = value();
        } else if (a == "--bios") {
            o.bios = value();
        } else if (a == "--disc") {
            o.disc = value();
        } else if (a == "--pad") {
            const std::string v = value();
            char* end = nullptr;
            const unsigned long long frame = std::strtoull(v.c_str(), &end, 10);
            const bool frame_ok = end != v.c_str() && *end == ':' && frame <= 100000000ull;
            const char* mask = frame_ok ? end + 1 : "";
            const unsigned long buttons = std::strtoul(mask, &end, 16);
            if (!frame_ok || *mask == '\0' || *end != '\0' || buttons > 0xFFFFul ||
                (!o.pad.empty() && frame <= o.pad.back().frame))
                usage_fail(
                    "--pad wants FRAME:BUTTONS with rising frames and a 16-bit hex "
                    "mask, not '" +
                    v + "'");
            o.pad.push_back({frame, uint16_t(buttons)});
        } else if (a == "--card") {
            o.card = value();
        } else if (a == "--wav") {
            o.wav = value();
        } else if (a == "--debug-port") {
            const std::string v = value();
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || port < 1 || port > 65535)
                usage_fail("--debug-port wants a port from 1 to 65535, not '" + v + "'");
            o.debug_port = int(port);
        } else if (a == "--renderer") {
            const std::string v = value();
            if (v != "software" && v != "opengl")
                usage_fail("--renderer wants software or opengl, not '" + v + "'");
            o.opengl = v == "opengl";
        } else if (a == "--game") {
            o.game = value();
        } else if (a == "--wide-png") {
            o.wide_png = value();
        } else if (a == "--hires-png") {
            o.hires_png = value();
        } else if (a == "--scale") {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 1 || n > 32)
                usage_fail("--scale wants a scale from 1 to 32, not '" + v + "'");
            o.scale = int(n);
        } else if (a == "--widescreen") {
            const std::string v = value();
            int num = 0, den = 0, mode = 0, used = 0;
            if (std::sscanf(v.c_str(), "%d:%d:%d%n", &num, &den, &mode, &used) != 3 ||
                size_t(used) != v.size() || num <= 0 || den <= 0 || mode < 0 || mode > 2)
                usage_fail(
                    "--widescreen wants NUM:DEN:MODE with a positive aspect and mode 0 to "
                    "2, not '" +
                    v + "'");
            o.ws_num = num;
            o.ws_den = den;
            o.ws_mode = mode;
        } else if (a == "--translations") {
            const std::string v = value();
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0)
                usage_fail("--translations wants ROOT:LANG, not '" + v + "'");
            o.xlate_root = v.substr(0, colon);
            o.xlate_lang = v.substr(colon + 1);
        } else if (a == "--game-entry") {
            const std::string v = value();
            char* end = nullptr;
            const unsigned long entry = std::strtoul(v.c_str(), &end, 16);
            if (v.empty() || *end != '\0' || entry == 0 || entry > 0xFFFFFFFFul)
                usage_fail("--game-entry wants a hexadecimal address, not '" + v + "'");
            o.game_entry = uint32_t(entry);
        } else if (a == "--overlay-captures") {
            o.overlay_captures = value();
        } else if (a == "--lockstep") {
            o.lockstep = value();
            if (o.lockstep != "block" && o.lockstep != "func")
                usage_fail("--lockstep wants block or func, not '" + o.lockstep + "'");
        } else if (a == "--overlay-cache") {
            o.overlay_cache = value();
        } else if (a == "--interp") {
            o.interp = true;
        } else if (a == "--tty-cycles") {
            o.tty_cycles = true;
        } else if (a == "--draw-distance-clamp") {
            o.draw_distance_clamp = true;
        } else if (a.size() > 1 && a[0] == '-') {
            usage_fail("unknown option " + a);
        } else if (o.program.empty()) {
            o.program = a;
        } else {
            usage_fail("more than one program given");
        }
    }
    if (o.program.empty() && o.disc.empty()) usage_fail("no program given");
    if (!o.program.empty() && !o.disc.empty() && !runner::backend_has_translated_program())
        usage_fail("--disc boots the disc's own program; give no PROGRAM");
    return o;
}

// The open BIOS image built beside the runner: <dir of argv[0]>/bios/openbios.bin.
std::string default_bios(const char* argv0) {
    std::string dir = argv0;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/bios/openbios.bin";
}

// The loaded text stays alive: it is the image the code-write guard compares with.
Brantovex::PS1Executable s_exe;

void load_exe(const std::string& path, CPUState& cpu) {
    std::string error;
    auto exe = Brantovex::PS1ExeParser::parse_file(path, error);
    if (!exe) fail("cannot load " + path + ": " + error);
    s_exe = std::move(*exe);
    const Brantovex::PS1ExeHeader& h = s_exe.header;
    const uint32_t ram = memory_get_ram_bytes();
    const uint32_t base = h.text_addr & 0x1FFFFFFFu;
    const uint64_t size = s_exe.text.size();
    if (base >= ram || size > ram - base) fail(path + ": the text does not fit in guest RAM");
    std::memcpy(memory_get_ram_ptr() + base, s_exe.text.data(), size);
    // The loader clears the BSS the header names, within RAM only.
    const uint32_t bss = h.bss_addr & 0x1FFFFFFFu;
    if (h.bss_size != 0) {
        if (bss >= ram || h.bss_size > ram - bss)
            fail(path + ": the BSS does not fit in guest RAM");
        std::memset(memory_get_ram_ptr() + bss, 0, h.bss_size);
    }
    dirty_ram_register_text_image(base, s_exe.text.data(), uint32_t(size));
    cpu.pc = h.initial_pc;
    cpu.gpr[28] = h.initial_gp;
    const uint32_t sp = h.stack_addr != 0 ? h.stack_addr + h.stack_size : kDefaultStack;
    cpu.gpr[29] = sp;
    cpu.gpr[30] = sp;
}

// Booting a disc: the executable the translated routines came from is the
// reference the code-write guard compares the loaded code with.
void register_translated_text(const std::string& path) {
    std::string error;
    auto exe = Brantovex::PS1ExeParser::parse_file(path, error);
    if (!exe) fail("cannot load " + path + ": " + error);
    s_exe = std::move(*exe);
    const uint32_t base = s_exe.header.text_addr & 0x1FFFFFFFu;
    const uint64_t size = s_exe.text.size();
    if (base >= memory_get_ram_bytes() || size > memory_get_ram_bytes() - base)
        fail(path + ": the text does not fit in guest RAM");
    dirty_ram_register_text_image(base, s_exe.text.data(), uint32_t(size));
}

// Where the open BIOS's boot looks for an executable in its ROM, and the
// room there (the rest of the 512 KiB image).
constexpr uint32_t kRomExeOffset = 0x40000u;
constexpr uint32_t kRomExeRoom = 0x80000u - kRomExeOffset;

// Running on the kernel: the program goes where the BIOS's boot finds an
// executable in its ROM, so the BIOS loads and starts it itself.
void place_exe_in_rom(const std::string& path) {
    std::string error;
    if (!Brantovex::PS1ExeParser::parse_file(path, error))
        fail("cannot load " + path + ": " + error);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail("cannot open " + path);
    std::vector<unsigned char> bytes(kRomExeRoom + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n > kRomExeRoom)
        fail(path + " is larger than the " + std::to_string(kRomExeRoom / 1024) +
             " KiB the BIOS boots from its ROM");
    std::memcpy(memory_get_bios_ptr() + kRomExeOffset, bytes.data(), n);
}

CPUState s_cpu;

std::vector<PadStep> s_pad;
size_t s_pad_next = 0;
bool s_wav = false;

// Applies the pad steps due by guest frame `frame`; the lines are active low.
void apply_pad_steps(uint64_t frame) {
    while (s_pad_next < s_pad.size() && s_pad[s_pad_next].frame <= frame)
        sio_set_pad_state(~s_pad[s_pad_next++].buttons & 0xFFFF);
}

bool s_log_native_wide = false;
bool s_present_frames = false;

// Each frame's 15-bit picture through the presenter, as the frontend shows
// it: the high-resolution window keeps the shown columns at the internal
// scale from there on.
void present_frame() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.depth24 || info.display_disabled || info.width == 0 || info.height == 0) return;
    gl_renderer_present_vram(int(info.display_x), int(info.display_y), int(info.width),
                             int(info.height), 0, 1);
}

void on_vblank() {
    runner::RunState& st = runner::state();
    if (s_present_frames) present_frame();
    if (s_log_native_wide)
        std::fprintf(stderr, "brantovex-runner: frame %llu ws_native_wide_active %d\n",
                     static_cast<unsigned long long>(st.frames), ws_native_wide_active());
    st.frames++;
    s_frame_count++;  // the frontend's frame clock, which the widescreen layer reads
    memcard_frame_tick();
    apply_pad_steps(st.frames);
    if (s_wav) runner::wav_catch_up(psx_get_cycle_count());
    if (st.exit_pending) runner::end_run(runner::Stop::Exited);
    if (st.frame_limit != 0 && st.frames >= st.frame_limit) runner::end_run(runner::Stop::Frames);
}

// A hidden window with an OpenGL context at the scale asked, the GPU drawing
// in it.
// The renderer's log lines are kept off standard output, the guest's TTY.
void start_opengl(int scale) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (sdlc_init_video() != 0) fail(std::string("--renderer opengl: no video: ") + sdlc_error());
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = sdlc_create_window("brantovex-runner", 64, 64,
                                            int(SDLC_WINDOW_OPENGL) | SDLC_WINDOW_HIDDEN);
    if (!window) fail(std::string("--renderer opengl: no window: ") + sdlc_error());
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
    glb_set_scale(scale);
    const int ok = gl_renderer_init_context(window);
    if (ok) gr_set_backend(1);
    std::fflush(stdout);
    if (saved >= 0 && null >= 0) dup2(saved, STDOUT_FILENO);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
    if (!ok) fail("--renderer opengl: no OpenGL context");
}

void configure_widescreen(const Options& o) {
    uint32_t anchor = 0;
    int hud_sprt = 0;
    if (!o.game.empty()) {
        BrantovexV4::GameConfig config;
        try {
            config = BrantovexV4::load_game_config(o.game);
        } catch (const std::exception& e) {
            fail("--game " + o.game + ": " + e.what());
        }
        ws_forward_game_config(config);
        gl_renderer_set_wide_fast(config.widescreen_nw_full_mirror ? 0 : 1);
        psx_mod_set_draw_distance_clamp(o.draw_distance_clamp ? 1 : 0);
        anchor = config.widescreen_sprite_anchor_addr;
        hud_sprt = config.widescreen_hud_sprt_squash ? 1 : 0;
    }
    if (o.ws_mode >= 0) {
        gpu_ws_configure(o.ws_num, o.ws_den, anchor, hud_sprt, o.ws_mode);
        s_log_native_wide = true;
    }
}

// The picture of the frame shown last at the wide aspect, as the game
// window presents it: the native-wide surface of its frame buffer when the
// renderer drew one; otherwise the 4:3 picture, stretched over the wide
// width when squeezed, between black side columns when shown as native 4:3.
bool write_wide_png(const std::string& path, const Options& o) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    std::vector<uint32_t> argb(size_t(4096) * 2048);
    int w = 0, h = 0;
    if (gr_wide_dump_full(argb.data(), uint32_t(argb.size()), &w, &h, int(info.display_x)) > 0 &&
        w > 0 && h > 0)
        return runner::write_argb_png(path, uint32_t(w), uint32_t(h), argb.data());
    const int64_t W = info.width, H = info.height, num = o.ws_num, den = o.ws_den;
    if (W == 0 || H == 0 || W > 1024 || H > 512) return false;
    // The side columns of a wider aspect, as the widescreen layer widens.
    const int64_t side =
        o.ws_mode > 0 && num * 3 > den * 4 ? ((3 * num - 4 * den) * W + 4 * den) / (8 * den) : 0;
    const int64_t out_w = W + 2 * side;
    const bool stretch = o.ws_mode == 1 && !gpu_ws_present_native_43();
    std::vector<uint8_t> rgb(size_t(out_w * H * 3), 0);
    if (!info.display_disabled)
        for (int64_t y = 0; y < H; y++)
            for (int64_t x = 0; x < out_w; x++) {
                const int64_t sx = stretch ? (2 * x + 1) * W / (2 * out_w) : x - side;
                if (sx < 0 || sx >= W) continue;
                uint8_t* p = &rgb[size_t((y * out_w + x) * 3)];
                gpu_display_pixel_rgb(&info, uint32_t(sx), uint32_t(y), &p[0], &p[1], &p[2]);
            }
    return runner::write_png(path, uint32_t(out_w), uint32_t(H), rgb.data());
}

void boot(const Options& o) {
    // A program this runner does not hold translated runs interpreted, as
    // does everything with --interp.
    const bool translated = !o.program.empty() && runner::backend_translates(o.program);
    if (!translated && runner::backend_has_translated_program() && !o.program.empty())
        std::fprintf(stderr,
                     "brantovex-runner: %s is not the program this runner holds "
                     "translated; it runs interpreted\n",
                     o.program.c_str());
    if (o.interp || !translated) setenv("PSX_FORCE_INTERP", "1", 1);
    if (!o.disc.empty() || o.on_kernel()) {
        const std::string why = runner::backend_activate_bundled(o.bios);
        if (!why.empty()) fail((o.on_kernel() ? "--bios: " : "--disc: ") + why);
    }
    // No BIOS image given: an all-zero ROM; the runner serves the BIOS calls.
    memory_init(o.bios.empty() ? "/dev/zero" : o.bios.c_str());
    psx_cycles_reset_for_boot();
    frontend_attach_services();
    if (o.opengl) {
        start_opengl(o.scale);
        s_present_frames = !o.hires_png.empty();
    } else {
        gr_set_backend(0);
        gr_set_scale(o.scale);
    }
    const MachineSetup setup = {o.disc.empty() ? nullptr : o.disc.c_str(), nullptr};
    console_power_on(&setup);
    gpu_set_vblank_callback(on_vblank);
    if (!o.card.empty()) {
        const MemcardSlotConfig slots[2] = {{o.card.c_str(), 1}, {nullptr, 0}};
        memcard_init_slots(nullptr, slots);
        if (!memcard_is_present(0)) fail("--card: cannot use " + o.card);
    }
    if (!o.pad.empty()) {
        sio_connect_pad(0);
        s_pad = o.pad;
        apply_pad_steps(0);
    }
    s_wav = !o.wav.empty();
    if (!o.disc.empty() && !cdrom_has_disc())
        fail("--disc: cannot mount " + o.disc + why_not_mounted(o.disc));
    configure_widescreen(o);
    // Precision geometry as a start-up with the default configuration arms
    // it: off unless the environment switches turn it on.
    const PgxpSessionConfig pgxp = {0, 0, 0, 0.5f, 1, 0, 0};
    psx_pgxp_session_arm(nullptr, &pgxp, nullptr);
    if (!o.xlate_root.empty()) text_xlate_init(o.xlate_root.c_str(), o.xlate_lang.c_str());

    s_cpu = CPUState{};
    psx_cpu_attach_bus(&s_cpu);
    s_cpu.pending_load_reg = PSX_NO_REG;
    s_cpu.last_load_slot = PSX_NO_REG;
    memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&s_cpu.cop0[PSX_COP0_CAUSE]);
    debug_cpu_ptr = &s_cpu;
    if (o.disc.empty() && !o.on_kernel()) {
        runner::backend_activate();
    } else {
        s_cpu.pc = PSX_RESET_PC;
        s_cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV;
    }
}

bool s_tty_cycles = false;
bool s_tty_line_start = true;
// On the kernel: the TTY line being written, to see the BIOS's exit.
bool s_watch_exit = false;
std::string s_tty_line;

void tty_out(char c) {
    if (s_tty_cycles && s_tty_line_start)
        std::printf("[%llu] ", static_cast<unsigned long long>(psx_get_cycle_count()));
    s_tty_line_start = c == '\n';
    std::fputc(c, stdout);
    if (c == '\n') std::fflush(stdout);
    if (!s_watch_exit) return;
    if (c != '\n') {
        if (s_tty_line.size() < 64) s_tty_line += c;
        return;
    }
    // The kernel's exit prints this line and then waits for ever: the run
    // ends at the next frame with the program's code.
    int code = 0, used = 0;
    if (std::sscanf(s_tty_line.c_str(), "openbios: exit(%d)%n", &code, &used) == 1 &&
        size_t(used) == s_tty_line.size()) {
        runner::RunState& st = runner::state();
        st.exit_code = code;
        st.exit_pending = true;
    }
    s_tty_line.clear();
}

// The lockstep check's verdict: its JSON on standard error, and a failure
// when it latched a divergence or checked nothing.
void report_lockstep(bool per_function) {
    static char json[16384];
    if (per_function)
        ls_get_func_json(json, sizeof json);
    else
        ls_get_diverge_json(json, sizeof json);
    std::fprintf(stderr, "brantovex-runner: lockstep %s\n", json);
    const char* checked =
        std::strstr(json, per_function ? "\"segments_checked\":" : "\"blocks_checked\":");
    const unsigned long long n =
        checked ? std::strtoull(std::strchr(checked, ':') + 1, nullptr, 10) : 0;
    if (std::strncmp(json, "{\"found\":0,", 11) != 0) fail("lockstep latched a divergence", 1);
    if (n == 0) fail("lockstep checked nothing", 1);
}

}  // namespace

// The runner's part of the teardown when a debug client ends the run.
static std::string s_card_path;
static int runner_quit_teardown() {
    if (!s_card_path.empty() && memcard_flush(0) != 0) {
        std::fprintf(stderr, "brantovex-runner: cannot write %s\n", s_card_path.c_str());
        return 1;
    }
    return 0;
}

// Serves debug requests after the run until a client stops the server or
// the linger ends, so a tool can read the final state.
static void linger_for_debug_clients() {
    constexpr uint64_t kLingerMs = 30000;
    const uint64_t start = psx_host_mono_ms();
    int listening = 1;
    while (psx_host_mono_ms() - start < kLingerMs) {
        debug_server_get_status(&listening, nullptr, nullptr);
        if (!listening) break;
        debug_server_poll();
        psx_host_sleep_ms(1);
    }
    debug_server_shutdown();
}

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    psx_guest_tty_set_sink(tty_out);
    s_tty_cycles = o.tty_cycles;
    if (!o.disc.empty() && o.bios.empty()) o.bios = default_bios(argv[0]);
    boot(o);
    if (o.on_kernel()) {
        place_exe_in_rom(o.program);
        s_watch_exit = true;
        if (runner::backend_translates(o.program)) register_translated_text(o.program);
    } else if (o.disc.empty()) {
        load_exe(o.program, s_cpu);
    } else if (!o.program.empty()) {
        register_translated_text(o.program);
    }

    runner::RunState& st = runner::state();
    st.interp = o.interp;
    st.frame_limit = o.frames != 0 ? o.frames : kFrameCap;
    if (o.game_entry != 0) fntrace_set_game_range(o.game_entry);
    if (!o.overlay_captures.empty()) {
        if (!overlay_capture_set_path(o.overlay_captures.c_str()))
            fail("--overlay-captures: the path is too long");
        overlay_capture_set_enabled(1);
        overlay_capture_configure_history(1, nullptr, "brantovex-runner");
    }
    if (!o.overlay_cache.empty()) {
        overlay_loader_init(o.overlay_cache.c_str(), "brantovex-runner", 0);
        std::fprintf(stderr, "brantovex-runner: overlay libraries in %s\n",
                     overlay_cache_tier_dir(OVERLAY_TIER_GCC));
    }
    if (o.debug_port != 0) {
        // The end a client asks for leaves the last-run report, as the program's does.
        psx_crash_trace_install_handlers();
        s_card_path = o.card;
        const DebugServerNeighbours neighbours = {runner_quit_teardown, nullptr};
        debug_server_set_neighbours(&neighbours);
        debug_server_set_cpu(&s_cpu);
        debug_server_init(o.debug_port);
    }
    if (o.lockstep == "block") ls_set_window(0, INT_MAX);
    if (o.lockstep == "func") ls_func_set_window(0, INT_MAX);
    psx_scheduler_run(&s_cpu);
    if (o.debug_port != 0) linger_for_debug_clients();
    if (st.stop == runner::Stop::None) {
        st.stop = runner::Stop::Returned;
        st.end_cycles = psx_get_cycle_count();
    }
    if (!o.overlay_captures.empty()) {
        overlay_capture_wait_pending();
        overlay_capture_write_json();
    }
    std::fflush(stdout);
    // Translated and interpreted runs of one program must agree on these.
    std::fprintf(stderr, "brantovex-runner: %llu guest cycles\n",
                 static_cast<unsigned long long>(st.end_cycles));
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    std::fprintf(stderr, "brantovex-runner: %llu gp0 draw packets\n",
                 static_cast<unsigned long long>(draw));
    if (!o.overlay_cache.empty())
        std::fprintf(stderr, "brantovex-runner: overlay dispatch %llu native, %llu interpreted\n",
                     static_cast<unsigned long long>(overlay_dispatch_counters().s_disp_native),
                     static_cast<unsigned long long>(overlay_dispatch_counters().s_disp_interp));
    if (&g_psx_translated_instructions != nullptr)
        std::fprintf(stderr, "brantovex-runner: %llu guest instructions translated\n",
                     static_cast<unsigned long long>(g_psx_translated_instructions));

    if (!o.lockstep.empty()) report_lockstep(o.lockstep == "func");

    if (!o.card.empty() && memcard_flush(0) != 0) fail("cannot write " + o.card);
    // The GPU's words come home before the pictures are written.
    if (o.opengl) gl_renderer_sync_cpu();
    if (!o.png.empty() && !runner::write_display_png(o.png)) fail("cannot write " + o.png);
    if (!o.vram_png.empty() && !runner::write_vram_png(o.vram_png))
        fail("cannot write " + o.vram_png);
    if (!o.wide_png.empty() && !write_wide_png(o.wide_png, o)) fail("cannot write " + o.wide_png);
    if (!o.hires_png.empty() && !runner::write_hires_png(o.hires_png, o.opengl))
        fail("cannot write " + o.hires_png);
    if (s_wav && !runner::write_wav(o.wav)) fail("cannot write " + o.wav);

    switch (st.stop) {
        case runner::Stop::Exited:
            if (st.exit_code != 0)
                fail("the program exited with code " + std::to_string(st.exit_code), 1);
            return 0;
        case runner::Stop::Frames:
            if (o.frames == 0)
                fail("the program did not stop within " + std::to_string(kFrameCap) + " frames", 1);
            return 0;
        default:
            return 0;
    }
}
