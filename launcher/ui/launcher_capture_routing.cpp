// The capture rules: keys, hotkey chords, mouse buttons as keys, host
// shortcut chords and pad layout bindings.
#include "launcher/ui/launcher_capture_routing.h"

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/controller_views.h"

namespace {

// SDL numbers its d-pad buttons 11 up, 12 down, 13 left and 14 right. layout_pad's range test
// needs these four to stay consecutive.
constexpr int kExpect[4] = {11, 12, 13, 14};  // the d-pad buttons of inputs 0 to 3
// Axis values run from -32768 to 32767, so a stick or trigger has to travel about 61 percent of
// the way before it binds. Drift and light touches stay below this.
constexpr int kAxisThreshold = 20000;
// SDL scancodes stay below 512, so buttons 1 to 5 become 513 to 517 and can share a slot with real
// keys without a clash.
constexpr int kMouseKeyBase = 512;  // mouse button n binds as key 512 + n

bool psx_profile(const LauncherModel* m) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

bool pad_target(const LauncherModel* m) { return m->capture_pad != 0; }

bool assist_target(const LauncherModel* m) {
    return m->host.shortcuts_offered && m->capture_assist;
}

int player(const LauncherModel* m) { return m->config_player; }

// Map-all moves on to its next input after each binding, while a single capture ends here. Callers
// store or clear the binding first, because this step changes the capture state they read.
void advance_or_end(LauncherModel* m) {
    if (m->capture_map_all)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

// The pad the capture listens to: the player's remembered pad, else the
// first connected pad with the player's GUID; -1 when none.
int32_t capture_pad(const LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    // The player index counts from 0 here, while the launcher_binds calls take it from 1, hence
    // the player(m) + 1 elsewhere.
    const int p = player(m);
    if (p < 0 || p >= 8) return -1;
    // A remembered instance wins without a look at the list. The GUID is only tried when the
    // player's source is 2, and if two listed pads share it, the first one is taken.
    if (m->pad_instance[p] >= 0) return m->pad_instance[p];
    const char* guid = m->settings.pad_guid[p];
    if (m->settings.source[p] == 2 && guid[0])
        for (int i = 0; i < count; ++i)
            if (std::strcmp(pads[i].guid, guid) == 0) return pads[i].instance_id;
    return -1;
}

void store_key(LauncherModel* m, int32_t scancode) {
    // The assist test comes first, so a shortcut capture never writes into the player's own
    // bindings, whatever the profile. Only the psx profile passes capture_slot on. A scancode of 0
    // is what Backspace sends to clear the binding.
    if (assist_target(m))
        launcher_model_set_captured_key(m, static_cast<uint32_t>(scancode));
    else if (psx_profile(m))
        launcher_binds_set_button_slot(m, player(m) + 1, m->capture_row, m->capture_slot, scancode);
    else
        launcher_binds_set_button(m, player(m) + 1, m->capture_row, scancode);
}

void key_down(LauncherModel* m, const SDL_KeyboardEvent& k) {
    const SDL_Keycode key = k.keysym.sym;
    const bool repeat = k.repeat != 0;
    // Escape is handled before any capture looks at the key. It stops automapping and all three
    // kinds of capture without asking which one is running.
    if (key == SDLK_ESCAPE) {
        controller_automap_stop();
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    // A fresh Backspace clears the binding being captured instead of becoming it. This also works
    // in a pad capture, because the test that ignores keys for pads comes further down.
    if (key == SDLK_BACKSPACE && !repeat) {
        if (m->capture_camera) {
            launcher_binds_set_camera(m, m->capture_camera_row, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->capture_hotkey) {
            launcher_binds_set_hotkey(m, m->capture_hotkey_row, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (m->capturing) {
            if (pad_target(m)) {
                if (assist_target(m))
                    launcher_model_set_captured_pad(m, 0);
                else
                    launcher_binds_set_pad_button(m, player(m) + 1, m->capture_row, 0, 0, 0);
            } else {
                store_key(m, 0);
            }
            advance_or_end(m);
        }
        return;
    }
    if (m->capture_camera) {
        launcher_binds_set_camera(m, m->capture_camera_row, k.keysym.scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->capture_hotkey) {
        const SDL_Scancode sc = k.keysym.scancode;
        // The scancodes from LCTRL to RGUI are the eight modifier keys. Returning here keeps the
        // capture open, so Ctrl followed by F5 is stored once, as F5 with the Ctrl bit in its
        // modifiers.
        if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return;  // wait for the key
        launcher_binds_set_hotkey(m, m->capture_hotkey_row, key,
                                  static_cast<uint16_t>(k.keysym.mod));
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!m->capturing || pad_target(m)) return;
    // Without this, a key held down after binding one input would go on to fill the following
    // ones. It also stops the repeats of a held Backspace, which pass the branch above.
    if (m->capture_map_all && repeat) return;
    store_key(m, k.keysym.scancode);
    advance_or_end(m);
}

void mouse_down(LauncherModel* m, const SDL_MouseButtonEvent& b) {
    if (!m->capturing || pad_target(m) || !psx_profile(m) || !m->capture_mouse_ok) return;
    if (b.button < 1 || b.button > 5) return;
    launcher_binds_set_button_slot(m, player(m) + 1, m->capture_row, m->capture_slot,
                                   kMouseKeyBase + b.button);
    advance_or_end(m);
}

// Takes input from whichever pad sends it and packs it into one number. Button b alone gives b +
// 1, an axis gives 100 + 2 * axis, plus 1 when positive, and a chord gives 1000 + its button mask.
// Button 0 is 1, axis 4 pushed positive is 109, and buttons 0 and 1 together are 1003.
void assist_pad(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(e.cbutton.which);
        uint32_t mask = 0;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
            if (pad && SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b)))
                mask |= 1u << b;
        // The pressed button is added by hand, since the pad may not be found or the button may
        // already be up again when its state is read.
        if (e.cbutton.button < 32) mask |= 1u << e.cbutton.button;
        uint32_t code;
        // Clearing the lowest set bit leaves something only when two or more buttons are down.
        if (mask & (mask - 1)) {
            code = 1000 + mask;
        } else {
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) return;  // Select alone waits
            code = e.cbutton.button + 1u;
        }
        launcher_model_set_captured_pad(m, code);
        launcher_model_cancel_capture(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int v = e.caxis.value;
        if (std::abs(v) < kAxisThreshold) return;
        launcher_model_set_captured_pad(m, 100u + 2u * e.caxis.axis + (v > 0 ? 1u : 0u));
        launcher_model_cancel_capture(m);
    }
}

void layout_pad(LauncherModel* m, const SDL_Event& e, const LauncherGamepadInfo* pads, int count) {
    const int32_t which = e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which;
    const int32_t pad = capture_pad(m, pads, count);
    if (pad < 0 || which != pad) return;
    // Events are swallowed until the pad is at rest, so the press that started the capture cannot
    // bind itself. The event that ends the wait is dropped as well.
    if (m->capture_wait_release) {
        if (launcher_input_gamepad_at_rest(pad)) m->capture_wait_release = 0;
        return;
    }
    const int input = m->capture_row;
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        if (psx_profile(m)) {
            const bool dpad = button >= kExpect[0] && button <= kExpect[3];
            // On psx, inputs 0 to 3 take only their own d-pad button, so input 2 accepts 13 and
            // nothing else, and the other inputs refuse all four.
            if (input >= 0 && input < 4 ? button != kExpect[input] : dpad) return;
        }
        launcher_binds_set_pad_button(m, player(m) + 1, input, 1, button, 0);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int v = e.caxis.value;
        if (std::abs(v) < kAxisThreshold) return;
        // Axes 0 to 3 are the two sticks, which on psx bind only to inputs 16 to 23. The trigger
        // axes 4 and 5 are not held back here.
        if (psx_profile(m) && e.caxis.axis < 4 && (input < 16 || input > 23)) return;
        launcher_binds_set_pad_button(m, player(m) + 1, input, 2, e.caxis.axis, v < 0 ? -1 : 1);
    } else {
        return;  // releases never bind
    }
    advance_or_end(m);
}

// Releases are included although they never bind, because layout_pad needs them to notice that the
// pad has come to rest.
bool pad_event(Uint32 type) {
    return type == SDL_CONTROLLERBUTTONDOWN || type == SDL_CONTROLLERBUTTONUP ||
           type == SDL_CONTROLLERAXISMOTION;
}

}  // namespace

bool launcher_capture_active(const LauncherModel* m) {
    return m->capturing || m->capture_hotkey || m->capture_camera;
}

CaptureRoute launcher_route_event(LauncherModel* m, const SDL_Event* e,
                                  const LauncherGamepadInfo* pads, int pad_count) {
    CaptureRoute r{};
    const bool quit = e->type == SDL_QUIT ||
                      (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE);
    if (quit) r.close = true;
    // A hotkey or camera capture takes key presses and drops all other events, so nothing reaches
    // ImGui meanwhile. A close request is still reported, as it was noted above.
    if (m->capture_hotkey || m->capture_camera) {
        if (e->type == SDL_KEYDOWN) key_down(m, e->key);
        return r;
    }
    if (!m->capturing) {
        r.to_imgui = true;
        r.arm_pad_nav = e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_JOYBUTTONDOWN;
        return r;
    }
    if (e->type == SDL_KEYDOWN)
        key_down(m, e->key);
    else if (e->type == SDL_MOUSEBUTTONDOWN)
        mouse_down(m, e->button);
    else if (pad_target(m) && pad_event(e->type)) {
        if (assist_target(m))
            assist_pad(m, *e);
        else
            layout_pad(m, *e, pads, pad_count);
    }
    return r;
}

void launcher_capture_pad_check(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!m->capturing || !pad_target(m) || assist_target(m)) return;
    const int32_t pad = capture_pad(m, pads, count);
    if (pad < 0) return;
    if (m->capture_wait_release && launcher_input_gamepad_at_rest(pad)) m->capture_wait_release = 0;
    const int input = m->capture_row;
    // Polling stands in only for the psx d-pad inputs, and only once the wait is over. For input 1
    // it tests bit 12 of the mask and then binds as layout_pad would.
    if (m->capture_wait_release || input < 0 || input > 3 || !psx_profile(m)) return;
    if (launcher_input_gamepad_button_mask(pad) & (1u << kExpect[input])) {
        launcher_binds_set_pad_button(m, player(m) + 1, input, 1, kExpect[input], 0);
        advance_or_end(m);
    }
}
