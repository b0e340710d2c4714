// Under a virtual X server with a small window manager (openbox) started
// inside it: the game window's modes. A maximized window switched to
// borderless desktop, back to windowed, to exclusive fullscreen and back is
// maximized again and keeps its saved windowed size; switching to the mode
// in force returns 0 and touches nothing.
// Exit codes: 0 pass, 77 skipped (no display or no openbox), others fail.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>

#include "host/frontend/frontend_settings.h"
#include "host/frontend/present_shot.h"
#include "host/frontend/psx_window_icon.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_paths.h"

#include "platform/sdl_compat.h"
#include "host/frontend/window_modes.h"

extern char** environ;

namespace {

int g_failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "window_modes_check: %s\n", what);
        g_failures++;
    }
}

// Waits up to three seconds for the window manager's answer.
bool settle(const std::function<bool()>& done) {
    for (int i = 0; i < 60; i++) {
        SDL_PumpEvents();
        if (done()) return true;
        SDL_Delay(50);
    }
    return false;
}

// A running window manager announces itself on the root window.
bool wm_running() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &n, &after, &data) == Success &&
            data) {
            found = n == 1;
            XFree(data);
        }
    }
    XCloseDisplay(d);
    return found;
}

// Whether the window manager maps a window of ours within a second. It
// announces itself before its event loop runs, and a map request that
// reaches it in that gap can be lost; SDL would then wait for the window's
// MapNotify for ever.
bool wm_maps_windows() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, 0, 0);
    XSelectInput(d, probe, StructureNotifyMask);
    XMapWindow(d, probe);
    XFlush(d);
    bool mapped = false;
    XEvent e;
    for (int i = 0; i < 20 && !mapped; i++) {
        while (XCheckTypedWindowEvent(d, probe, MapNotify, &e)) mapped = true;
        if (!mapped) usleep(50000);
    }
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    return mapped;
}

pid_t start_wm() {
    char arg0[] = "openbox", arg1[] = "--sm-disable";
    char* argv[] = {arg0, arg1, nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // An empty signal mask and default actions, so SIGTERM ends it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t set;
    sigemptyset(&set);
    posix_spawnattr_setsigmask(&attr, &set);
    sigaddset(&set, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &set);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "openbox", &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return rc == 0 ? pid : 0;
}

Uint32 flags(SDL_Window* w) { return SDL_GetWindowFlags(w); }

// Number of 32-bit items of the window's _NET_WM_ICON (width, height and
// the pixels), 0 when it has none.
unsigned long icon_size(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    Display* d = info.info.x11.display;
    const Atom net_icon = XInternAtom(d, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, info.info.x11.window, net_icon, 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) != Success)
        return 0;
    if (data) XFree(data);
    return n;
}

void stop_wm(pid_t wm) {
    kill(wm, SIGTERM);
    for (int i = 0; i < 40; i++) {
        if (waitpid(wm, nullptr, WNOHANG) == wm) return;
        usleep(50000);
    }
    kill(wm, SIGKILL);
    waitpid(wm, nullptr, 0);
}

}  // namespace

int main() {
    if (!std::getenv("DISPLAY")) return 77;
    g_settings.window.hidden_window = 0;  // links the frontend's own setting defaults
    const pid_t wm = start_wm();
    if (wm == 0) {
        std::fprintf(stderr, "window_modes_check: openbox not found\n");
        return 77;
    }
    for (int i = 0; i < 100 && !wm_running(); i++) usleep(50000);
    if (!wm_running()) {
        stop_wm(wm);
        return 2;
    }
    bool maps = false;
    for (int i = 0; i < 10 && !maps; i++) maps = wm_maps_windows();
    if (!maps) {
        std::fprintf(stderr, "window_modes_check: the window manager maps no window\n");
        stop_wm(wm);
        return 2;
    }
    if (sdlc_init_video() != 0) {
        stop_wm(wm);
        return 3;
    }
    SDL_Window* window =
        sdlc_create_window("brantovex window modes", 640, 480, SDLC_WINDOW_RESIZABLE);
    if (!window) {
        stop_wm(wm);
        return 4;
    }
    SDL_SetWindowPosition(window, 100, 80);
    settle([&] { return (flags(window) & SDL_WINDOW_SHOWN) != 0; });
    int b[4];
    if (sdlc_display_bounds(sdlc_window_display(window), b) != 0) {
        stop_wm(wm);
        return 5;
    }
    std::fprintf(stderr, "window_modes_check: display %dx%d\n", b[2], b[3]);

    // The display's pixel height, with and without the window.
    expect(psx_sdl_display_pixel_height(window) == unsigned(b[3]), "display pixel height");
    expect(psx_sdl_display_pixel_height(nullptr) == unsigned(b[3]), "primary pixel height");

    // The icon found beside the program reaches the window manager.
    const std::string dir = "/tmp/bx_icon_check_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/assets").c_str(), 0700);
    const std::string icon = dir + "/assets/brantovex.png";
    std::vector<uint8_t> rgb(16 * 16 * 3, 0x80);
    expect(present_shot_write_png(icon.c_str(), rgb.data(), 16, 16) == 1, "icon written");
    runtime_paths_set_module_path_for_test(std::filesystem::path(dir) / "brantovex");
    psx_apply_window_icon(window, nullptr);
    expect(psx_window_icon_path(nullptr) == icon, "icon path");
    expect(settle([&] { return icon_size(window) == 2 + 16 * 16; }), "_NET_WM_ICON of 16 x 16");
    std::remove(icon.c_str());
    rmdir((dir + "/assets").c_str());
    rmdir(dir.c_str());

    psx_window_fullscreen_reset();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    expect(psx_window_fullscreen_set(window, 0) == 0, "the mode in force gives 0");
    expect(s_window_fullscreen.windowed_w == 0, "the mode in force saves nothing");

    SDL_MaximizeWindow(window);
    expect(settle([&] { return (flags(window) & SDL_WINDOW_MAXIMIZED) != 0; }), "maximized");

    // Borderless desktop: no border, the display's bounds.
    expect(psx_window_fullscreen_set(window, 1) == 0, "switch to borderless");
    expect(s_window_fullscreen.mode == 1, "mode 1");
    expect(s_window_fullscreen.maximized, "saved as maximized");
    expect(s_window_fullscreen.windowed_w == 640 && s_window_fullscreen.windowed_h == 480,
           "the restored size is saved");
    expect(settle([&] {
               SDL_GetWindowSize(window, &w, &h);
               return w == b[2] && h == b[3];
           }),
           "borderless covers the display");
    expect((flags(window) & SDL_WINDOW_BORDERLESS) != 0, "no border");
    expect(SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE, "cursor hidden");
    expect(psx_window_fullscreen_set(window, 1) == 0, "borderless again gives 0");

    // Windowed again: maximized again, with its border.
    expect(psx_window_fullscreen_set(window, 0) == 0, "back to windowed");
    expect(settle([&] { return (flags(window) & SDL_WINDOW_MAXIMIZED) != 0; }),
           "maximized again after borderless");
    expect((flags(window) & SDL_WINDOW_BORDERLESS) == 0, "border back");
    expect((flags(window) & SDL_WINDOW_RESIZABLE) != 0, "resizable back");
    expect(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE, "cursor shown");

    // Exclusive fullscreen at the desktop's mode, and back.
    expect(psx_window_fullscreen_set(window, 2) == 0, "switch to exclusive");
    expect(settle([&] { return (flags(window) & SDL_WINDOW_FULLSCREEN) != 0; }), "fullscreen flag");
    expect(s_window_fullscreen.mode == 2, "mode 2");
    expect(psx_window_fullscreen_set(window, 2) == 0, "exclusive again gives 0");
    expect(psx_window_fullscreen_set(window, 0) == 0, "back to windowed from exclusive");
    expect(settle([&] {
               const Uint32 f = flags(window);
               return (f & SDL_WINDOW_MAXIMIZED) != 0 && (f & SDL_WINDOW_FULLSCREEN) == 0;
           }),
           "maximized again after exclusive");

    // Restored: the saved windowed size.
    SDL_RestoreWindow(window);
    expect(settle([&] {
               SDL_GetWindowSize(window, &w, &h);
               return w == 640 && h == 480;
           }),
           "restored to the saved size");
    SDL_GetWindowPosition(window, &x, &y);
    std::fprintf(stderr, "window_modes_check: restored %dx%d at (%d,%d)\n", w, h, x, y);
    expect(x == s_window_fullscreen.windowed_x && y == s_window_fullscreen.windowed_y,
           "restored at the saved position");
    expect(psx_window_fullscreen_set(window, 3) == -1, "mode 3 refused");

    sdlc_destroy_window(window);
    sdlc_quit();
    stop_wm(wm);
    return g_failures ? 6 : 0;
}
