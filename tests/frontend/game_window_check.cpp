// Under a virtual X server: the program itself plays the sample game in its
// window. Waits until the game's TTY reports played frames, takes a
// screenshot and checks the window shows the game (sky above, ground below,
// crates between, HUD text in the top corners) and carries the program's
// icon, then closes the program as a user does and checks it ends with exit
// code 0 and prints nothing alarming.
// Usage: game_window_check <program> <work dir> close|sigint|wide [stdout text]
//   close   the close button: WM_DELETE_WINDOW, as a window manager sends it
//   sigint  Ctrl+C in the terminal that started the program
//   wide    the close button, with the widescreen mod chosen (21:9): the
//           mods/state.toml of the program's folder (below) selects the mod;
//           the window must be 21:9 and the picture must fill it
// Every mode runs the program from a copy of its folder in the work directory.
// Arguments after the mode, up to "--", are passed on to the program.
//   stdout text  a line the program must print (a setting it was run with)
// Exit codes: 0 pass, 77 skipped, others fail.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_folder.h"
#include "x_windows.h"
#include "xwd_shot.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTitle = "brantovex game window check";
// Generous for a loaded two-core machine: the BIOS boot, the splash and 60
// played frames take about 4 s on an idle one.
constexpr double kFrameTimeout = 120.0;
constexpr double kExitTimeout = 30.0;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

pid_t start_program(const char* program, const std::string& dir,
                    const std::vector<std::string>& extra) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (dir + "/stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (dir + "/stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A program started from a terminal has the default Ctrl+C handling,
    // whatever the test runner above us ignores.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t set;
    sigemptyset(&set);
    posix_spawnattr_setsigmask(&attr, &set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &set);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::string cards = dir + "/cards";
    std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>("--memcard-dir"),
                               const_cast<char*>(cards.c_str()),
                               const_cast<char*>("--window-title"), const_cast<char*>(kTitle)};
    for (const std::string& a : extra) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program, &files, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        std::fprintf(stderr, "game_window_check: cannot start %s: %s\n", program,
                     std::strerror(rc));
        return -1;
    }
    return pid;
}

// Waits up to `timeout` seconds for the program to end; true with its wait
// status when it did.
bool wait_exit(pid_t pid, double timeout, int* status) {
    const auto t0 = Clock::now();
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 || seconds_since(t0) > timeout) return false;
        sleep_ms(50);
    }
}

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

// The share of pixels in the part of the window between the fractions
// [x0, x1) and [y0, y1) of its size that `pred` accepts.
template <typename Pred>
double share(const XwdShot& s, const Area& a, double x0, double x1, double y0, double y1,
             Pred pred) {
    long n = 0, hit = 0;
    for (int y = int(y0 * a.h); y < int(y1 * a.h); y++)
        for (int x = int(x0 * a.w); x < int(x1 * a.w); x++) {
            const uint32_t c = s.at(a.x + x, a.y + y);
            const int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            n++;
            hit += pred(r, g, b) ? 1 : 0;
        }
    return n ? double(hit) / double(n) : 0.0;
}

// The game's picture, judged by colour shares so that the frame counter and
// the exact frame caught do not matter: sky blue fills the band below the
// HUD, the green checkered ground the band above the bottom HUD, red brick
// crates stand on the horizon and white HUD text sits on both top corners.
// Any bar, offset or black area across the window breaks the first two.
// In a wide window the picture must reach both side edges, where a 4:3
// picture would leave black columns.
int check_game_picture(const XwdShot& s, const Area& a, bool report, bool wide) {
    const auto sky = [](int r, int g, int b) { return b >= 0x40 && b > r + 0x30 && b > g + 0x20; };
    const auto ground = [](int r, int g, int b) { return g > r + 0x18 && g > b + 0x18; };
    const auto brick = [](int r, int g, int b) { return r > g + 0x30 && r > b + 0x30; };
    const auto text = [](int r, int g, int b) { return std::min({r, g, b}) >= 0xC0; };
    // The HUD keeps its place in the 4:3 middle of a 21:9 picture.
    const double hud[2] = {wide ? 0.23 : 0.02, wide ? 0.45 : 0.36};
    struct Check {
        const char* what;
        double got, least;
    } checks[] = {
        {"sky in the band below the HUD", share(s, a, 0, 1, 0.12, 0.25, sky), 0.9},
        {"ground in the lower band", share(s, a, 0, 1, 0.60, 0.82, ground), 0.9},
        {"crates about the horizon", share(s, a, 0, 1, 0.25, 0.60, brick), 0.02},
        {"HUD text top left", share(s, a, hud[0], hud[1], 0.03, 0.09, text), 0.02},
        {"HUD text top right", share(s, a, 1 - hud[1], 1 - hud[0], 0.03, 0.09, text), 0.02},
        {"sky at the left edge", wide ? share(s, a, 0, 0.03, 0.12, 0.25, sky) : 1.0, 0.9},
        {"sky at the right edge", wide ? share(s, a, 0.97, 1, 0.12, 0.25, sky) : 1.0, 0.9},
        {"ground at the left edge", wide ? share(s, a, 0, 0.03, 0.60, 0.82, ground) : 1.0, 0.9},
        {"ground at the right edge", wide ? share(s, a, 0.97, 1, 0.60, 0.82, ground) : 1.0, 0.9},
    };
    int failures = 0;
    for (const Check& c : checks) {
        const bool ok = c.got >= c.least;
        failures += ok ? 0 : 1;
        if (report || !ok)
            std::fprintf(stderr, "game_window_check: %-32s %5.1f%% (at least %.0f%%)%s\n", c.what,
                         100 * c.got, 100 * c.least, ok ? "" : "  FAIL");
    }
    return failures;
}

void save_ppm(const XwdShot& s, const Area& a, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", a.w, a.h);
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++) {
            const uint32_t c = s.at(a.x + x, a.y + y);
            const unsigned char px[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            std::fwrite(px, 1, 3, f);
        }
    std::fclose(f);
}

// The icon the window carries (_NET_WM_ICON: width, height, then ARGB
// pixels): the program's 64 x 64 disc on a rounded square, so the corner is
// clear and the disc opaque and light.
bool window_has_program_icon(Display* dpy, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(dpy, "_NET_WM_ICON", False);
    if (XGetWindowProperty(dpy, w, icon, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return false;
    const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
    bool ok = format == 32 && count == 2 + 64 * 64 && v[0] == 64 && v[1] == 64;
    if (ok) {
        // Xlib hands 32-bit items over as longs.
        const unsigned long corner = v[2] & 0xFFFFFFFFu, disc = v[2 + 10 * 64 + 32] & 0xFFFFFFFFu;
        std::fprintf(stderr, "game_window_check: icon %lux%lu corner %08lx disc %08lx\n", v[0],
                     v[1], corner, disc);
        ok = (corner >> 24) == 0 && (disc >> 24) == 0xFF && (disc & 0xFF) > 0x80;
    }
    XFree(data);
    return ok;
}

// Lines that no clean run prints.
int alarming_lines(const std::string& text) {
    static const char* const words[] = {"error",     "fail",          "fatal",        "abort",
                                        "assert",    "panic",         "crash",        "exception",
                                        "unhandled", "unimplemented", "segmentation", "sanitizer",
                                        "leak",      "warning",       "invalid"};
    int n = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string low = line;
        for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const char* w : words)
            if (low.find(w) != std::string::npos) {
                std::fprintf(stderr, "game_window_check: alarming output: %s\n", line.c_str());
                n++;
                break;
            }
    }
    return n;
}

// The program's folder again under dir/bin, so that the files the program
// keeps beside itself (input.ini, the mods' state.toml) land there and not
// beside the build's own program: the program itself (a hard link, so that
// it finds this folder as its own), the files of its folder it reads
// (link_program_files), and for the widescreen run a state.toml that turns
// the widescreen mod on. The game.toml above the work directory is found as
// from the program's own folder.
std::string program_folder(const char* program, const std::string& dir, bool wide) {
    namespace fs = std::filesystem;
    const fs::path from = fs::path(program).parent_path(), bin = fs::path(dir) / "bin";
    std::error_code ec;
    // The game plays only with a BIOS: without one the check would watch a
    // window that never boots.
    if (!fs::exists(from / "bios")) {
        std::fprintf(stderr, "game_window_check: no bios folder beside %s\n", program);
        return {};
    }
    fs::create_directories(bin, ec);
    fs::create_hard_link(program, bin / "brantovex", ec);
    if (ec) fs::copy_file(program, bin / "brantovex", ec);
    if (!ec && !link_program_files(from, bin)) ec = std::make_error_code(std::errc::io_error);
    bool written = true;
    if (wide) {
        std::ofstream state(bin / "mods" / "state.toml");
        state << "format_version = 2\n\n[[package]]\nid = \"rivetto.enhancement.widescreen\"\n"
                 "enabled = true\n\n[[feature]]\npackage_id = "
                 "\"rivetto.enhancement.widescreen\"\nid = \"widescreen\"\nenabled = true\n";
        written = bool(state);
    }
    if (ec || !written) {
        std::fprintf(stderr, "game_window_check: cannot copy the program's folder: %s\n",
                     ec.message().c_str());
        return {};
    }
    return (bin / "brantovex").string();
}

struct Run {
    pid_t pid = -1;
    Display* dpy = nullptr;
    ~Run() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (dpy) XCloseDisplay(dpy);
    }
};

int fail_with_output(const std::string& dir, const char* why) {
    std::fprintf(stderr, "game_window_check: %s; the program's standard error:\n%s\n", why,
                 read_file(dir + "/stderr.txt").c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool mode_ok =
        argc >= 4 && (std::strcmp(argv[3], "close") == 0 || std::strcmp(argv[3], "sigint") == 0 ||
                      std::strcmp(argv[3], "wide") == 0);
    if (!mode_ok) {
        std::fprintf(stderr,
                     "usage: game_window_check <program> <work dir> close|sigint|wide "
                     "[stdout text] [-- program arguments]\n");
        return 2;
    }
    if (!std::getenv("DISPLAY")) return 77;
    std::string program = argv[1];
    const std::string dir = argv[2];
    const bool wide = std::strcmp(argv[3], "wide") == 0;
    const bool by_close = std::strcmp(argv[3], "sigint") != 0;
    const char* expected = argc >= 5 && std::strcmp(argv[4], "--") != 0 ? argv[4] : nullptr;
    std::vector<std::string> extra;
    for (int i = 4; i < argc; i++)
        if (std::strcmp(argv[i], "--") == 0)
            for (int k = i + 1; k < argc; k++) extra.push_back(argv[k]);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir + "/cards", ec);
    if (ec || chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "game_window_check: cannot prepare %s\n", dir.c_str());
        return 2;
    }
    if ((program = program_folder(program.c_str(), dir, wide)).empty()) return 2;
    // The card files stay in the work directory; no launcher, no test stop.
    setenv("PSX_NO_LAUNCHER", "", 1);
    unsetenv("BRANTOVEX_TEST_STOP_FRAMES");
    unsetenv("PSX_FPS_TELEMETRY");

    Run run;
    run.dpy = XOpenDisplay(nullptr);
    if (!run.dpy) {
        std::fprintf(stderr, "game_window_check: no X display\n");
        return 77;
    }
    const auto t0 = Clock::now();
    run.pid = start_program(program.c_str(), dir, extra);
    if (run.pid < 0) return 1;

    // Played frames: the game's TTY reports every 60th.
    for (;;) {
        if (read_file(dir + "/stderr.txt").find("tty: sample: frame ") != std::string::npos) break;
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            run.pid = -1;
            return fail_with_output(dir, "the program ended before the game played");
        }
        if (seconds_since(t0) > kFrameTimeout)
            return fail_with_output(dir, "no played frame reported in time");
        sleep_ms(100);
    }
    const double to_frames = seconds_since(t0);
    std::fprintf(stderr, "game_window_check: the game plays after %.1f s\n", to_frames);

    Window win = 0;
    for (int i = 0; i < 100 && !win; i++) {
        win = x_find_window(run.dpy, DefaultRootWindow(run.dpy), kTitle);
        if (!win) sleep_ms(100);
    }
    if (!win) return fail_with_output(dir, "no window titled as asked");
    XWindowAttributes wa;
    Window child;
    Area area;
    if (!XGetWindowAttributes(run.dpy, win, &wa) ||
        !XTranslateCoordinates(run.dpy, win, DefaultRootWindow(run.dpy), 0, 0, &area.x, &area.y,
                               &child))
        return fail_with_output(dir, "the window's geometry is unknown");
    area.w = wa.width;
    area.h = wa.height;
    std::fprintf(stderr, "game_window_check: window %dx%d at (%d,%d)%s\n", area.w, area.h, area.x,
                 area.y, wa.map_state == IsViewable ? "" : " not viewable");
    if (wa.map_state != IsViewable || area.w < 320 || area.h < 240) return 3;
    if (!window_has_program_icon(run.dpy, win))
        return fail_with_output(dir, "the window does not carry the program's icon");
    if (wide && std::abs(area.w * 9 - area.h * 21) > 21) {
        std::fprintf(stderr, "game_window_check: a %dx%d window is not 21:9\n", area.w, area.h);
        return 3;
    }

    // A few tries, in case a shot catches the window before its first
    // presents reach the screen.
    XwdShot shot;
    int failures = 1;
    for (int attempt = 0; attempt < 5 && failures; attempt++) {
        if (attempt) sleep_ms(500);
        if (const int rc = xwd_screenshot(&shot)) return rc;
        if (area.x < 0 || area.y < 0 || uint32_t(area.x + area.w) > shot.w ||
            uint32_t(area.y + area.h) > shot.h)
            return fail_with_output(dir, "the window is not wholly on the screen");
        failures = check_game_picture(shot, area, false, wide);
    }
    if (failures) {
        save_ppm(shot, area, dir + "/window.ppm");
        std::fprintf(stderr, "game_window_check: the window's picture is in %s/window.ppm\n",
                     dir.c_str());
        return 4;
    }
    check_game_picture(shot, area, true, wide);

    const auto t_close = Clock::now();
    if (by_close) {
        std::fprintf(stderr, "game_window_check: closing the window\n");
        x_send_close(run.dpy, win);
    } else {
        std::fprintf(stderr, "game_window_check: Ctrl+C\n");
        kill(run.pid, SIGINT);
    }
    int status = 0;
    if (!wait_exit(run.pid, kExitTimeout, &status))
        return fail_with_output(dir, "the program is still running after the close");
    run.pid = -1;
    std::fprintf(stderr, "game_window_check: ended %.2f s after the close; %.1f s in all\n",
                 seconds_since(t_close), seconds_since(t0));
    const std::string err = read_file(dir + "/stderr.txt");
    const std::string out = read_file(dir + "/stdout.txt");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFSIGNALED(status))
            std::fprintf(stderr, "game_window_check: ended by signal %d\n", WTERMSIG(status));
        else
            std::fprintf(stderr, "game_window_check: exit code %d\n", WEXITSTATUS(status));
        return fail_with_output(dir, "the close did not end the program cleanly");
    }
    if (alarming_lines(err) + alarming_lines(out) > 0)
        return fail_with_output(dir, "the program printed alarming lines");
    // The run report names how the run ended: through the tick's quit for
    // the close button, through the program's own handler for Ctrl+C.
    const std::string origin =
        std::string("\"exit_origin\": \"") + (by_close ? "sdl_window_close" : "signal_sigint");
    const std::string report = read_file(dir + "/psx_last_run_report.json");
    if (report.find(origin) == std::string::npos) {
        std::fprintf(stderr, "game_window_check: no %s\" in the run report:\n%.200s\n",
                     origin.c_str(), report.c_str());
        return 5;
    }
    if (expected && out.find(expected) == std::string::npos)
        return fail_with_output(dir, "the expected line is missing from standard output");
    std::fprintf(stderr, "game_window_check: pass\n");
    return 0;
}
