// SDL3 calls of the frontend done with SDL2. Where SDL2 lacks what SDL3
// offers, the closest sound thing is done and said so beside it.
#include <cstdlib>
#include <cstring>

#include "platform/sdl_compat.h"

extern "C" {

namespace {

// Our own reason for a failed video init, which SDL's error does not hold.
const char* s_video_refusal = nullptr;

}  // namespace

// Returns 0 when the video driver can show a window or was asked for, and -1 after noting the
// reason for sdlc_error. It needs SDL video running; with no current driver it accepts.
int sdlc_check_display(void) {
    // Without a display SDL falls back to its offscreen driver: a window
    // there is never seen, and a run waiting on it waits for ever.
    s_video_refusal = nullptr;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return 0;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return 0;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // SDL_VIDEODRIVER may be a list, so a substring is enough: "x11,offscreen" permits offscreen.
    if (asked != nullptr && std::strstr(asked, driver) != nullptr) return 0;
    s_video_refusal =
        "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
        "--headless runs without a window";
    return -1;
}

int sdlc_init_video(void) {
    const Uint32 want = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    // Both bits must be set; video without controllers still goes through the init.
    if ((SDL_WasInit(want) & want) == want) return 0;
    s_video_refusal = nullptr;
    if (SDL_InitSubSystem(want) != 0) return -1;
    // SDL picks its driver during init, so the check can only come afterwards.
    if (sdlc_check_display() == 0) return 0;
    // Undoes the init, while s_video_refusal stays set for sdlc_error to report.
    SDL_QuitSubSystem(want);
    return -1;
}

void sdlc_quit(void) { SDL_Quit(); }

int sdlc_display_present(void) {
    // A variable that is set but empty counts as not set.
    const auto named = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && v[0] != 0;
    };
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return 0;
    // SDL2 shows its boxes on X11 or Wayland whatever driver SDL itself runs
    // on, so a run told to show nothing must not ask for one.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && (std::strstr(asked, "dummy") || std::strstr(asked, "offscreen")))
        return 0;
    return 1;
}

// Kinds other than SDLC_BOX_INFORMATION show as warnings. Null texts become empty, and the box has
// no parent window.
int sdlc_show_message_box(int kind, const char* title, const char* text) {
    const Uint32 flags =
        kind == SDLC_BOX_INFORMATION ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
    return SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr) == 0 ? 0
                                                                                               : -1;
}

// The refusal hides SDL's own error until the next sdlc_check_display, or an sdlc_init_video that
// has work to do, clears it.
const char* sdlc_error(void) { return s_video_refusal ? s_video_refusal : SDL_GetError(); }

uint64_t sdlc_ticks(void) { return SDL_GetTicks64(); }

// At normal priority an environment variable of the same name wins over the hint; with override
// the hint wins.
void sdlc_set_hint(const char* name, const char* value, int override_priority) {
    if (override_priority)
        SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE);
    else
        SDL_SetHint(name, value);
}

// Translates the flags one by one; bits other than these four are dropped.
SDL_Window* sdlc_create_window(const char* title, int w, int h, int flags) {
    Uint32 f = 0;
    if (flags & SDLC_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
    if (flags & SDLC_WINDOW_HIDDEN) f |= SDL_WINDOW_HIDDEN;
    if (flags & SDLC_WINDOW_OPENGL) f |= SDL_WINDOW_OPENGL;
    // SDL2 has no pixel-density flag; asking for a high-DPI drawable is the
    // nearest request and is a no-op where the platform has no scaling.
    if (flags & SDLC_WINDOW_HIGH_DENSITY) f |= SDL_WINDOW_ALLOW_HIGHDPI;
    return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, f);
}

void sdlc_destroy_window(SDL_Window* window) {
    if (window) SDL_DestroyWindow(window);
}

// Reads the first display, less areas such as task bars. On 0 the outputs are left untouched.
int sdlc_primary_usable_bounds(int* w, int* h) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w < 1 || r.h < 1) return 0;
    *w = r.w;
    *h = r.h;
    return 1;
}

int sdlc_window_display(SDL_Window* window) {
    // SDL2 numbers displays from 0 and answers -1 when it cannot tell; the
    // frontend keeps SDL3's convention of 0 for "unknown", so shift by one.
    if (!window) return 0;
    const int index = SDL_GetWindowDisplayIndex(window);
    return index < 0 ? 0 : index + 1;
}

double sdlc_display_refresh_hz(int display) {
    SDL_DisplayMode mode;
    // Reverses the shift made by sdlc_window_display: 2 becomes index 1, and the unknown 0 falls
    // back to the first display.
    const int index = display > 0 ? display - 1 : 0;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0.0;
    // SDL2 reports whole hertz: a 59.94 Hz panel reads as 59 or 60. Both
    // lie within the 2 % the cadence allows, so the vsync rule still holds;
    // the pacer then runs at the rounded panel period.
    return mode.refresh_rate > 0 ? double(mode.refresh_rate) : 0.0;
}

void sdlc_set_window_title(SDL_Window* window, const char* title) {
    if (window) SDL_SetWindowTitle(window, title);
}

const char* sdlc_window_title(SDL_Window* window) {
    return window ? SDL_GetWindowTitle(window) : "";
}

// A retry drops the program's choice of render driver, so that SDL can pick another. Vsync is not
// requested here but through sdlc_set_render_vsync.
SDL_Renderer* sdlc_create_renderer(SDL_Window* window, int retry) {
    if (retry) SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    return SDL_CreateRenderer(window, -1, 0);
}

void sdlc_destroy_renderer(SDL_Renderer* renderer) {
    if (renderer) SDL_DestroyRenderer(renderer);
}

int sdlc_set_render_vsync(SDL_Renderer* renderer, int on) {
    return renderer ? SDL_RenderSetVSync(renderer, on ? 1 : 0) : -1;
}

// Afterwards drawing coordinates are in units of w by h, and SDL scales them to the output.
int sdlc_set_logical_letterbox(SDL_Renderer* renderer, int w, int h) {
    // SDL2's logical size letterboxes (or pillarboxes) by default; integer
    // scaling stays off, as in SDL3's letterbox mode.
    SDL_RenderSetIntegerScale(renderer, SDL_FALSE);
    return SDL_RenderSetLogicalSize(renderer, w, h);
}

SDL_Texture* sdlc_create_streaming_texture(SDL_Renderer* renderer, int w, int h) {
    // This format packs a pixel into one 32-bit value with alpha on top, which fits the uint32_t
    // pointer given by sdlc_lock_texture.
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

void sdlc_destroy_texture(SDL_Texture* texture) {
    if (texture) SDL_DestroyTexture(texture);
}

int sdlc_set_texture_nearest(SDL_Texture* texture, int nearest) {
    return SDL_SetTextureScaleMode(texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// The locked memory is for writing only and need not hold the old picture, so fill all of it. Step
// rows by pitch_bytes, which may exceed w * 4, and unlock before drawing. *pixels is set only on
// success.
int sdlc_lock_texture(SDL_Texture* texture, int w, int h, uint32_t** pixels, int* pitch_bytes) {
    SDL_Rect r{0, 0, w, h};
    void* p = nullptr;
    if (SDL_LockTexture(texture, &r, &p, pitch_bytes) != 0) return -1;
    *pixels = static_cast<uint32_t*>(p);
    return 0;
}

void sdlc_unlock_texture(SDL_Texture* texture) { SDL_UnlockTexture(texture); }

void sdlc_clear_black(SDL_Renderer* renderer) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // The clear ignores the viewport, so letterbox bars turn black too. The draw colour stays
    // black afterwards.
    SDL_RenderClear(renderer);
}

int sdlc_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const float src[4],
                        const float dst[4]) {
    // SDL2 takes the source as whole pixels; the frontend's sources always are.
    const SDL_Rect s{int(src[0]), int(src[1]), int(src[2]), int(src[3])};
    const SDL_FRect d{dst[0], dst[1], dst[2], dst[3]};
    return SDL_RenderCopyF(renderer, texture, &s, &d);
}

// The back buffer's content is undefined after this, so the next frame must be drawn in full.
void sdlc_present(SDL_Renderer* renderer) { SDL_RenderPresent(renderer); }

// Takes one event off the queue and returns its kind, which is also stored in ev. With a null ev
// the event is still consumed.
int sdlc_poll_event(SdlcEvent* ev) {
    SdlcEvent local;
    SdlcEvent& out = ev ? *ev : local;
    out = SdlcEvent{};
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return out.kind = SDLC_EVENT_NONE;
    // Events without a case stay OTHER, so a loop that runs until NONE does not stop at them.
    out.kind = SDLC_EVENT_OTHER;
    switch (e.type) {
        case SDL_QUIT:
            out.kind = SDLC_EVENT_QUIT;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    // SDL also posts SDL_QUIT when the last window closes, so one click can report
                    // quit twice.
                    out.kind = SDLC_EVENT_QUIT;
                    break;
                case SDL_WINDOWEVENT_MOVED:
                // SIZE_CHANGED also covers sizes set by the program, which SDL_WINDOWEVENT_RESIZED
                // does not.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    out.kind = SDLC_EVENT_WINDOW_CHANGED;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.kind = e.type == SDL_KEYDOWN ? SDLC_EVENT_KEY_DOWN : SDLC_EVENT_KEY_UP;
            // sym follows the keyboard layout, while scancode names the physical key.
            out.key = uint32_t(e.key.keysym.sym);
            out.scancode = uint32_t(e.key.keysym.scancode);
            out.modifiers = e.key.keysym.mod;
            out.repeat = e.key.repeat != 0;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            out.kind = SDLC_EVENT_GAMEPAD_ADDED;
            // For this event SDL2 gives a device index; for the removal below it gives an instance
            // id.
            out.which = e.cdevice.which;
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            out.kind = SDLC_EVENT_GAMEPAD_REMOVED;
            out.which = e.cdevice.which;
            break;
        default:
            break;
    }
    return out.kind;
}

int sdlc_push_quit(void) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    // SDL_PushEvent returns 1 when queued, 0 when an event filter dropped it and a negative value
    // on error; the last two become -1.
    return SDL_PushEvent(&e) == 1 ? 0 : -1;
}

// Queues a made-up key event for sdlc_poll_event. It does not change what sdlc_keyboard_state or
// sdlc_mod_state report.
int sdlc_push_key(uint32_t key, uint32_t scancode, uint16_t modifiers, int down, int repeat) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = SDL_Keycode(key);
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.mod = modifiers;
    return SDL_PushEvent(&e) == 1 ? 0 : -1;
}

uint16_t sdlc_mod_state(void) { return uint16_t(SDL_GetModState()); }

void sdlc_delay(uint32_t ms) { SDL_Delay(ms); }

// Overlays, frame capture, window icon and window modes.

int sdlc_logical_size(SDL_Renderer* renderer, int* w, int* h) {
    // Gives 0 by 0 when no logical size is set.
    SDL_RenderGetLogicalSize(renderer, w, h);
    return 0;
}

int sdlc_output_size(SDL_Renderer* renderer, int* w, int* h) {
    // Measured in pixels, which can differ from the window size on a high-DPI display.
    return SDL_GetRendererOutputSize(renderer, w, h);
}

int sdlc_set_texture_blend(SDL_Texture* texture) {
    // Alpha blending with straight alpha: SDL multiplies the colour by alpha itself, so the pixels
    // must not be premultiplied.
    return SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
}

int sdlc_render_texture_whole(SDL_Renderer* renderer, SDL_Texture* texture, const float dst[4]) {
    const SDL_FRect d{dst[0], dst[1], dst[2], dst[3]};
    // The null source stands for the entire texture.
    return SDL_RenderCopyF(renderer, texture, nullptr, &d);
}

// Returns a buffer of ow * oh * 3 bytes, top row first without padding, which the caller releases
// with sdlc_free. Call it before sdlc_present, while the frame is still in the back buffer. On
// null, w and h are untouched.
uint8_t* sdlc_read_pixels_rgb24(SDL_Renderer* renderer, int* w, int* h) {
    // SDL2 reads the logical viewport only; the whole target is read with
    // the logical size lifted for the moment.
    int ow = 0, oh = 0, lw = 0, lh = 0;
    if (SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow < 1 || oh < 1) return nullptr;
    uint8_t* rgb = static_cast<uint8_t*>(SDL_malloc(size_t(ow) * size_t(oh) * 3));
    if (!rgb) return nullptr;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    // 0 by 0 switches logical scaling off; a renderer without a logical size skips both this and
    // the restore.
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
    const SDL_Rect all{0, 0, ow, oh};
    const int rc = SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_RGB24, rgb, ow * 3);
    // Restored before rc is examined, so a failed read does not leave later frames unscaled.
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, lw, lh);
    if (rc != 0) {
        SDL_free(rgb);
        return nullptr;
    }
    *w = ow;
    *h = oh;
    return rgb;
}

int sdlc_base_path(char* buf, int size) {
    char* base = SDL_GetBasePath();
    if (!base || size <= 0) {
        SDL_free(base);
        return -1;
    }
    // Terminates the text and cuts a path that does not fit. SDL's base path ends in a separator,
    // so a file name can be appended directly.
    SDL_strlcpy(buf, base, size_t(size));
    SDL_free(base);
    return 0;
}

int sdlc_set_window_icon_rgba(SDL_Window* window, const uint8_t* pixels, int w, int h) {
    // The surface borrows the caller's pixels, and RGBA32 means the bytes R, G, B, A in memory on
    // any machine. SDL keeps its own copy of the icon, so the surface can be freed at once.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), w, h, 32,
                                                        w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return -1;
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
    return 0;
}

void sdlc_window_state(SDL_Window* window, int* maximized, int* resizable, int* bordered) {
    // SDL stores the absence of a border, so that flag is inverted below.
    const Uint32 f = SDL_GetWindowFlags(window);
    *maximized = (f & SDL_WINDOW_MAXIMIZED) != 0;
    *resizable = (f & SDL_WINDOW_RESIZABLE) != 0;
    *bordered = (f & SDL_WINDOW_BORDERLESS) == 0;
}

void sdlc_restore_window(SDL_Window* window) { SDL_RestoreWindow(window); }
void sdlc_maximize_window(SDL_Window* window) { SDL_MaximizeWindow(window); }

void sdlc_sync_window(SDL_Window*) {
    // The window manager answers asynchronously; a short settle and a pump
    // stand in for SDL3's wait on the window's pending state.
    SDL_Delay(50);
    SDL_PumpEvents();
}

// Position and size are in window units; sdlc_window_size_in_pixels gives pixels.
void sdlc_window_geometry(SDL_Window* window, int* x, int* y, int* w, int* h) {
    SDL_GetWindowPosition(window, x, y);
    SDL_GetWindowSize(window, w, h);
}

void sdlc_window_size_in_pixels(SDL_Window* window, int* w, int* h) {
    *w = *h = 0;
    // With a null window the result stays at the zeros set above.
    if (window) SDL_GetWindowSizeInPixels(window, w, h);
}

void sdlc_set_window_geometry(SDL_Window* window, int x, int y, int w, int h) {
    // A width or height below 1 keeps the current size and only moves the window.
    if (w > 0 && h > 0) SDL_SetWindowSize(window, w, h);
    SDL_SetWindowPosition(window, x, y);
}

// SDL does not change these on a fullscreen window, so leave fullscreen first.
void sdlc_set_window_decor(SDL_Window* window, int bordered, int resizable) {
    SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
}

// SDL_QUERY reads the state without altering it.
int sdlc_cursor_visible(void) { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }
void sdlc_show_cursor(int visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

int sdlc_display_bounds(int display, int rect[4]) {
    SDL_Rect r;
    // Displays count from 1 here, so the unknown display 0 is refused instead of standing for the
    // first one.
    if (display < 1 || SDL_GetDisplayBounds(display - 1, &r) != 0) return -1;
    rect[0] = r.x;
    rect[1] = r.y;
    rect[2] = r.w;
    rect[3] = r.h;
    return 0;
}

// Finds the listed mode equal to the desktop's in size and refresh rate. If the desktop runs
// 2560x1440 at 60 Hz and the closest mode is at 144 Hz, the result is -1, though mode has been
// written by then.
int sdlc_closest_desktop_mode(int display, SDL_DisplayMode* mode) {
    SDL_DisplayMode desk;
    if (display < 1 || SDL_GetDesktopDisplayMode(display - 1, &desk) != 0) return -1;
    if (!SDL_GetClosestDisplayMode(display - 1, &desk, mode)) return -1;
    if (mode->w != desk.w || mode->h != desk.h || mode->refresh_rate != desk.refresh_rate)
        return -1;
    return 0;
}

int sdlc_set_fullscreen_mode(SDL_Window* window, const SDL_DisplayMode* mode) {
    // Takes effect only in exclusive fullscreen, which sdlc_set_fullscreen switches on.
    return SDL_SetWindowDisplayMode(window, mode);
}

int sdlc_set_fullscreen(SDL_Window* window, int on) {
    // SDL_WINDOW_FULLSCREEN is a real display mode, unlike the borderless desktop variant, so the
    // mode set by sdlc_set_fullscreen_mode applies.
    return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN : 0);
}

// The density is reported as 1.0 even on failure, when the height is 0. Display 0 reads the first
// display.
int sdlc_display_mode_height(int display, float* density) {
    SDL_DisplayMode mode;
    *density = 1.0f;
    if (SDL_GetCurrentDisplayMode(display > 0 ? display - 1 : 0, &mode) != 0) return 0;
    return mode.h;
}

// Gamepads. SDL2 takes a device index where SDL3 takes an instance id; the
// index is found by walking the (short) joystick list.
int sdlc_device_index(int32_t id) {
    // Indices shift as devices come and go while instance ids do not, so look the index up anew
    // for each use.
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

int sdlc_joystick_ids(int32_t* out, int max) {
    const int n = SDL_NumJoysticks();
    int count = 0;
    for (int i = 0; i < n && count < max; i++) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // A negative id means the index no longer names a device, so it is left out.
        if (id >= 0) out[count++] = id;
    }
    return count;
}

int sdlc_is_gamepad(int32_t id) {
    const int index = sdlc_device_index(id);
    return index >= 0 && SDL_IsGameController(index) ? 1 : 0;
}

// Finds only controllers that are already open; others give null.
SDL_Gamepad* sdlc_gamepad_from_id(int32_t id) { return SDL_GameControllerFromInstanceID(id); }

SDL_Gamepad* sdlc_open_gamepad(int32_t id) {
    const int index = sdlc_device_index(id);
    // SDL counts the opens of a controller, so each successful one needs its own
    // sdlc_close_gamepad.
    return index >= 0 ? SDL_GameControllerOpen(index) : nullptr;
}

void sdlc_close_gamepad(SDL_Gamepad* gamepad) {
    if (gamepad) SDL_GameControllerClose(gamepad);
}

int32_t sdlc_gamepad_joystick_id(SDL_Gamepad* gamepad) {
    SDL_Joystick* j = gamepad ? SDL_GameControllerGetJoystick(gamepad) : nullptr;
    return j ? SDL_JoystickInstanceID(j) : -1;
}

const char* sdlc_gamepad_name(SDL_Gamepad* gamepad) {
    return gamepad ? SDL_GameControllerName(gamepad) : nullptr;
}

int sdlc_gamepad_button(SDL_Gamepad* gamepad, int button) {
    // A missing pad or unknown button reads as not pressed.
    if (!gamepad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return 0;
    return SDL_GameControllerGetButton(gamepad, SDL_GameControllerButton(button)) ? 1 : 0;
}

int sdlc_gamepad_axis(SDL_Gamepad* gamepad, int axis) {
    if (!gamepad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    // Sticks range from -32768 to 32767 and triggers from 0 to 32767.
    return SDL_GameControllerGetAxis(gamepad, SDL_GameControllerAxis(axis));
}

int sdlc_rumble_gamepad(SDL_Gamepad* gamepad, uint16_t low, uint16_t high, uint32_t ms) {
    // The effect ends by itself after ms, a new call replaces it, and zero strengths stop it.
    return gamepad ? SDL_GameControllerRumble(gamepad, low, high, ms) : -1;
}

int sdlc_gamepad_button_from_string(const char* name) {
    // SDL3 names the face buttons by position; SDL2 knows only the letters.
    static const char* const kPositions[] = {"south", "east", "west", "north"};
    // The list order matches SDL2's numbers for A, B, X and Y, so "west" returns 2, the X button.
    // Other names are left to SDL.
    for (int i = 0; i < 4; i++)
        if (name && SDL_strcasecmp(name, kPositions[i]) == 0) return i;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : int(b);
}

int sdlc_gamepad_axis_from_string(const char* name) {
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : int(a);
}

const char* sdlc_gamepad_string_for_button(int button) {
    // SDL2 and SDL3 number buttons 0..20 alike; SDL2 has no higher ones.
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
    return SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
}

const char* sdlc_gamepad_string_for_axis(int axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
    return SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
}

// Refreshes button and axis state for callers that read pads without polling events.
void sdlc_update_gamepads(void) { SDL_GameControllerUpdate(); }

int sdlc_gamepad_ids(int32_t* out, int max) {
    const int n = SDL_NumJoysticks();
    int count = 0;
    for (int i = 0; i < n && count < max; i++) {
        // Unlike sdlc_joystick_ids, skips devices for which SDL has no controller mapping.
        if (!SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id >= 0) out[count++] = id;
    }
    return count;
}

// Works from the device list, so the pad need not be open.
const char* sdlc_gamepad_name_for_id(int32_t id) {
    const int index = sdlc_device_index(id);
    return index >= 0 ? SDL_GameControllerNameForIndex(index) : nullptr;
}

char* sdlc_gamepad_mapping(SDL_Gamepad* gamepad) {
    // SDL allocates this string; the caller releases it with sdlc_free.
    return gamepad ? SDL_GameControllerMapping(gamepad) : nullptr;
}

void sdlc_free(void* p) { SDL_free(p); }

int sdlc_gamepad_has_gyro(SDL_Gamepad* gamepad) {
    return gamepad && SDL_GameControllerHasSensor(gamepad, SDL_SENSOR_GYRO) ? 1 : 0;
}

int sdlc_gamepad_set_gyro(SDL_Gamepad* gamepad, int on) {
    if (!gamepad) return -1;
    // Sensors start disabled, so switch the gyro on before reading it with sdlc_gamepad_gyro.
    return SDL_GameControllerSetSensorEnabled(gamepad, SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE);
}

int sdlc_gamepad_gyro(SDL_Gamepad* gamepad, float out[3]) {
    if (!gamepad) return -1;
    // Fills three rotation rates in radians per second.
    return SDL_GameControllerGetSensorData(gamepad, SDL_SENSOR_GYRO, out, 3);
}

void sdlc_pump_events(void) { SDL_PumpEvents(); }
// Removes only quits already queued; pump first to catch those still with the system.
void sdlc_drop_quit_events(void) { SDL_FlushEvent(SDL_QUIT); }

// SDL owns this array, indexed by scancode. Its contents change as events are pumped.
const uint8_t* sdlc_keyboard_state(void) { return SDL_GetKeyboardState(nullptr); }

int sdlc_scancode_from_name(const char* name) {
    // 0 is SDL's unknown scancode, and an unrecognised name gives it too.
    return name ? int(SDL_GetScancodeFromName(name)) : 0;
}

const char* sdlc_scancode_name(int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
    const char* n = SDL_GetScancodeName(SDL_Scancode(scancode));
    return n ? n : "";
}

int32_t sdlc_key_from_name(const char* name) {
    return name ? int32_t(SDL_GetKeyFromName(name)) : 0;
}

// Copy the text if it must last, as a later call may overwrite it.
const char* sdlc_key_name(int32_t key) {
    const char* n = SDL_GetKeyName(SDL_Keycode(key));
    return n ? n : "";
}

// Audio. SDL2 opens a device instead of a stream; asking for no allowed
// changes makes SDL2 convert the program's format and rate to the device's,
// as an SDL3 stream does.
int sdlc_audio_init(void) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return 0;
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? 0 : -1;
}

uint32_t sdlc_audio_open(int freq, uint16_t format, int channels, int samples,
                         SdlcAudioCallback callback, void* userdata) {
    SDL_AudioSpec want{}, have{};
    want.freq = freq;
    want.format = format;
    want.channels = Uint8(channels);
    want.samples = Uint16(samples);
    want.callback = callback;
    want.userdata = userdata;
    // SDL2 devices open paused.
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

int sdlc_audio_resume(uint32_t device) {
    if (device == 0) return -1;
    SDL_PauseAudioDevice(device, 0);
    // SDL_PauseAudioDevice returns nothing, so success is read back from the device status.
    return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING ? 0 : -1;
}

void sdlc_audio_close(uint32_t device) {
    if (device) SDL_CloseAudioDevice(device);
}

// Holds the audio callback off until sdlc_audio_unlock, so state shared with it can be changed;
// keep the time short.
void sdlc_audio_lock(uint32_t device) {
    if (device) SDL_LockAudioDevice(device);
}

void sdlc_audio_unlock(uint32_t device) {
    if (device) SDL_UnlockAudioDevice(device);
}

int sdlc_audio_queue(uint32_t device, const void* data, uint32_t bytes) {
    // Works only on a device opened without a callback. SDL copies the data, so the caller may
    // reuse its buffer.
    return SDL_QueueAudio(device, data, bytes) == 0 ? 0 : -1;
}

// Bytes not yet handed to the device; sound already passed on is not counted.
uint32_t sdlc_audio_queued_size(uint32_t device) { return SDL_GetQueuedAudioSize(device); }

void sdlc_audio_clear(uint32_t device) {
    if (device) SDL_ClearQueuedAudio(device);
}

// OpenGL on the window: SDL2 names these calls as SDL3 does, except that
// SDL2 deletes a context where SDL3 destroys it.
int sdlc_gl_set_attribute(SDL_GLattr attr, int value) { return SDL_GL_SetAttribute(attr, value); }

SDL_GLContext sdlc_gl_create_context(SDL_Window* window) {
    // The window needs SDLC_WINDOW_OPENGL, and context attributes must be set before this call.
    // The new context becomes current.
    return window ? SDL_GL_CreateContext(window) : nullptr;
}

void sdlc_gl_destroy_context(SDL_GLContext context) {
    if (context) SDL_GL_DeleteContext(context);
}

int sdlc_gl_make_current(SDL_Window* window, SDL_GLContext context) {
    // A context is current per thread, so this must run on the thread that draws.
    return SDL_GL_MakeCurrent(window, context);
}

// Applies to the current context: 0 swaps at once, 1 waits for vsync, and -1 asks for adaptive
// vsync.
int sdlc_gl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval); }

void* sdlc_gl_get_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

void sdlc_gl_swap_window(SDL_Window* window) {
    if (window) SDL_GL_SwapWindow(window);
}

// The size in pixels, as a GL viewport needs it; 0 by 0 without a window.
void sdlc_gl_drawable_size(SDL_Window* window, int* w, int* h) {
    *w = *h = 0;
    if (window) SDL_GL_GetDrawableSize(window, w, h);
}

}  // extern "C"
