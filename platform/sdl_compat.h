/* The one place where the frontend meets SDL. The frontend is written
 * against the SDL3 calls its design names; this build has SDL2, so each
 * sdlc_ function here is the SDL3 call (named in its comment) done with the
 * SDL2 counterpart. Main thread only. */
#ifndef BRANTOVEX_PLATFORM_SDL_COMPAT_H
#define BRANTOVEX_PLATFORM_SDL_COMPAT_H

#include <SDL.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD) unless both are already up.
 * Fails (-1, with an SDL error saying so) when SDL found no display and
 * fell back to a driver that shows nothing, unless SDL_VIDEODRIVER asked
 * for that driver. */
int sdlc_init_video(void);
/* After a successful video init: 0 when the video driver shows windows or
 * was asked for by name; else -1 with the SDL error set, and the caller
 * quits the video subsystem. */
int sdlc_check_display(void);
/* SDL_Quit. */
void sdlc_quit(void);
/* 1 when a display to show a window on is named (DISPLAY or WAYLAND_DISPLAY
 * set and not empty) and SDL_VIDEODRIVER does not ask for a driver that
 * shows nothing ("dummy", "offscreen"); needs no SDL_Init. */
int sdlc_display_present(void);
enum { SDLC_BOX_WARNING = 0, SDLC_BOX_INFORMATION = 1 };
/* SDL_ShowSimpleMessageBox(kind, title, text, NULL): a box with one OK
 * button and no parent window, shown before or after SDL_Init; returns once
 * the player closed it (0), or at once with -1 and the SDL error set when no
 * box could be shown. */
int sdlc_show_message_box(int kind, const char* title, const char* text);
const char* sdlc_error(void);
/* SDL_GetTicks: milliseconds since SDL started. */
uint64_t sdlc_ticks(void);
/* SDL_SetHint / SDL_SetHintWithPriority(..., SDL_HINT_OVERRIDE). */
void sdlc_set_hint(const char* name, const char* value, int override_priority);

enum { SDLC_WINDOW_RESIZABLE = 1, SDLC_WINDOW_HIDDEN = 2, SDLC_WINDOW_HIGH_DENSITY = 4 };
/* SDL_CreateWindow(title, w, h, flags). */
SDL_Window* sdlc_create_window(const char* title, int w, int h, int flags);
void sdlc_destroy_window(SDL_Window* window);
/* SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay()): 1 and the size. */
int sdlc_primary_usable_bounds(int* w, int* h);
/* SDL_GetDisplayForWindow: a display number, 0 when SDL cannot tell. */
int sdlc_window_display(SDL_Window* window);
/* SDL_GetCurrentDisplayMode(d)->refresh_rate (primary for d = 0); 0 when
 * there is no mode or no rate. */
double sdlc_display_refresh_hz(int display);
void sdlc_set_window_title(SDL_Window* window, const char* title);
const char* sdlc_window_title(SDL_Window* window);

/* SDL_CreateRenderer(window, NULL). With the "opengl" driver hint set and no
 * OpenGL, SDL3 picks another driver itself; SDL2 fails instead, so the
 * second try (retry != 0) drops the hint and lets SDL2 choose. */
SDL_Renderer* sdlc_create_renderer(SDL_Window* window, int retry);
void sdlc_destroy_renderer(SDL_Renderer* renderer);
/* SDL_SetRenderVSync(renderer, on): 0 on success. */
int sdlc_set_render_vsync(SDL_Renderer* renderer, int on);
/* SDL_SetRenderLogicalPresentation(renderer, w, h, LETTERBOX). */
int sdlc_set_logical_letterbox(SDL_Renderer* renderer, int w, int h);
/* SDL_CreateTexture(renderer, ARGB8888, STREAMING, w, h). */
SDL_Texture* sdlc_create_streaming_texture(SDL_Renderer* renderer, int w, int h);
void sdlc_destroy_texture(SDL_Texture* texture);
/* SDL_SetTextureScaleMode(texture, nearest ? NEAREST : LINEAR). */
int sdlc_set_texture_nearest(SDL_Texture* texture, int nearest);
/* SDL_LockTexture over the top-left w x h corner: the rows and their pitch. */
int sdlc_lock_texture(SDL_Texture* texture, int w, int h, uint32_t** pixels, int* pitch_bytes);
void sdlc_unlock_texture(SDL_Texture* texture);
/* Clear to opaque black (SDL_SetRenderDrawColor + SDL_RenderClear). */
void sdlc_clear_black(SDL_Renderer* renderer);
/* SDL_RenderTexture(renderer, texture, &src, &dst) with float rectangles
 * (x, y, w, h) in logical coordinates. */
int sdlc_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const float src[4],
                        const float dst[4]);
/* SDL_RenderPresent. */
void sdlc_present(SDL_Renderer* renderer);

/* Host events the tick acts on. */
enum {
    SDLC_EVENT_NONE = 0,
    SDLC_EVENT_QUIT,
    SDLC_EVENT_WINDOW_CHANGED,
    SDLC_EVENT_OTHER,
    SDLC_EVENT_KEY_DOWN,
    SDLC_EVENT_KEY_UP,
    SDLC_EVENT_GAMEPAD_ADDED,
    SDLC_EVENT_GAMEPAD_REMOVED
};
/* One sorted event: key code, scancode, modifier mask and repeat flag of a
 * key; `which` is the device index of an added gamepad (SDL2's event carries
 * no joystick id yet) or the joystick id of a removed one. */
typedef struct SdlcEvent {
    int kind;
    uint32_t key;
    uint32_t scancode;
    uint16_t modifiers;
    uint8_t repeat;
    int32_t which;
} SdlcEvent;
/* SDL_PollEvent, sorted: quit (SDL_EVENT_QUIT or a close request), window
 * moved to another display / resized / shown (SDL_EVENT_WINDOW_*), keys,
 * gamepads added and removed, other. The details go to ev when given. */
int sdlc_poll_event(SdlcEvent* ev);
/* SDL_PushEvent of a quit event. */
int sdlc_push_quit(void);
/* SDL_PushEvent of a key press (down != 0) or release. */
int sdlc_push_key(uint32_t key, uint32_t scancode, uint16_t modifiers, int down, int repeat);
/* SDL_GetModState. */
uint16_t sdlc_mod_state(void);
/* SDL_Delay. */
void sdlc_delay(uint32_t ms);

/* Overlays, frame capture, window icon and window modes. */
/* SDL_GetRenderLogicalPresentation: the logical size, 0 x 0 when unset. */
int sdlc_logical_size(SDL_Renderer* renderer, int* w, int* h);
/* SDL_GetCurrentRenderOutputSize. */
int sdlc_output_size(SDL_Renderer* renderer, int* w, int* h);
/* SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND). */
int sdlc_set_texture_blend(SDL_Texture* texture);
/* SDL_RenderTexture(renderer, texture, NULL, &dst). */
int sdlc_render_texture_whole(SDL_Renderer* renderer, SDL_Texture* texture, const float dst[4]);
/* SDL_RenderReadPixels(renderer, NULL) converted to RGB24: the whole target
 * as tightly packed rows in a malloc'd buffer (the caller frees), or null. */
uint8_t* sdlc_read_pixels_rgb24(SDL_Renderer* renderer, int* w, int* h);
/* SDL_GetBasePath copied into buf (cut to size - 1) and freed: 0, or -1
 * when SDL has none. */
int sdlc_base_path(char* buf, int size);
/* SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, pixels, w * 4),
 * SDL_SetWindowIcon, SDL_DestroySurface: 0 when the icon was set. */
int sdlc_set_window_icon_rgba(SDL_Window* window, const uint8_t* pixels, int w, int h);
/* SDL_GetWindowFlags, sorted. */
void sdlc_window_state(SDL_Window* window, int* maximized, int* resizable, int* bordered);
/* SDL_RestoreWindow and SDL_MaximizeWindow. */
void sdlc_restore_window(SDL_Window* window);
void sdlc_maximize_window(SDL_Window* window);
/* SDL_SyncWindow: SDL2 has none; pending window events are pumped. */
void sdlc_sync_window(SDL_Window* window);
/* SDL_GetWindowPosition / SDL_GetWindowSize and their setters. */
void sdlc_window_geometry(SDL_Window* window, int* x, int* y, int* w, int* h);
/* SDL_GetWindowSizeInPixels: the window's size in pixels (0 x 0 without one). */
void sdlc_window_size_in_pixels(SDL_Window* window, int* w, int* h);
void sdlc_set_window_geometry(SDL_Window* window, int x, int y, int w, int h);
/* SDL_SetWindowBordered and SDL_SetWindowResizable. */
void sdlc_set_window_decor(SDL_Window* window, int bordered, int resizable);
/* SDL_CursorVisible, SDL_ShowCursor / SDL_HideCursor. */
int sdlc_cursor_visible(void);
void sdlc_show_cursor(int visible);
/* SDL_GetDisplayBounds(d) for a display of sdlc_window_display: 0 and the
 * rectangle (x, y, w, h). */
int sdlc_display_bounds(int display, int rect[4]);
/* SDL_GetDesktopDisplayMode(d) and SDL_GetClosestFullscreenDisplayMode of
 * the same size and whole refresh rate: 0 and the mode. */
int sdlc_closest_desktop_mode(int display, SDL_DisplayMode* mode);
/* SDL_SetWindowFullscreenMode(window, mode or NULL), done with
 * SDL_SetWindowDisplayMode. */
int sdlc_set_fullscreen_mode(SDL_Window* window, const SDL_DisplayMode* mode);
/* SDL_SetWindowFullscreen(window, on): exclusive SDL_WINDOW_FULLSCREEN. */
int sdlc_set_fullscreen(SDL_Window* window, int on);
/* SDL_GetCurrentDisplayMode(d)->h and its pixel density (SDL2 modes are in
 * pixels: density 1). 0 when there is no mode. Display 0 is the primary. */
int sdlc_display_mode_height(int display, float* density);

/* Gamepads (SDL3's gamepad API, done with SDL2's game-controller API).
 * SDL2 numbers joystick instance ids from 0, so -1 means "no joystick";
 * SDL2 knows buttons 0..20 only, so 21..25 never read as held. */
typedef SDL_GameController SDL_Gamepad;
/* SDL2 only: the device index of a joystick instance id, -1 when SDL does
 * not list it. */
int sdlc_device_index(int32_t id);
/* SDL_GetJoysticks: up to max ids of the current joystick list into out, in
 * SDL's order; the count written. */
int sdlc_joystick_ids(int32_t* out, int max);
/* SDL_IsGamepad(id). */
int sdlc_is_gamepad(int32_t id);
/* SDL_GUIDToString(SDL_GetJoystickGUIDForID(id)): 32 lower-case hex digits
 * into out (at least 33 bytes); empty when the id is unknown. In a file of
 * its own (sdl_compat_joystick_guid.cpp), so that tests can give a pad no
 * GUID. */
void sdlc_joystick_guid_text(int32_t id, char* out, int size);
/* SDL_GetGamepadFromID(id): the gamepad already open for id, or null. */
SDL_Gamepad* sdlc_gamepad_from_id(int32_t id);
/* SDL_OpenGamepad(id). */
SDL_Gamepad* sdlc_open_gamepad(int32_t id);
/* SDL_CloseGamepad. */
void sdlc_close_gamepad(SDL_Gamepad* gamepad);
/* SDL_GetJoystickID(SDL_GetGamepadJoystick(gamepad)): -1 when unavailable. */
int32_t sdlc_gamepad_joystick_id(SDL_Gamepad* gamepad);
/* SDL_GetGamepadName: null when unnamed. */
const char* sdlc_gamepad_name(SDL_Gamepad* gamepad);
/* SDL_GetGamepadButton: 1 while held (0 for a null gamepad). */
int sdlc_gamepad_button(SDL_Gamepad* gamepad, int button);
/* SDL_GetGamepadAxis: -32768..32767 (0 for a null gamepad). */
int sdlc_gamepad_axis(SDL_Gamepad* gamepad, int axis);
/* SDL_RumbleGamepad(gamepad, low, high, ms): 0 on success. */
int sdlc_rumble_gamepad(SDL_Gamepad* gamepad, uint16_t low, uint16_t high, uint32_t ms);
/* SDL_GetGamepadButtonFromString / SDL_GetGamepadAxisFromString: -1 when
 * the name is not known. */
int sdlc_gamepad_button_from_string(const char* name);
int sdlc_gamepad_axis_from_string(const char* name);
/* SDL_GetGamepadStringForButton / SDL_GetGamepadStringForAxis: the
 * element's name in SDL's mapping texts ("a", "dpup", "leftx"), null when
 * SDL has none. */
const char* sdlc_gamepad_string_for_button(int button);
const char* sdlc_gamepad_string_for_axis(int axis);
/* SDL_UpdateGamepads. */
void sdlc_update_gamepads(void);
/* SDL_GetGamepads: up to max ids of the connected joysticks SDL can use as
 * gamepads, in SDL's order, into out (the caller's array, so nothing is
 * left to free); the count written. */
int sdlc_gamepad_ids(int32_t* out, int max);
/* SDL_GetGamepadNameForID: null when SDL has no name. */
const char* sdlc_gamepad_name_for_id(int32_t id);
/* SDL_GetGamepadMapping: the mapping text, freed with sdlc_free; null when
 * SDL has none. */
char* sdlc_gamepad_mapping(SDL_Gamepad* gamepad);
/* SDL_free. */
void sdlc_free(void* p);
/* SDL_GamepadHasSensor(gamepad, SDL_SENSOR_GYRO), done with SDL2's
 * game-controller sensor calls like the two below. */
int sdlc_gamepad_has_gyro(SDL_Gamepad* gamepad);
/* SDL_SetGamepadSensorEnabled(gamepad, SDL_SENSOR_GYRO, on): 0 on success. */
int sdlc_gamepad_set_gyro(SDL_Gamepad* gamepad, int on);
/* SDL_GetGamepadSensorData(gamepad, SDL_SENSOR_GYRO, out, 3): 0 on success. */
int sdlc_gamepad_gyro(SDL_Gamepad* gamepad, float out[3]);
/* SDL_PumpEvents. */
void sdlc_pump_events(void);
/* SDL_FlushEvent(SDL_EVENT_QUIT): drops queued quit events. */
void sdlc_drop_quit_events(void);
/* SDL_GetKeyboardState(NULL): one byte per scancode. */
const uint8_t* sdlc_keyboard_state(void);

/* Key and scancode names (the same tables in SDL2 and SDL3; they need no
 * SDL_Init). */
/* SDL_GetScancodeFromName: 0 when the name is unknown (case ignored). */
int sdlc_scancode_from_name(const char* name);
/* SDL_GetScancodeName: "" when SDL has no name. */
const char* sdlc_scancode_name(int scancode);
/* SDL_GetKeyFromName: 0 when the name is unknown. */
int32_t sdlc_key_from_name(const char* name);
/* SDL_GetKeyName: "" when SDL has no name; the text lives until the next
 * call. */
const char* sdlc_key_name(int32_t key);
/* SDL_GetMouseState(NULL, NULL): the held buttons, bit (n - 1) for button n.
 * In a file of its own (sdl_compat_mouse.cpp), so that tests can hold
 * buttons of their own. */
uint32_t sdlc_mouse_buttons(void);

/* Audio: the SDL3 audio stream calls, done with SDL2's audio device API. */
/* SDL_InitSubSystem(SDL_INIT_AUDIO): 0 on success. */
int sdlc_audio_init(void);
/* Fills the whole buffer; SDL calls it on its audio thread with the device
 * lock held. */
typedef void (*SdlcAudioCallback)(void* userdata, uint8_t* buffer, int bytes);
/* SDL_OpenAudioDeviceStream(default playback, {format, channels, freq},
 * callback or NULL, userdata): the default device opened paused, SDL
 * converting from the given format and rate to the device's. Without a
 * callback data is queued. The device id, or 0 on failure. */
uint32_t sdlc_audio_open(int freq, uint16_t format, int channels, int samples,
                         SdlcAudioCallback callback, void* userdata);
/* SDL_ResumeAudioStreamDevice: 0 on success. */
int sdlc_audio_resume(uint32_t device);
/* SDL_DestroyAudioStream: the audio thread no longer calls the callback once
 * this returns. */
void sdlc_audio_close(uint32_t device);
/* SDL_LockAudioStream / SDL_UnlockAudioStream. */
void sdlc_audio_lock(uint32_t device);
void sdlc_audio_unlock(uint32_t device);
/* SDL_PutAudioStreamData (queue mode only): 0 on success. */
int sdlc_audio_queue(uint32_t device, const void* data, uint32_t bytes);
/* SDL_GetAudioStreamQueued: bytes still queued, in the device's format. */
uint32_t sdlc_audio_queued_size(uint32_t device);
/* SDL_ClearAudioStream. */
void sdlc_audio_clear(uint32_t device);

/* OpenGL on the window. SDLC_WINDOW_OPENGL asks sdlc_create_window for a
 * window that can carry an OpenGL context. */
enum { SDLC_WINDOW_OPENGL = 8 };
/* SDL_GL_SetAttribute: 0 on success. */
int sdlc_gl_set_attribute(SDL_GLattr attr, int value);
/* SDL_GL_CreateContext (made current by SDL): null on failure. */
SDL_GLContext sdlc_gl_create_context(SDL_Window* window);
/* SDL_GL_DestroyContext. */
void sdlc_gl_destroy_context(SDL_GLContext context);
/* SDL_GL_MakeCurrent: 0 on success. */
int sdlc_gl_make_current(SDL_Window* window, SDL_GLContext context);
/* SDL_GL_SetSwapInterval: 0 on success. */
int sdlc_gl_set_swap_interval(int interval);
/* SDL_GL_GetProcAddress. */
void* sdlc_gl_get_proc_address(const char* name);
/* SDL_GL_SwapWindow. */
void sdlc_gl_swap_window(SDL_Window* window);
/* SDL_GL_GetDrawableSize: the window's size in pixels (0 x 0 without one). */
void sdlc_gl_drawable_size(SDL_Window* window, int* w, int* h);

/* The launcher window (sdl_compat_launcher.cpp). */
/* SDL_SetMainReady, then SDL_Init(VIDEO | GAMEPAD | SENSOR): 0 on success. */
int sdlc_init_launcher(void);
/* SDL_GetVersion: the run-time version and SDL_GetRevision. */
void sdlc_runtime_version(int* major, int* minor, int* micro, const char** revision);
/* SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(window)): 0 and the
 * rectangle (x, y, w, h), -1 when SDL cannot tell. */
int sdlc_window_usable_bounds(SDL_Window* window, int rect[4]);
/* SDL_GetWindowBordersSize: top, left, bottom, right (0 when unknown). */
void sdlc_window_borders(SDL_Window* window, int* top, int* left, int* bottom, int* right);
/* SDL_GetWindowDisplayScale: SDL2 reports none, so 0. */
float sdlc_window_display_scale(SDL_Window* window);
/* SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, ...CENTERED). */
void sdlc_center_window(SDL_Window* window);
/* SDL_SetWindowMinimumSize. */
void sdlc_set_window_minimum_size(SDL_Window* window, int w, int h);
/* SDL_WarpMouseInWindow. */
void sdlc_warp_mouse(SDL_Window* window, float x, float y);
/* SDL_PushEvent of a mouse motion to (x, y), a left press (one click) and
 * a left release, all for the window. */
int sdlc_push_left_click(SDL_Window* window, float x, float y);
/* SDL_GetScancodeFromKey. */
uint32_t sdlc_scancode_from_key(uint32_t key);
/* SDL_PushEvent of a key press or release for the window. */
int sdlc_push_window_key(SDL_Window* window, uint32_t key, uint32_t scancode, int down);
/* SDL_PushEvent of one text-input event for the window: SDL2's event holds
 * 31 bytes, so longer text goes out in pieces cut at UTF-8 boundaries. */
int sdlc_push_text(SDL_Window* window, const char* text);

#ifdef __cplusplus
}
#endif

#endif
