// The launcher's automation script, one command a frame.
#include "launcher/platform/launcher_debug_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/platform/launcher_capture.h"
#include "platform/sdl_compat.h"

namespace {

// State of the one script. launcher_debug_init splits text in place, so commands points into it
// and text must stay unchanged while the script is active. launcher_debug_step then takes one
// command a call through next, while wait_frames and key_up carry over what an earlier command
// began.
struct DebugScript {
    char text[2048];
    const char* commands[LAUNCHER_DEBUG_MAX_COMMANDS];
    int count;
    int next;
    int wait_frames;
    int active;
    // Outlives run(), so the string given to sdlc_push_text stays in place until the next text:
    // command overwrites it.
    char pending_text[256];
    // ImGui 1.86 loses a key pressed and released in one frame: the release
    // goes out with the next step.
    uint32_t key_up, key_up_scancode;
} g_script;

// Sets *rest just past the prefix on a match and leaves it alone otherwise: "wait:30" tested for
// "wait:" gives "30".
bool starts(const char* s, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

// Text that starts with no number gives 0.
int number(const char* s) { return int(std::strtol(s, nullptr, 10)); }

void set_view(const LauncherDebugModel* m, const char* name) {
    static const struct {
        const char* name;
        int view;
    } views[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"assist_tools", 5},
                 {"credits", 6},   {"netplay_mode", 8}, {"netplay", 3},    {"lobby", 7}};
    for (const auto& v : views) {
        if (std::strcmp(name, v.name) != 0) continue;
        // The lobby hook runs before the switch to view 3, so set_view happens with that call
        // already done.
        if (v.view == 3 && m->clear_lobby_connected) m->clear_lobby_connected(m->model);
        if (m->set_view) m->set_view(m->model, v.view);
        return;
    }
}

void run(LauncherPlatform* p, const LauncherDebugModel* m, const char* cmd) {
    const char* arg = nullptr;
    if (starts(cmd, "view:", &arg)) {
        set_view(m, arg);
    } else if (starts(cmd, "player:", &arg)) {
        int n = number(arg);
        // Clamped to the range config_player takes: "player:9" gives 7.
        n = n < 0 ? 0 : n > 7 ? 7 : n;
        if (m->config_player) *m->config_player = n;
    } else if (starts(cmd, "capbtn:", &arg)) {
        if (m->begin_capture) m->begin_capture(m->model, number(arg));
    } else if (starts(cmd, "caphk:", &arg)) {
        if (m->begin_hk_capture) m->begin_hk_capture(m->model, number(arg));
    } else if (starts(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
            int x, y, ow, oh;
            // Read for the position alone: the resize below keeps x and y.
            sdlc_window_geometry(p->window, &x, &y, &ow, &oh);
            sdlc_set_window_geometry(p->window, x, y, w, h);
            // A later shot: takes its size from these metrics, so they must follow the resize.
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(cmd, "click:", &arg)) {
        float x = 0, y = 0;
        if (std::sscanf(arg, "%f,%f", &x, &y) == 2 && p && p->window) {
            // ImGui 1.86 reads SDL's global pointer, so the pointer moves too.
            sdlc_warp_mouse(p->window, x, y);
            sdlc_push_left_click(p->window, x, y);
        }
    } else if (starts(cmd, "key:", &arg)) {
        const uint32_t key = std::strcmp(arg, "escape") == 0 ? uint32_t(SDLK_ESCAPE)
                                                             : uint32_t(sdlc_key_from_name(arg));
        if (key == 0) {
            std::fprintf(stderr, "[dbg] unknown key: %s\n", arg);
        } else {
            const uint32_t scancode = sdlc_scancode_from_key(key);
            sdlc_push_window_key(p ? p->window : nullptr, key, scancode, 1);
            // Remembered for launcher_debug_step, which sends the release ahead of a wait or
            // another command.
            g_script.key_up = key;
            g_script.key_up_scancode = scancode;
        }
    } else if (starts(cmd, "text:", &arg)) {
        std::snprintf(g_script.pending_text, sizeof g_script.pending_text, "%s", arg);
        sdlc_push_text(p ? p->window : nullptr, g_script.pending_text);
    } else if (starts(cmd, "wait:", &arg)) {
        // "wait:3" makes the next three steps only count down; the fourth runs the following
        // command.
        g_script.wait_frames = number(arg);
    } else if (starts(cmd, "shot:", &arg)) {
        if (p && p->pixel_width > 0 && p->pixel_height > 0)
            launcher_capture_png(arg, p->pixel_width, p->pixel_height);
    } else if (std::strcmp(cmd, "quit") == 0) {
        if (m->action) *m->action = 2;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

}  // namespace

extern "C" {

void launcher_debug_init(void) {
    std::memset(&g_script, 0, sizeof g_script);
    const char* env = std::getenv("ZIR_SCRIPT");
    if (!env || !*env) return;
    // strtok_r writes terminators into its input, so it gets this copy and not the environment's
    // own string. Text past 2047 bytes is cut.
    std::snprintf(g_script.text, sizeof g_script.text, "%s", env);
    char* save = nullptr;
    for (char* piece = strtok_r(g_script.text, ";", &save);
         piece && g_script.count < LAUNCHER_DEBUG_MAX_COMMANDS;
         piece = strtok_r(nullptr, ";", &save)) {
        while (*piece == ' ' || *piece == '\t') ++piece;
        // Pieces of blanks alone take no slot. Blanks before a ';' stay part of the argument.
        if (*piece) g_script.commands[g_script.count++] = piece;
    }
    g_script.active = g_script.count > 0;
    if (g_script.active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
}

int launcher_debug_active(void) { return g_script.active; }

// Call it after rendering and before the swap, since a shot: command reads the frame buffer.
void launcher_debug_step(LauncherPlatform* p, const LauncherDebugModel* model) {
    // A nonzero action means the run is already ending, so no further command may start.
    if (!g_script.active || !model || (model->action && *model->action != 0)) return;
    if (g_script.key_up) {
        sdlc_push_window_key(p ? p->window : nullptr, g_script.key_up, g_script.key_up_scancode, 0);
        g_script.key_up = 0;
    }
    if (g_script.wait_frames > 0) {
        --g_script.wait_frames;
        return;
    }
    // The run ends one step after the last command, or later if that command was a wait.
    if (g_script.next >= g_script.count) {
        if (model->action) *model->action = 2;
        return;
    }
    run(p, model, g_script.commands[g_script.next++]);
}

}  // extern "C"
