// Under a virtual X server: the program plays the sample game in its window
// with a gamepad. An SDL virtual game controller lives in the program's own
// process, so this check is the program itself: a child process attaches the
// controller, presses Start to leave the splash, holds Up to walk through
// crate 4 and Right to turn, as the scripted pad run of the sample disc does,
// and runs the program's entry with player 1 on a gamepad. The parent checks
// the game's TTY for the collected crate and where the walk ended.
// Usage: gamepad_window_check <work dir> <game.toml with p1_device = "gamepad">
// Exit codes: 0 pass, 77 skipped, others fail.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "diagnostics/debug_globals.h"
#include "fakes/virtual_gamepad.h"
#include "window_child.h"

namespace {

constexpr const char* kTitle = "brantovex gamepad window check";
constexpr int kStopFrame = 720;
constexpr int kTimeoutSeconds = 200;

SDL_Joystick* s_joystick;
int s_held = -1;

// Buttons held by guest frame, as the scripted run's --pad steps give them.
// SDL asks the virtual controller for its state whenever the frontend
// updates the gamepads, on the main thread inside the frame's tick, so the
// presses land on the same frames every run.
void drive_pad(void*) {
    if (!s_joystick) return;
    const uint64_t frame = s_frame_count;
    int want = -1;
    // Start skips the movie, Start again the title, then Up walks through
    // level 1's crates and level 2 (its code loaded from the disc) to its gate.
    if ((frame >= 60 && frame < 70) || (frame >= 100 && frame < 110))
        want = SDL_CONTROLLER_BUTTON_START;
    else if (frame >= 110)
        want = SDL_CONTROLLER_BUTTON_DPAD_UP;
    if (want == s_held) return;
    if (s_held >= 0) SDL_JoystickSetVirtualButton(s_joystick, s_held, 0);
    if (want >= 0) SDL_JoystickSetVirtualButton(s_joystick, want, 1);
    s_held = want;
}

[[noreturn]] void run_program(const std::string& dir, const char* toml) {
    if (!window_child_redirect(dir)) _exit(3);
    setenv("BRANTOVEX_TEST_STOP_FRAMES", std::to_string(kStopFrame).c_str(), 1);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) _exit(4);
    SDL_VirtualJoystickDesc desc = virtual_gamepad_desc(0x1234, 0x5678);
    desc.Update = drive_pad;
    s_joystick = virtual_gamepad_attach(desc);
    if (!s_joystick) _exit(5);

    window_child_run_entry(dir, toml, kTitle);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gamepad_window_check <work dir> <game.toml>\n");
        return 2;
    }
    if (!std::getenv("DISPLAY")) return 77;
    const std::string dir = argv[1];
    const int status = window_child_play(dir, argv[2], run_program, kTimeoutSeconds);
    if (status < 0) {
        std::fprintf(stderr, "gamepad_window_check: the program did not end\n");
        return 1;
    }
    const std::string out = window_child_read(dir + "/stdout.txt");
    const std::string err = window_child_read(dir + "/stderr.txt");
    bool ok = true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "gamepad_window_check: exit status %d\n", status);
        ok = false;
    }
    // The game's TTY goes to standard error. The walk ends where the
    // scripted run's does.
    const struct {
        const std::string* stream;
        const char* text;
    } wants[] = {
        {&out, "brantovex runtime: opened controller for slot: Virtual pad"},
        {&err, "tty: sample: crate 4 collected score 50"},
        {&err, "tty: sample: overlay LEVEL2 loaded at 80100000"},
        {&err, "tty: sample: level 2 cleared score 50"},
    };
    for (const auto& w : wants) {
        if (w.stream->find(w.text) == std::string::npos) {
            std::fprintf(stderr, "gamepad_window_check: missing \"%s\"\n", w.text);
            ok = false;
        }
    }
    if (!ok) std::fprintf(stderr, "--- stdout\n%s--- stderr\n%s", out.c_str(), err.c_str());
    return ok ? 0 : 1;
}
