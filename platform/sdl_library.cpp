// The SDL2 functions the program and Dear ImGui's SDL back end call, each
// passed on to the library opened at the first call. A definition here that
// differs from SDL's own declaration does not compile; a function missing
// here fails the link of the program, which links no SDL2.
#include "platform/sdl_library.h"

#include <SDL.h>

#include "platform/lazy_library.h"

namespace {

// Defines functions under SDL's own names, so that calls compiled against SDL.h bind to them at
// link time and go on through one shared library handle. Each forward hands its arguments and
// result through unchanged, so SDL's rules on threads, ownership and call order hold as if it were
// linked directly. Whichever forward runs first opens the library, even a plain query; SDL_Quit
// alone checks for that beforehand. The handle is constinit, so it is ready before any static
// constructor in another file could call SDL.
constinit PsxLazyLibrary sdl2{"libSDL2-2.0.so.0", "a window, a pad or sound"};

}  // namespace

// Reads the state of the handle without going through a forward, which makes it the way to ask
// about SDL without causing the library to be opened.
extern "C" int psx_sdl_loaded(void) { return psx_lazy_loaded(sdl2); }

// The name serves both as the symbol to look up and as the function whose type the call takes.
// __VA_OPT__ puts the comma in only when arguments follow, so BX_SDL_CALL(SDL_PumpEvents) expands
// without a stray one. A new forward must list its parameters in SDL's order, as the macro passes
// them on just as written.
#define BX_SDL_CALL(name, ...) PSX_LAZY_CALL(sdl2, name __VA_OPT__(, ) __VA_ARGS__)

extern "C" {

int SDL_CaptureMouse(SDL_bool enabled) { return BX_SDL_CALL(SDL_CaptureMouse, enabled); }
// Drops only what SDL_QueueAudio has queued and the device has not yet taken; sound already handed
// to the hardware still plays.
void SDL_ClearQueuedAudio(SDL_AudioDeviceID dev) { BX_SDL_CALL(SDL_ClearQueuedAudio, dev); }
void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) { BX_SDL_CALL(SDL_CloseAudioDevice, dev); }
// The surface points at the caller's pixels and does not copy them, so the buffer must outlive the
// surface, and SDL_FreeSurface leaves the buffer to the caller.
SDL_Surface* SDL_CreateRGBSurfaceWithFormatFrom(void* pixels, int width, int height, int depth,
                                                int pitch, Uint32 format) {
    return BX_SDL_CALL(SDL_CreateRGBSurfaceWithFormatFrom, pixels, width, height, depth, pitch,
                       format);
}
SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    return BX_SDL_CALL(SDL_CreateRenderer, window, index, flags);
}
SDL_Cursor* SDL_CreateSystemCursor(SDL_SystemCursor id) {
    return BX_SDL_CALL(SDL_CreateSystemCursor, id);
}
SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    return BX_SDL_CALL(SDL_CreateTexture, renderer, format, access, w, h);
}
SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    return BX_SDL_CALL(SDL_CreateWindow, title, x, y, w, h, flags);
}
// Needs no SDL subsystem, yet still opens the library when it is the first call, so a headless
// path that only wants to sleep should not use it.
void SDL_Delay(Uint32 ms) { BX_SDL_CALL(SDL_Delay, ms); }
void SDL_DestroyRenderer(SDL_Renderer* renderer) { BX_SDL_CALL(SDL_DestroyRenderer, renderer); }
void SDL_DestroyTexture(SDL_Texture* texture) { BX_SDL_CALL(SDL_DestroyTexture, texture); }
void SDL_DestroyWindow(SDL_Window* window) { BX_SDL_CALL(SDL_DestroyWindow, window); }
void SDL_FlushEvent(Uint32 type) { BX_SDL_CALL(SDL_FlushEvent, type); }
void SDL_FreeCursor(SDL_Cursor* cursor) { BX_SDL_CALL(SDL_FreeCursor, cursor); }
void SDL_FreeSurface(SDL_Surface* surface) { BX_SDL_CALL(SDL_FreeSurface, surface); }
SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
    return BX_SDL_CALL(SDL_GL_CreateContext, window);
}
void SDL_GL_DeleteContext(SDL_GLContext context) { BX_SDL_CALL(SDL_GL_DeleteContext, context); }
// The size is in pixels, which on a scaled display can exceed what SDL_GetWindowSize gives; a GL
// viewport needs this one.
void SDL_GL_GetDrawableSize(SDL_Window* window, int* w, int* h) {
    BX_SDL_CALL(SDL_GL_GetDrawableSize, window, w, h);
}
// The pointers handed back lead straight to the GL functions, so calls made through them do not
// pass through this file. They are wanted only once a context exists.
void* SDL_GL_GetProcAddress(const char* proc) { return BX_SDL_CALL(SDL_GL_GetProcAddress, proc); }
int SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
    return BX_SDL_CALL(SDL_GL_MakeCurrent, window, context);
}
int SDL_GL_SetAttribute(SDL_GLattr attr, int value) {
    return BX_SDL_CALL(SDL_GL_SetAttribute, attr, value);
}
int SDL_GL_SetSwapInterval(int interval) { return BX_SDL_CALL(SDL_GL_SetSwapInterval, interval); }
void SDL_GL_SwapWindow(SDL_Window* window) { BX_SDL_CALL(SDL_GL_SwapWindow, window); }
void SDL_GameControllerClose(SDL_GameController* gamecontroller) {
    BX_SDL_CALL(SDL_GameControllerClose, gamecontroller);
}
// Takes an instance id, as later controller events carry, not a device index. The result is null
// unless that controller has been opened.
SDL_GameController* SDL_GameControllerFromInstanceID(SDL_JoystickID joyid) {
    return BX_SDL_CALL(SDL_GameControllerFromInstanceID, joyid);
}
Sint16 SDL_GameControllerGetAxis(SDL_GameController* gamecontroller, SDL_GameControllerAxis axis) {
    return BX_SDL_CALL(SDL_GameControllerGetAxis, gamecontroller, axis);
}
SDL_GameControllerAxis SDL_GameControllerGetAxisFromString(const char* str) {
    return BX_SDL_CALL(SDL_GameControllerGetAxisFromString, str);
}
Uint8 SDL_GameControllerGetButton(SDL_GameController* gamecontroller,
                                  SDL_GameControllerButton button) {
    return BX_SDL_CALL(SDL_GameControllerGetButton, gamecontroller, button);
}
SDL_GameControllerButton SDL_GameControllerGetButtonFromString(const char* str) {
    return BX_SDL_CALL(SDL_GameControllerGetButtonFromString, str);
}
SDL_Joystick* SDL_GameControllerGetJoystick(SDL_GameController* gamecontroller) {
    return BX_SDL_CALL(SDL_GameControllerGetJoystick, gamecontroller);
}
// Fills at most num_values floats, so data needs room for that many. The sensor has to be switched
// on first with SDL_GameControllerSetSensorEnabled.
int SDL_GameControllerGetSensorData(SDL_GameController* gamecontroller, SDL_SensorType type,
                                    float* data, int num_values) {
    return BX_SDL_CALL(SDL_GameControllerGetSensorData, gamecontroller, type, data, num_values);
}
const char* SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis axis) {
    return BX_SDL_CALL(SDL_GameControllerGetStringForAxis, axis);
}
const char* SDL_GameControllerGetStringForButton(SDL_GameControllerButton button) {
    return BX_SDL_CALL(SDL_GameControllerGetStringForButton, button);
}
SDL_bool SDL_GameControllerHasSensor(SDL_GameController* gamecontroller, SDL_SensorType type) {
    return BX_SDL_CALL(SDL_GameControllerHasSensor, gamecontroller, type);
}
// The string is allocated by SDL and belongs to the caller, who returns it with SDL_free so that
// it goes back to the allocator of the same library.
char* SDL_GameControllerMapping(SDL_GameController* gamecontroller) {
    return BX_SDL_CALL(SDL_GameControllerMapping, gamecontroller);
}
const char* SDL_GameControllerName(SDL_GameController* gamecontroller) {
    return BX_SDL_CALL(SDL_GameControllerName, gamecontroller);
}
// Works on a device index and so before the controller is opened. Such indices shift when a pad is
// plugged in or pulled out, so one must not be kept across those events.
const char* SDL_GameControllerNameForIndex(int joystick_index) {
    return BX_SDL_CALL(SDL_GameControllerNameForIndex, joystick_index);
}
SDL_GameController* SDL_GameControllerOpen(int joystick_index) {
    return BX_SDL_CALL(SDL_GameControllerOpen, joystick_index);
}
// A new call replaces the rumble that is running, and zero for both strengths stops it.
int SDL_GameControllerRumble(SDL_GameController* gamecontroller, Uint16 low_frequency_rumble,
                             Uint16 high_frequency_rumble, Uint32 duration_ms) {
    return BX_SDL_CALL(SDL_GameControllerRumble, gamecontroller, low_frequency_rumble,
                       high_frequency_rumble, duration_ms);
}
int SDL_GameControllerSetSensorEnabled(SDL_GameController* gamecontroller, SDL_SensorType type,
                                       SDL_bool enabled) {
    return BX_SDL_CALL(SDL_GameControllerSetSensorEnabled, gamecontroller, type, enabled);
}
void SDL_GameControllerUpdate(void) { BX_SDL_CALL(SDL_GameControllerUpdate); }
SDL_AudioStatus SDL_GetAudioDeviceStatus(SDL_AudioDeviceID dev) {
    return BX_SDL_CALL(SDL_GetAudioDeviceStatus, dev);
}
// The caller owns this string too and frees it with SDL_free; it can be null, so it needs a check
// before use.
char* SDL_GetBasePath(void) { return BX_SDL_CALL(SDL_GetBasePath); }
// Returns a fresh copy on each call, to be released with SDL_free even when the clipboard is
// empty.
char* SDL_GetClipboardText(void) { return BX_SDL_CALL(SDL_GetClipboardText); }
// Success gives back the closest pointer passed in, not new memory, and null means no display mode
// fits; nothing is to be freed.
SDL_DisplayMode* SDL_GetClosestDisplayMode(int displayIndex, const SDL_DisplayMode* mode,
                                           SDL_DisplayMode* closest) {
    return BX_SDL_CALL(SDL_GetClosestDisplayMode, displayIndex, mode, closest);
}
int SDL_GetCurrentDisplayMode(int displayIndex, SDL_DisplayMode* mode) {
    return BX_SDL_CALL(SDL_GetCurrentDisplayMode, displayIndex, mode);
}
const char* SDL_GetCurrentVideoDriver(void) { return BX_SDL_CALL(SDL_GetCurrentVideoDriver); }
int SDL_GetDesktopDisplayMode(int displayIndex, SDL_DisplayMode* mode) {
    return BX_SDL_CALL(SDL_GetDesktopDisplayMode, displayIndex, mode);
}
int SDL_GetDisplayBounds(int displayIndex, SDL_Rect* rect) {
    return BX_SDL_CALL(SDL_GetDisplayBounds, displayIndex, rect);
}
int SDL_GetDisplayUsableBounds(int displayIndex, SDL_Rect* rect) {
    return BX_SDL_CALL(SDL_GetDisplayUsableBounds, displayIndex, rect);
}
// Returns SDL's own buffer, which a later failing call may overwrite, so the text must be used or
// copied at once. It can describe failures inside SDL only, since a library that did not open has
// no error text to give.
const char* SDL_GetError(void) { return BX_SDL_CALL(SDL_GetError); }
Uint32 SDL_GetGlobalMouseState(int* x, int* y) {
    return BX_SDL_CALL(SDL_GetGlobalMouseState, x, y);
}
SDL_Keycode SDL_GetKeyFromName(const char* name) { return BX_SDL_CALL(SDL_GetKeyFromName, name); }
const char* SDL_GetKeyName(SDL_Keycode key) { return BX_SDL_CALL(SDL_GetKeyName, key); }
SDL_Window* SDL_GetKeyboardFocus(void) { return BX_SDL_CALL(SDL_GetKeyboardFocus); }
// The array is SDL's, indexed by scancode and not by keycode, and must not be freed. Its contents
// change when events are pumped, so a loop that never pumps reads the same keys for ever.
const Uint8* SDL_GetKeyboardState(int* numkeys) {
    return BX_SDL_CALL(SDL_GetKeyboardState, numkeys);
}
SDL_Keymod SDL_GetModState(void) { return BX_SDL_CALL(SDL_GetModState); }
SDL_Window* SDL_GetMouseFocus(void) { return BX_SDL_CALL(SDL_GetMouseFocus); }
// Gives the button mask as of the last event pump, and x and y relative to the focused window.
// Either pointer may be null, which sdlc_mouse_buttons relies on.
Uint32 SDL_GetMouseState(int* x, int* y) { return BX_SDL_CALL(SDL_GetMouseState, x, y); }
Uint64 SDL_GetPerformanceCounter(void) { return BX_SDL_CALL(SDL_GetPerformanceCounter); }
Uint64 SDL_GetPerformanceFrequency(void) { return BX_SDL_CALL(SDL_GetPerformanceFrequency); }
Uint32 SDL_GetQueuedAudioSize(SDL_AudioDeviceID dev) {
    return BX_SDL_CALL(SDL_GetQueuedAudioSize, dev);
}
int SDL_GetRendererOutputSize(SDL_Renderer* renderer, int* w, int* h) {
    return BX_SDL_CALL(SDL_GetRendererOutputSize, renderer, w, h);
}
const char* SDL_GetRevision(void) { return BX_SDL_CALL(SDL_GetRevision); }
// Depends on the current keyboard layout, so the same key can give another scancode after the user
// changes it.
SDL_Scancode SDL_GetScancodeFromKey(SDL_Keycode key) {
    return BX_SDL_CALL(SDL_GetScancodeFromKey, key);
}
SDL_Scancode SDL_GetScancodeFromName(const char* name) {
    return BX_SDL_CALL(SDL_GetScancodeFromName, name);
}
const char* SDL_GetScancodeName(SDL_Scancode scancode) {
    return BX_SDL_CALL(SDL_GetScancodeName, scancode);
}
Uint64 SDL_GetTicks64(void) { return BX_SDL_CALL(SDL_GetTicks64); }
void SDL_GetVersion(SDL_version* ver) { BX_SDL_CALL(SDL_GetVersion, ver); }
int SDL_GetWindowBordersSize(SDL_Window* window, int* top, int* left, int* bottom, int* right) {
    return BX_SDL_CALL(SDL_GetWindowBordersSize, window, top, left, bottom, right);
}
int SDL_GetWindowDisplayIndex(SDL_Window* window) {
    return BX_SDL_CALL(SDL_GetWindowDisplayIndex, window);
}
Uint32 SDL_GetWindowFlags(SDL_Window* window) { return BX_SDL_CALL(SDL_GetWindowFlags, window); }
Uint32 SDL_GetWindowID(SDL_Window* window) { return BX_SDL_CALL(SDL_GetWindowID, window); }
void SDL_GetWindowPosition(SDL_Window* window, int* x, int* y) {
    BX_SDL_CALL(SDL_GetWindowPosition, window, x, y);
}
void SDL_GetWindowSize(SDL_Window* window, int* w, int* h) {
    BX_SDL_CALL(SDL_GetWindowSize, window, w, h);
}
void SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h) {
    BX_SDL_CALL(SDL_GetWindowSizeInPixels, window, w, h);
}
const char* SDL_GetWindowTitle(SDL_Window* window) {
    return BX_SDL_CALL(SDL_GetWindowTitle, window);
}
// Returns 0 on success, and subsystems are counted, so each successful start wants its own
// SDL_QuitSubSystem, as sdlc_init_launcher does when its display check fails.
int SDL_Init(Uint32 flags) { return BX_SDL_CALL(SDL_Init, flags); }
int SDL_InitSubSystem(Uint32 flags) { return BX_SDL_CALL(SDL_InitSubSystem, flags); }
SDL_bool SDL_IsGameController(int joystick_index) {
    return BX_SDL_CALL(SDL_IsGameController, joystick_index);
}
SDL_JoystickGUID SDL_JoystickGetDeviceGUID(int device_index) {
    return BX_SDL_CALL(SDL_JoystickGetDeviceGUID, device_index);
}
SDL_JoystickID SDL_JoystickGetDeviceInstanceID(int device_index) {
    return BX_SDL_CALL(SDL_JoystickGetDeviceInstanceID, device_index);
}
// The GUID travels by value as a struct, so the type from SDL.h must be the one the opened library
// was built with. cbGUID counts the terminating zero: the 32 hex digits need 33 bytes.
void SDL_JoystickGetGUIDString(SDL_JoystickGUID guid, char* pszGUID, int cbGUID) {
    BX_SDL_CALL(SDL_JoystickGetGUIDString, guid, pszGUID, cbGUID);
}
SDL_JoystickID SDL_JoystickInstanceID(SDL_Joystick* joystick) {
    return BX_SDL_CALL(SDL_JoystickInstanceID, joystick);
}
// Holds off the device's audio callback until SDL_UnlockAudioDevice, so data shared with the
// callback can be changed in between. Keep that stretch short, or the sound will stutter.
void SDL_LockAudioDevice(SDL_AudioDeviceID dev) { BX_SDL_CALL(SDL_LockAudioDevice, dev); }
// The memory is for writing only and may not hold the old picture, so the whole locked area has to
// be filled. Rows are pitch bytes apart, which can be more than width times pixel size, and the
// changes count only after SDL_UnlockTexture.
int SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch) {
    return BX_SDL_CALL(SDL_LockTexture, texture, rect, pixels, pitch);
}
void SDL_MaximizeWindow(SDL_Window* window) { BX_SDL_CALL(SDL_MaximizeWindow, window); }
int SDL_NumJoysticks(void) { return BX_SDL_CALL(SDL_NumJoysticks); }
// Returns 0 on failure, not a negative number, and an opened device starts paused. With
// allowed_changes set, obtained can differ from desired and is the format to produce sound in.
SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes) {
    return BX_SDL_CALL(SDL_OpenAudioDevice, device, iscapture, desired, obtained, allowed_changes);
}
// A pause_on of 0 starts playback; this call is needed once after opening, or the device stays
// silent.
void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
    BX_SDL_CALL(SDL_PauseAudioDevice, dev, pause_on);
}
int SDL_PollEvent(SDL_Event* event) { return BX_SDL_CALL(SDL_PollEvent, event); }
void SDL_PumpEvents(void) { BX_SDL_CALL(SDL_PumpEvents); }
int SDL_PushEvent(SDL_Event* event) { return BX_SDL_CALL(SDL_PushEvent, event); }
// Copies the data, so the buffer can be reused on return. It serves devices opened without a
// callback, and len is in bytes: 100 stereo frames of 16-bit samples are 400.
int SDL_QueueAudio(SDL_AudioDeviceID dev, const void* data, Uint32 len) {
    return BX_SDL_CALL(SDL_QueueAudio, dev, data, len);
}
void SDL_Quit(void) {
    // Never opened: nothing to shut down, and a headless run exits without loading it.
    if (psx_sdl_loaded()) BX_SDL_CALL(SDL_Quit);
}
// Has no check like the one in SDL_Quit, so on a run that has not used SDL it opens the library
// just to stop nothing.
void SDL_QuitSubSystem(Uint32 flags) { BX_SDL_CALL(SDL_QuitSubSystem, flags); }
int SDL_RenderClear(SDL_Renderer* renderer) { return BX_SDL_CALL(SDL_RenderClear, renderer); }
int SDL_RenderCopyF(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect,
                    const SDL_FRect* dstrect) {
    return BX_SDL_CALL(SDL_RenderCopyF, renderer, texture, srcrect, dstrect);
}
void SDL_RenderGetLogicalSize(SDL_Renderer* renderer, int* w, int* h) {
    BX_SDL_CALL(SDL_RenderGetLogicalSize, renderer, w, h);
}
void SDL_RenderPresent(SDL_Renderer* renderer) { BX_SDL_CALL(SDL_RenderPresent, renderer); }
// Reads the current render target, so it belongs before SDL_RenderPresent, after which the back
// buffer's contents are not defined. The pixels buffer must hold pitch bytes for each row of the
// area read.
int SDL_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect, Uint32 format, void* pixels,
                         int pitch) {
    return BX_SDL_CALL(SDL_RenderReadPixels, renderer, rect, format, pixels, pitch);
}
int SDL_RenderSetIntegerScale(SDL_Renderer* renderer, SDL_bool enable) {
    return BX_SDL_CALL(SDL_RenderSetIntegerScale, renderer, enable);
}
// A size of 0 by 0 turns the scaling off again. While a logical size is set, drawing coordinates
// and mouse events from a window are in its units, not in pixels.
int SDL_RenderSetLogicalSize(SDL_Renderer* renderer, int w, int h) {
    return BX_SDL_CALL(SDL_RenderSetLogicalSize, renderer, w, h);
}
int SDL_RenderSetVSync(SDL_Renderer* renderer, int vsync) {
    return BX_SDL_CALL(SDL_RenderSetVSync, renderer, vsync);
}
int SDL_RenderSetViewport(SDL_Renderer* renderer, const SDL_Rect* rect) {
    return BX_SDL_CALL(SDL_RenderSetViewport, renderer, rect);
}
SDL_bool SDL_ResetHint(const char* name) { return BX_SDL_CALL(SDL_ResetHint, name); }
void SDL_RestoreWindow(SDL_Window* window) { BX_SDL_CALL(SDL_RestoreWindow, window); }
int SDL_SetClipboardText(const char* text) { return BX_SDL_CALL(SDL_SetClipboardText, text); }
void SDL_SetCursor(SDL_Cursor* cursor) { BX_SDL_CALL(SDL_SetCursor, cursor); }
// Many hints are read while a subsystem starts, so set those before SDL_Init. That makes this a
// likely first call, which opens the library without starting any subsystem.
SDL_bool SDL_SetHint(const char* name, const char* value) {
    return BX_SDL_CALL(SDL_SetHint, name, value);
}
SDL_bool SDL_SetHintWithPriority(const char* name, const char* value, SDL_HintPriority priority) {
    return BX_SDL_CALL(SDL_SetHintWithPriority, name, value, priority);
}
// Tells SDL that the program has its own main. It goes before SDL_Init, so in sdlc_init_launcher
// it is this call that opens the library if nothing has done so yet.
void SDL_SetMainReady(void) { BX_SDL_CALL(SDL_SetMainReady); }
int SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    return BX_SDL_CALL(SDL_SetRenderDrawColor, renderer, r, g, b, a);
}
int SDL_SetTextureBlendMode(SDL_Texture* texture, SDL_BlendMode blendMode) {
    return BX_SDL_CALL(SDL_SetTextureBlendMode, texture, blendMode);
}
int SDL_SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode scaleMode) {
    return BX_SDL_CALL(SDL_SetTextureScaleMode, texture, scaleMode);
}
void SDL_SetWindowBordered(SDL_Window* window, SDL_bool bordered) {
    BX_SDL_CALL(SDL_SetWindowBordered, window, bordered);
}
int SDL_SetWindowDisplayMode(SDL_Window* window, const SDL_DisplayMode* mode) {
    return BX_SDL_CALL(SDL_SetWindowDisplayMode, window, mode);
}
// Flags of 0 bring the window back from full screen.
int SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags) {
    return BX_SDL_CALL(SDL_SetWindowFullscreen, window, flags);
}
void SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon) {
    BX_SDL_CALL(SDL_SetWindowIcon, window, icon);
}
void SDL_SetWindowMinimumSize(SDL_Window* window, int w, int h) {
    BX_SDL_CALL(SDL_SetWindowMinimumSize, window, w, h);
}
void SDL_SetWindowPosition(SDL_Window* window, int x, int y) {
    BX_SDL_CALL(SDL_SetWindowPosition, window, x, y);
}
void SDL_SetWindowResizable(SDL_Window* window, SDL_bool resizable) {
    BX_SDL_CALL(SDL_SetWindowResizable, window, resizable);
}
void SDL_SetWindowSize(SDL_Window* window, int w, int h) {
    BX_SDL_CALL(SDL_SetWindowSize, window, w, h);
}
void SDL_SetWindowTitle(SDL_Window* window, const char* title) {
    BX_SDL_CALL(SDL_SetWindowTitle, window, title);
}
int SDL_ShowCursor(int toggle) { return BX_SDL_CALL(SDL_ShowCursor, toggle); }
// Can be shown before SDL_Init or after it has failed, and window may be null, but the library
// itself must open.
int SDL_ShowSimpleMessageBox(Uint32 flags, const char* title, const char* message,
                             SDL_Window* window) {
    return BX_SDL_CALL(SDL_ShowSimpleMessageBox, flags, title, message, window);
}
void SDL_UnlockAudioDevice(SDL_AudioDeviceID dev) { BX_SDL_CALL(SDL_UnlockAudioDevice, dev); }
void SDL_UnlockTexture(SDL_Texture* texture) { BX_SDL_CALL(SDL_UnlockTexture, texture); }
int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
    return BX_SDL_CALL(SDL_WaitEventTimeout, event, timeout);
}
void SDL_WarpMouseInWindow(SDL_Window* window, int x, int y) {
    BX_SDL_CALL(SDL_WarpMouseInWindow, window, x, y);
}
// Asking which subsystems run opens the library, so code that must stay off SDL asks
// psx_sdl_loaded first.
Uint32 SDL_WasInit(Uint32 flags) { return BX_SDL_CALL(SDL_WasInit, flags); }
// Must get only memory that came from SDL. Memory from malloc or new belongs to another allocator,
// and the two must not be mixed.
void SDL_free(void* mem) { BX_SDL_CALL(SDL_free, mem); }
void* SDL_malloc(size_t size) { return BX_SDL_CALL(SDL_malloc, size); }
// The annotation on dst is repeated from SDL's header to keep the two declarations alike; outside
// Microsoft's code analysis it expands to nothing.
void* SDL_memset(SDL_OUT_BYTECAP(len) void* dst, int c, size_t len) {
    return BX_SDL_CALL(SDL_memset, dst, c, len);
}
int SDL_strcasecmp(const char* str1, const char* str2) {
    return BX_SDL_CALL(SDL_strcasecmp, str1, str2);
}
// Returns the length of src, not of what was stored, so a result of maxlen or more means the text
// was cut: copying "abcdef" with maxlen 4 stores "abc" and returns 6.
size_t SDL_strlcpy(SDL_OUT_Z_CAP(maxlen) char* dst, const char* src, size_t maxlen) {
    return BX_SDL_CALL(SDL_strlcpy, dst, src, maxlen);
}

}  // extern "C"
