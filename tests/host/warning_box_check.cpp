// Under a virtual X server: the program's start-up warnings about a disc
// image that does not open and a missing bundled BIOS. Where a window can be
// shown, each warning is a box titled as its line on standard error, with
// the text in its paragraphs, and the start-up waits until the player
// closes it; a run that shows no window (headless, hidden, no display, a
// driver that shows nothing) writes the lines and goes on at once.
// Usage: warning_box_check <program>
// Exit codes: 0 pass, others fail.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x_windows.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kTimeout = 60.0;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Bands of rows that hold light pixels (the box draws light text and the
// button's frame on a dark ground): one per line of text, one for the button.
int light_bands(Display* dpy, Window w) {
    XWindowAttributes at;
    if (!XGetWindowAttributes(dpy, w, &at)) return -1;
    XImage* img =
        XGetImage(dpy, w, 0, 0, unsigned(at.width), unsigned(at.height), AllPlanes, ZPixmap);
    if (!img) return -1;
    int bands = 0;
    bool in_band = false;
    for (int y = 0; y < at.height; y++) {
        bool light = false;
        for (int x = 0; x < at.width && !light; x++) {
            const unsigned long c = XGetPixel(img, x, y);
            light = ((c >> 16) & 0xFF) > 0xA0 && ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) > 0xA0;
        }
        if (light && !in_band) bands++;
        in_band = light;
    }
    XDestroyImage(img);
    return bands;
}

// A box the start-up shows here: its title and the lines of its text.
struct Box {
    const char* title;
    int lines;
};
// The copy of the program has neither the disc nor its bundled BIOS: two
// warnings, each with its paragraphs.
const Box kBoxes[] = {{"Disc Image Not Found", 3}, {"Bundled BIOS Missing", 4}};

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;  // "NAME=value", or "NAME" to remove it
    bool boxes;                    // both boxes shown, else none
};

pid_t spawn(const fs::path& program, const fs::path& cwd, const Case& c) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        const std::string kv = *e;
        bool replaced = false;
        for (const std::string& o : c.env) {
            const std::string key = o.substr(0, o.find('='));
            replaced = replaced || kv.rfind(key + "=", 0) == 0;
        }
        if (!replaced) env.push_back(kv);
    }
    for (const std::string& o : c.env)
        if (o.find('=') != std::string::npos) env.push_back(o);
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (cwd / "out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (cwd / "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    // A group of its own: SDL shows its box from a child process, which a
    // stuck run's kill must reach too.
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&at, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, &at, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&at);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs one case; the failures it found, each on standard error.
int run_case(Display* dpy, const fs::path& program, const fs::path& cwd, const Case& c) {
    int fails = 0;
    const auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "FAIL [%s]: %s\n", c.name, what.c_str());
        fails++;
    };
    const pid_t pid = spawn(program, cwd, c);
    if (pid < 0) {
        fail("the program could not be started");
        return fails;
    }
    const auto t0 = Clock::now();
    int status = 0;
    bool ended = false;
    std::string seen;  // the titles of the boxes shown, in order
    bool handled[std::size(kBoxes)] = {};
    while (!ended && seconds_since(t0) < kTimeout) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        for (size_t i = 0; i < std::size(kBoxes); i++) {
            const Box& b = kBoxes[i];
            const Window box =
                ended || handled[i] ? 0 : x_find_window(dpy, DefaultRootWindow(dpy), b.title);
            if (!box) continue;
            handled[i] = true;
            seen += std::string(seen.empty() ? "" : ", ") + b.title;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // drawn by now
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                fail("the program ended while its box was open");
                break;
            }
            // The text keeps its paragraphs: its lines and the button.
            const int bands = light_bands(dpy, box);
            if (bands != b.lines + 1)
                fail(std::string(b.title) + ": the box shows " + std::to_string(bands) +
                     " bands of text and button, not " + std::to_string(b.lines) +
                     " lines and the button");
            x_send_close(dpy, box);
            // Gone before the next box: X may hand the next one the same id.
            while (x_find_window(dpy, DefaultRootWindow(dpy), b.title) &&
                   seconds_since(t0) < kTimeout)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        fail("the program still waited after " + std::to_string(int(kTimeout)) +
             " s; boxes shown: " + (seen.empty() ? "none" : seen));
    }
    const std::string want = c.boxes ? "Disc Image Not Found, Bundled BIOS Missing" : "";
    if (seen != want) fail("boxes shown: \"" + seen + "\", expected \"" + want + "\"");
    if (ended && (!WIFEXITED(status) || WEXITSTATUS(status) != 1))
        fail("the program did not end with exit code 1");
    const std::string err = read_file(cwd / "err.txt");
    for (const char* line : {"Disc Image Not Found: Could not open the disc image",
                             "Bundled BIOS Missing: This build ships its own BIOS"})
        if (err.find(line) == std::string::npos)
            fail(std::string("standard error lacks \"") + line + "\":\n" + err);
    return fails;
}

// Boxes close while the window tree is walked: a window gone is no error.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program>\n", argv[0]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    // A copy of the program in a folder of its own, outside the build tree:
    // the start-up looks for game.toml in every folder above the program.
    const fs::path work =
        fs::temp_directory_path() / ("bx_warning_box_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "app/bin");
    fs::create_directories(work / "run");
    const fs::path program = work / "app/bin/brantovex";
    fs::copy_file(argv[1], program);

    const std::vector<std::string> disc{"--no-launcher", "--disc", "nope.bin"};
    const auto with = [&](std::initializer_list<const char*> extra) {
        std::vector<std::string> a = disc;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const Case cases[] = {
        {"a window can be shown", disc, {}, true},
        {"--headless", with({"--headless"}), {}, false},
        {"--hidden-window", with({"--hidden-window"}), {}, false},
        {"PSX_HEADLESS", disc, {"PSX_HEADLESS=1"}, false},
        {"no display", disc, {"DISPLAY", "WAYLAND_DISPLAY"}, false},
        {"a video driver that shows nothing", disc, {"SDL_VIDEODRIVER=dummy"}, false},
    };
    int fails = 0;
    for (const Case& c : cases) fails += run_case(dpy, program, work / "run", c);
    XCloseDisplay(dpy);
    fs::remove_all(work);
    if (fails == 0) std::printf("warning box check: PASS\n");
    return fails == 0 ? 0 : 1;
}
