// Under a virtual X server: the save-state menu in the game window, driven
// by an SDL virtual game controller in the program's own process. The pad
// opens the menu with its binding (BACK + right shoulder), saves slot 1
// with the west button, walks on, opens the menu again and loads slot 1
// with the south button. A frame capture after the save shows the "Saved
// slot 1" message; after the load the game's TTY repeats the report it
// gave right after the save (the game goes on from the saved moment), and
// the post-load probe prints its armed line and its last line.
// With "rewind" the rewind browser does the same: opened with its binding
// (BACK + right-stick click), stepped back with the d-pad held and a
// snapshot loaded with the south button.
// Usage: savestate_window_check <work dir> <game.toml with p1_device = "gamepad"> [rewind]
// Exit codes: 0 pass, 77 skipped, others fail.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <stb/stb_image.h>

#include "diagnostics/debug_globals.h"
#include "fakes/virtual_gamepad.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/present_shot.h"
#include "window_child.h"

namespace {

constexpr const char* kTitle = "brantovex save-state window check";
constexpr int kStopFrame = 900;
constexpr int kTimeoutSeconds = 220;
constexpr uint64_t kSaveMenuFrame = 240, kShotFrame = 270, kLoadMenuFrame = 520;

SDL_Joystick* s_joystick;
std::string s_dir;
uint64_t s_menu_frame;
int s_menu_polls;
bool s_shot_requested;
bool s_rewind;

void set(int button, bool down) { SDL_JoystickSetVirtualButton(s_joystick, button, down ? 1 : 0); }

// Start skips the intro movie, Start again leaves the title, then Up walks
// level 1 (twice, so that the load undoes the second walk).
void set_walk(uint64_t frame) {
    set(SDL_CONTROLLER_BUTTON_START,
        (frame >= 100 && frame < 110) || (frame >= 160 && frame < 170));
    set(SDL_CONTROLLER_BUTTON_DPAD_UP,
        (frame >= 170 && frame < 200) || (frame >= 380 && frame < 420));
}

// SDL asks the virtual controller for its state on the main thread: in the
// tick (frames advance) and in the menu's loop (the frame stands still, so
// the menu's steps count polls).
void drive_pad(void*) {
    const uint64_t frame = s_frame_count;
    set_walk(frame);
    const bool menu_frame = frame == kSaveMenuFrame || frame == kLoadMenuFrame;
    if (!menu_frame) {
        set(SDL_CONTROLLER_BUTTON_BACK, false);
        set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
        set(SDL_CONTROLLER_BUTTON_X, false);
        set(SDL_CONTROLLER_BUTTON_A, false);
        set(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
        set(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
        if (s_rewind && frame == kLoadMenuFrame + 5) {
            std::ofstream f(s_dir + "/osd_after_rewind.txt");
            if (f.tellp() == 0) f << host_osd_message(nullptr);
        }
    } else {
        if (s_menu_frame != frame) {
            s_menu_frame = frame;
            s_menu_polls = 0;
        }
        const int n = s_menu_polls++;
        const bool binding = n < 30;
        set(SDL_CONTROLLER_BUTTON_BACK, binding);
        if (s_rewind) {
            // One rewind browser, stepped back 12 snapshots (180 frames, to
            // before the second walk) with 12 short taps: a tap steps once,
            // a held direction would step on the browser's own clock.
            if (frame != kLoadMenuFrame) return;
            set(SDL_CONTROLLER_BUTTON_RIGHTSTICK, binding);
            set(SDL_CONTROLLER_BUTTON_DPAD_LEFT, n >= 40 && n < 160 && (n - 40) % 10 < 2);
            set(SDL_CONTROLLER_BUTTON_A, n >= 180);
            return;
        }
        set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, binding);
        const int submit =
            frame == kSaveMenuFrame ? SDL_CONTROLLER_BUTTON_X : SDL_CONTROLLER_BUTTON_A;
        set(submit, n >= 60);
    }
    if (frame == kShotFrame && !s_shot_requested && !s_rewind) {
        s_shot_requested = true;
        std::ofstream(s_dir + "/osd_at_shot.txt") << host_osd_message(nullptr);
        present_shot_request((s_dir + "/saved.png").c_str());
    }
}

[[noreturn]] void run_program(const std::string& dir, const char* toml) {
    if (!window_child_redirect(dir)) _exit(3);
    s_dir = dir;
    setenv("BRANTOVEX_TEST_STOP_FRAMES", std::to_string(kStopFrame).c_str(), 1);
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    if (s_rewind) setenv("PSX_REWIND", "1", 1);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) _exit(4);
    SDL_VirtualJoystickDesc desc = virtual_gamepad_desc(0x1234, 0x5678);
    desc.Update = drive_pad;
    s_joystick = virtual_gamepad_attach(desc);
    if (!s_joystick) _exit(5);

    window_child_run_entry(dir, toml, kTitle);
}

// The message box sits at the overlay margin: its background colour there,
// and some bright glyph pixels inside it.
bool message_in_shot(const std::string& path) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!px) return false;
    int k = 1, m = 16;
    host_osd_scale(h, &k, &m);
    const auto at = [&](int x, int y) {
        const unsigned char* p = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    const bool background = at(m, m) == 0x202020;
    int bright = 0;
    for (int y = m; y < m + 24 * k && y < h; y++)
        for (int x = m; x < m + 12 * 16 * k && x < w; x++)
            if ((at(x, y) & 0xFF) > 0xC0) bright++;
    stbi_image_free(px);
    return background && bright > 50;
}

// Each TTY report of the game, by its frame number: the texts seen.
std::multimap<std::string, std::string> reports(const std::string& err) {
    std::multimap<std::string, std::string> out;
    std::istringstream lines(err);
    std::string line;
    const std::string tag = "tty: sample: frame ";
    while (std::getline(lines, line)) {
        const size_t at = line.find(tag);
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + tag.size());
        out.emplace(rest.substr(0, rest.find(' ')), rest);
    }
    return out;
}

// The fields of each post-load probe line, by blank: "name=value" tokens,
// those inside a group such as "vb(r=1 d=1 a=1)" named "vb.r" and so on.
std::map<int, std::map<std::string, std::string>> probe_lines(const std::string& err) {
    std::map<int, std::map<std::string, std::string>> out;
    std::istringstream lines(err);
    std::string line;
    const std::string tag = "post_load_probe #";
    while (std::getline(lines, line)) {
        const size_t at = line.find(tag);
        if (at == std::string::npos || line.find(": ", at) == std::string::npos) continue;
        const int blank = std::atoi(line.c_str() + at + tag.size());
        std::istringstream words(line.substr(line.find(": ", at) + 2));
        std::string word, group;
        auto& fields = out[blank];
        while (words >> word) {
            const size_t open = word.find('(');
            if (open != std::string::npos) {
                group = word.substr(0, open) + ".";
                word = word.substr(open + 1);
            }
            const bool closes = !word.empty() && word.back() == ')';
            if (closes) word.pop_back();
            const size_t eq = word.find('=');
            if (eq != std::string::npos) fields[group + word.substr(0, eq)] = word.substr(eq + 1);
            if (closes) group.clear();
        }
    }
    return out;
}

unsigned long long number(const std::map<std::string, std::string>& f, const std::string& key) {
    const auto it = f.find(key);
    return it == f.end() ? 0ull : std::strtoull(it->second.c_str(), nullptr, 0);
}

// The machine's own state reaches the probe: one VBLANK raised per blank,
// the devices moved exactly as far as the clock, guest stores, interrupt
// checks, device services, the guest's registers and its thread, and the
// CD-ROM's post-load boost counting down a frame at a time.
std::string probe_fault(const std::map<int, std::map<std::string, std::string>>& lines) {
    if (lines.size() < 32) return "only " + std::to_string(lines.size()) + " probe lines";
    unsigned long long stores = 0, checks = 0, services = 0, moved = 0;
    bool registers = false, thread = false;
    long long last_boost = -1;
    for (const auto& [blank, f] : lines) {
        const std::string at = "probe line #" + std::to_string(blank) + ": ";
        const unsigned long long cyc = number(f, "cyc");
        if (blank >= 2 && cyc != 564480 && cyc != 677376)
            return at + "cyc=" + std::to_string(cyc) + ", not one frame";
        if (number(f, "adv.sum") != cyc)
            return at + "the devices moved " + std::to_string(number(f, "adv.sum")) +
                   " cycles, the clock " + std::to_string(cyc);
        if (blank >= 2 && number(f, "vb.r") != 1) return at + "vb.r is not 1";
        stores += number(f, "stores");
        checks += number(f, "chk.e");
        services += number(f, "adv.svc");
        moved += number(f, "adv.n");
        registers |= number(f, "ra") != 0 && number(f, "sr") != 0;
        thread |= number(f, "tcb") != 0;
        const long long boost = (long long)number(f, "cd.boost");
        if (blank <= 32 && last_boost > 0 && boost != last_boost - 1)
            return at + "boost " + std::to_string(boost) + " after " + std::to_string(last_boost);
        last_boost = boost;
    }
    if (!stores || !checks || !services || !moved)
        return "stores, checks, services or advances read 0";
    if (!registers) return "ra and sr never read";
    if (!thread) return "no guest thread seen";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: savestate_window_check <work dir> <game.toml>\n");
        return 2;
    }
    if (!std::getenv("DISPLAY")) return 77;
    const std::string dir = argv[1];
    s_rewind = argc > 3 && std::string(argv[3]) == "rewind";
    const int status = window_child_play(dir, argv[2], run_program, kTimeoutSeconds);
    if (status < 0) {
        std::fprintf(stderr, "savestate_window_check: the program did not end\n");
        return 1;
    }
    const std::string out = window_child_read(dir + "/stdout.txt");
    const std::string err = window_child_read(dir + "/stderr.txt");
    bool ok = true;
    const auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "savestate_window_check: %s\n", why.c_str());
        ok = false;
    };
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("exit status " + std::to_string(status));
    for (const char* want : {s_rewind ? "brantovex: rewind on" : "savestate: LOADED slot 0",
                             "savestate: post_load_probe armed (300 vblanks; "
                             "PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)",
                             "post_load_probe #300: ", "post_load_probe DONE: n=300 "})
        if ((err + out).find(want) == std::string::npos)
            fail(std::string("missing \"") + want + "\"");
    const std::string probe = probe_fault(probe_lines(err));
    if (!probe.empty()) fail(probe);
    if (s_rewind) {
        const std::string osd = window_child_read(dir + "/osd_after_rewind.txt");
        if (osd != "Rewind loaded") fail("the message after the rewind was \"" + osd + "\"");
    } else {
        const std::string osd = window_child_read(dir + "/osd_at_shot.txt");
        if (osd != "Saved slot 1") fail("the message at the capture was \"" + osd + "\"");
        if (!message_in_shot(dir + "/saved.png")) fail("no message box in saved.png");
    }
    // After the load the game reports a frame it had reported already: time
    // went back. A slot saved before the walk gives the same report again;
    // the rewind lands within the walk, whose steps are then undone.
    bool repeated = false;
    const auto r = reports(err);
    for (auto it = r.begin(); it != r.end(); ++it) {
        const auto range = r.equal_range(it->first);
        if (std::distance(range.first, range.second) >= 2 &&
            (s_rewind || std::next(range.first)->second == range.first->second))
            repeated = true;
    }
    if (!repeated) fail("no game report was repeated after the load");
    if (!ok) std::fprintf(stderr, "--- stdout\n%s--- stderr\n%s", out.c_str(), err.c_str());
    return ok ? 0 : 1;
}
