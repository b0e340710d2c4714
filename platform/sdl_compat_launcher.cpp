// SDL3 calls of the launcher window done with SDL2.
#include <cstring>
#include <initializer_list>

#include "platform/sdl_compat.h"

extern "C" {

// Carries out the launcher's window calls with SDL2 and turns clicks, keys and text given as
// arguments into events on SDL's queue. sdlc_init_launcher comes first, as the window calls need
// the video subsystem it starts. Pushed events reach the program through the same queue as real
// input, but SDL's own keyboard and mouse state does not change with them.
int sdlc_init_launcher(void) {
    SDL_SetMainReady();
    const Uint32 want = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;
    if (SDL_Init(want) != 0) return -1;
    if (sdlc_check_display() == 0) return 0;
    // SDL_Init has succeeded by here, so its subsystems are given back before the failure is
    // returned; otherwise they would stay up after a -1.
    SDL_QuitSubSystem(want);
    return -1;
}

void sdlc_runtime_version(int* major, int* minor, int* micro, const char** revision) {
    SDL_version v;
    SDL_GetVersion(&v);
    *major = v.major;
    *minor = v.minor;
    *micro = v.patch;
    *revision = SDL_GetRevision();
}

int sdlc_window_usable_bounds(SDL_Window* window, int rect[4]) {
    const int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    SDL_Rect r;
    // A null window has become display -1 and fails here; rect is written only on success.
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &r) != 0) return -1;
    rect[0] = r.x;
    rect[1] = r.y;
    rect[2] = r.w;
    rect[3] = r.h;
    return 0;
}

void sdlc_window_borders(SDL_Window* window, int* top, int* left, int* bottom, int* right) {
    *top = *left = *bottom = *right = 0;
    if (window && SDL_GetWindowBordersSize(window, top, left, bottom, right) != 0)
        *top = *left = *bottom = *right = 0;
}

float sdlc_window_display_scale(SDL_Window*) { return 0.0f; }

void sdlc_center_window(SDL_Window* window) {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void sdlc_set_window_minimum_size(SDL_Window* window, int w, int h) {
    if (window) SDL_SetWindowMinimumSize(window, w, h);
}

void sdlc_warp_mouse(SDL_Window* window, float x, float y) {
    SDL_WarpMouseInWindow(window, int(x), int(y));
}

int sdlc_push_left_click(SDL_Window* window, float x, float y) {
    const Uint32 id = SDL_GetWindowID(window);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    // The motion goes first so that a handler tracking the pointer has it at the target before the
    // press arrives.
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = int(x);
    e.motion.y = int(y);
    int ok = SDL_PushEvent(&e) > 0;
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        std::memset(&e, 0, sizeof e);
        e.button.type = type;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = int(x);
        e.button.y = int(y);
        // SDL_PushEvent returns 0 for an event a filter dropped, so only a positive result counts.
        // A failure does not hold back the events that follow.
        ok &= SDL_PushEvent(&e) > 0;
    }
    return ok ? 0 : -1;
}

uint32_t sdlc_scancode_from_key(uint32_t key) {
    return uint32_t(SDL_GetScancodeFromKey(SDL_Keycode(key)));
}

int sdlc_push_window_key(SDL_Window* window, uint32_t key, uint32_t scancode, int down) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window ? SDL_GetWindowID(window) : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDL_Keycode(key);
    e.key.keysym.scancode = SDL_Scancode(scancode);
    return SDL_PushEvent(&e) > 0 ? 0 : -1;
}

int sdlc_push_text(SDL_Window* window, const char* text) {
    const Uint32 id = window ? SDL_GetWindowID(window) : 0;
    const size_t cap = sizeof(SDL_TextInputEvent::text) - 1;
    size_t len = std::strlen(text);
    int ok = 1;
    while (len > 0) {
        // SDL2's text field holds 32 bytes, so at most 31 go into one event and the cleared last
        // byte ends the string. With 40 bytes and a three-byte character at offsets 30 to 32, n
        // backs up from 31 to 30, and the events carry 30 and 10 bytes.
        size_t n = len < cap ? len : cap;
        // Never split a UTF-8 sequence: back up over continuation bytes.
        if (n < len)
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        // A run of continuation bytes alone backs n up to 0; taking the full piece instead keeps
        // the loop moving.
        if (n == 0) n = len < cap ? len : cap;
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.text.type = SDL_TEXTINPUT;
        e.text.windowID = id;
        std::memcpy(e.text.text, text, n);
        ok &= SDL_PushEvent(&e) > 0;
        text += n;
        len -= n;
    }
    return ok ? 0 : -1;
}

}  // extern "C"
