// The tick's event loop and hotkeys: quit, gamepads coming and going, and a
// key press acting on the first matching item of a fixed list, then the
// pad hotkeys on their rising edges.
#include <cstdio>

#include "host/audio/audio_output.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_events.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/window_modes.h"
#include "host/settings/runtime_settings_record.h"
#include "host/bindings/host_keymap.h"
#include "host/input/pad_input.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "state/rewind.h"

namespace {

constexpr uint16_t kCtrlMask = 0x00C0;

// Was-down flags of the edge-handled pad hotkeys.
struct PadHotkeyEdges {
    bool savestate_menu_poll_toggle_buttons = false;
    bool rewind_poll_toggle_buttons = false;
    bool fast_forward_toggle_poll_buttons = false;
};
PadHotkeyEdges s_edges;

bool matches(int action, const SdlcEvent& e) {
    return host_keymap_match_event(action, e.key, e.scancode, e.modifiers) != 0;
}

void toggle_fullscreen() {
    SDL_Window* w = frontend_window();
    const char* text;
    int rc;
    if (s_window_fullscreen.mode != 0) {
        rc = psx_window_fullscreen_set(w, 0);
        text = "Windowed";
    } else {
        rc = psx_window_fullscreen_set(
            w, unsigned(g_settings.window.fullscreen ? g_settings.window.fullscreen : 1));
        text = "Fullscreen";
    }
    host_osd_push(rc == 0 ? text : "Fullscreen change failed", 1500);
}

void toggle_scanlines() {
    g_settings.video.scanlines = g_settings.video.scanlines ? 0 : 1;
    gl_renderer_set_scanlines(g_settings.video.scanlines, g_settings.video.scanline_strength);
    char msg[48];
    std::snprintf(msg, sizeof msg, "Scanlines %s", g_settings.video.scanlines ? "on" : "off");
    host_osd_push(msg, 1200);
}

// One key press: at most the first matching item acts. Network play's
// Escape comes first in the list but network play never runs here.
void key_down(const SdlcEvent& e) {
    const bool fresh = !e.repeat;
    if (fresh && matches(HOST_KEY_REWIND, e)) {
        psx_rewind_toggle();
    } else if (fresh && matches(HOST_KEY_SAVE_STATE_MENU, e)) {
        if (!psx_rewind_is_open()) savestate_menu_hotkey(e.key);
    } else if (e.key == 'c' && (e.modifiers & kCtrlMask)) {
        std::fputs("[DEBUG] Forzando reinserción de CD...\n", stdout);
        debug_force_cd_reinsert();
        host_osd_push("CD reinsert", 1500);
    } else if (fresh && matches(HOST_KEY_TURBO_TOGGLE, e)) {
        fast_forward_toggle_flip();
    } else if (fresh && matches(HOST_KEY_CAPTURE_MARK, e)) {
        host_osd_push("Capture mark needs a debug-tools build", 2000);
    } else if (fresh && matches(HOST_KEY_DISPLAY_PERF, e)) {
        fps_readout_toggle();
    } else if (fresh && matches(HOST_KEY_SCANLINES, e)) {
        toggle_scanlines();
    } else if (matches(HOST_KEY_VOLUME_UP, e)) {
        host_volume_adjust(5);
    } else if (matches(HOST_KEY_VOLUME_DOWN, e)) {
        host_volume_adjust(-5);
    } else if (fresh && matches(HOST_KEY_FULLSCREEN, e)) {
        toggle_fullscreen();
    }
}

// True on the tick where the binding goes from released to held.
bool rising(bool& was_down, int code) {
    const bool down = hotkey_pad_binding_down(code);
    const bool edge = down && !was_down;
    was_down = down;
    return edge;
}

}  // namespace

extern "C" {

void frontend_handle_events(void) {
    bool window_changed = false;
    PlayerInput& p1 = pad_input_state().g_players[0];
    for (;;) {
        SdlcEvent e;
        const int kind = sdlc_poll_event(&e);
        if (kind == SDLC_EVENT_NONE) break;
        switch (kind) {
            case SDLC_EVENT_QUIT:
                frontend_quit("sdl_window_close");
            case SDLC_EVENT_WINDOW_CHANGED:
                window_changed = true;
                break;
            case SDLC_EVENT_GAMEPAD_ADDED:
                refresh_player_devices();
                break;
            case SDLC_EVENT_GAMEPAD_REMOVED:
                if (e.which == p1.joystick_id) {
                    close_player(p1);
                    refresh_player_devices();
                }
                break;
            case SDLC_EVENT_KEY_DOWN:
                key_down(e);
                break;
            default:
                break;
        }
    }
    // A moved or resized window may sit on another panel: the next probe
    // ignores its rate limit.
    if (window_changed && frontend_window()) refresh_host_display_cadence(0, 1);
    // Manual fast forward runs while its key or pad binding is held.
    present_cadence_set_turbo_held(
        host_keymap_down(HOST_KEY_TURBO, sdlc_keyboard_state(), sdlc_mod_state()) ||
        hotkey_pad_binding_down(g_settings.hotkey.pad_fast_forward));
}

void frontend_poll_pad_hotkeys(void) {
    const bool rewind_open = psx_rewind_is_open() != 0;
    if (rising(s_edges.savestate_menu_poll_toggle_buttons, g_settings.hotkey.pad_save_state_menu) &&
        !rewind_open)
        savestate_menu_hotkey(0);
    if (rising(s_edges.rewind_poll_toggle_buttons, g_settings.hotkey.pad_rewind) && !rewind_open)
        psx_rewind_toggle();
    if (rising(s_edges.fast_forward_toggle_poll_buttons, g_settings.hotkey.pad_fast_forward_toggle))
        fast_forward_toggle_flip();
}

}  // extern "C"
