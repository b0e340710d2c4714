// The two modal overlays of the tick. Each loops on events and held
// buttons, re-presents the held frame with the overlay on top every 8 ms
// and feeds the starvation watchdog, with the freeze watchdog paused, until
// it closes; then the input guard keeps the closing button from the game.
#include <cstdio>

#include "diagnostics/freeze_heartbeat.h"
#include "diagnostics/starvation_ring.h"
#include "host/frontend/frontend_events.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/sw_present.h"
#include "host/settings/runtime_settings_record.h"
#include "host/bindings/host_keymap.h"
#include "host/bindings/psx_keybinds.h"
#include "host/input/pad_input.h"
#include "platform/sdl_compat.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_slots.h"

namespace {

// Runs the save-state menu and the rewind browser as nested loops, so the caller of
// frontend_run_modal_overlays waits until the overlay closes. The menu hotkey only marks the menu
// open and the loop starts at the next such call. Key events and polled pad buttons lead to the
// same few actions: step or select a slot, submit, close. They meet in s_menu, whose open flag is
// tested again after every stage because any of them may have cleared it.
constexpr int kSlots = SAVESTATE_SLOTS;
// SDL axes run from -32768 to 32767, so the stick must be pushed about halfway.
constexpr int kStickThreshold = 16000;
constexpr uint32_t kStepRepeatMs = 159;  // a held direction steps every 160 ms
// SDL's modifier bits for left and right Shift.
constexpr uint16_t kShiftMask = 0x0003;

struct SaveStateMenu {
    int savestate_menu_open = 0;
    int savestate_menu_slot = 0;  // kept across openings
    // The key that opened the menu, or 0 once it has been released. Until then its key-down events
    // are ignored, so the opening press cannot also act inside the menu.
    uint32_t savestate_menu_open_key = 0;
    // The pad counterpart of the open key: set on opening and cleared when the toggle binding is
    // first seen up.
    int savestate_menu_ignore_toggle_release = 0;
    // Pad navigation: last state of each button, held direction, last step.
    bool nav_toggle = false, nav_cancel = false, nav_save = false, nav_load = false;
    int nav_dir = 0;
    uint32_t nav_last_step_ms = 0;
    // Null in either hook means SDL's own tick or delay.
    uint32_t (*now_ms)() = nullptr;
    void (*delay_ms)(uint32_t) = nullptr;
};
SaveStateMenu s_menu;

uint32_t now_ms() { return s_menu.now_ms ? s_menu.now_ms() : uint32_t(sdlc_ticks()); }

void turn_wait() {
    if (s_menu.delay_ms)
        s_menu.delay_ms(8);
    else
        sdlc_delay(8);
}

void show_slot() { psx_savestate_menu_set_state(1, s_menu.savestate_menu_slot); }

// Only clears state; the running loop notices the open flag at its next test and leaves. The
// message is skipped when a submitted request closes the menu.
void close_menu(bool with_message) {
    s_menu.savestate_menu_open = 0;
    s_menu.savestate_menu_open_key = 0;
    psx_savestate_menu_set_state(0, s_menu.savestate_menu_slot);
    if (with_message) host_osd_push("Save states closed", 800);
}

void step_slot(int delta) {
    // Adding kSlots keeps the sum from going negative: stepping back from slot 0 gives (0 - 1 +
    // kSlots) % kSlots, the last slot.
    s_menu.savestate_menu_slot = (s_menu.savestate_menu_slot + delta + kSlots) % kSlots;
    show_slot();
}

void select_slot(int slot) {
    s_menu.savestate_menu_slot = slot;
    show_slot();
}

// Runs for the removal of any gamepad: player 1's device is closed first, then the devices are
// assigned again.
void gamepad_removed() {
    PlayerInput& p1 = pad_input_state().g_players[0];
    close_player(p1);
    refresh_player_devices();
}

SDL_Gamepad* player_one_gamepad() { return pad_input_state().g_players[0].gamepad; }

bool button(SDL_Gamepad* gp, int b) { return gp && sdlc_gamepad_button(gp, b); }

void menu_key_down(const SdlcEvent& e) {
    // Key repeats are dropped, so a held arrow key moves one slot; only the pad repeats while
    // held.
    if (e.repeat) return;
    if (s_menu.savestate_menu_open_key != 0 && e.key == s_menu.savestate_menu_open_key) return;
    const uint32_t k = e.key;
    // Keys follow the slot numbers as shown, which start at 1: '1' is slot 0, '9' is slot 8, then
    // '0', '-' and '=' are slots 9, 10 and 11. These tests precede the hotkey match, so a menu
    // hotkey bound to one of these keys selects a slot instead of closing.
    if (k >= '1' && k <= '9') {
        select_slot(int(k - '1'));
    } else if (k == '0') {
        select_slot(9);
    } else if (k == '-') {
        select_slot(10);
    } else if (k == '=') {
        select_slot(11);
    } else if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, e.key, e.scancode, e.modifiers) ||
               k == SDLK_ESCAPE || k == SDLK_BACKSPACE) {
        close_menu(true);
    } else if (k == SDLK_LEFT || k == SDLK_UP) {
        step_slot(-1);
    } else if (k == SDLK_RIGHT || k == SDLK_DOWN) {
        step_slot(+1);
    } else if (k == SDLK_RETURN || k == SDLK_SPACE) {
        // Return or Space loads; with Shift held it saves.
        savestate_menu_submit((e.modifiers & kShiftMask) ? 1 : 0);
    } else if (k == 'l') {
        savestate_menu_submit(0);
    } else if (k == 's') {
        savestate_menu_submit(1);
    }
}

// Drains the events of a modal loop: quit and gamepads as everywhere, keys
// to the overlay.
void modal_events(void (*on_key)(int kind, const SdlcEvent& e)) {
    for (;;) {
        SdlcEvent e;
        const int kind = sdlc_poll_event(&e);
        if (kind == SDLC_EVENT_NONE) return;
        if (kind == SDLC_EVENT_QUIT) frontend_quit("sdl_window_close");
        if (kind == SDLC_EVENT_GAMEPAD_REMOVED) gamepad_removed();
        if (kind == SDLC_EVENT_GAMEPAD_ADDED) refresh_player_devices();
        // Draining goes on even after a key has closed the overlay, so each handler must check for
        // itself that its overlay is still open.
        if (kind == SDLC_EVENT_KEY_DOWN || kind == SDLC_EVENT_KEY_UP) on_key(kind, e);
    }
}

void menu_key(int kind, const SdlcEvent& e) {
    if (kind == SDLC_EVENT_KEY_UP && e.key == s_menu.savestate_menu_open_key)
        s_menu.savestate_menu_open_key = 0;
    if (kind == SDLC_EVENT_KEY_DOWN && s_menu.savestate_menu_open) menu_key_down(e);
}

// Records the new state on every call, so it must run each turn; a skipped turn could miss a
// release and lose the next press.
bool rising(bool& last, bool now) {
    const bool edge = now && !last;
    last = now;
    return edge;
}

void menu_pad() {
    SDL_Gamepad* gp = player_one_gamepad();
    const int x = gp ? sdlc_gamepad_axis(gp, SDL_CONTROLLER_AXIS_LEFTX) : 0;
    const bool left = button(gp, SDL_CONTROLLER_BUTTON_DPAD_LEFT) ||
                      button(gp, SDL_CONTROLLER_BUTTON_DPAD_UP) || x < -kStickThreshold;
    const bool right = button(gp, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ||
                       button(gp, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || x > kStickThreshold;
    const bool load = button(gp, SDL_CONTROLLER_BUTTON_A);
    const bool save = button(gp, SDL_CONTROLLER_BUTTON_X);
    bool cancel = button(gp, SDL_CONTROLLER_BUTTON_B);

    // The press that opened the menu must end before the binding cancels.
    const bool toggle = hotkey_pad_binding_down(g_settings.hotkey.pad_save_state_menu);
    // With the binding still held from opening, nav_toggle follows it and no edge arises. Its
    // release ends the wait, and the next press counts as cancel.
    if (s_menu.savestate_menu_ignore_toggle_release) {
        if (!toggle) s_menu.savestate_menu_ignore_toggle_release = 0;
        s_menu.nav_toggle = toggle;
    } else if (rising(s_menu.nav_toggle, toggle)) {
        cancel = true;
    }

    // All three edges are taken before any is acted on, so the stored button states stay current
    // even if the load closes the menu.
    const bool load_edge = rising(s_menu.nav_load, load);
    const bool save_edge = rising(s_menu.nav_save, save);
    const bool cancel_edge = rising(s_menu.nav_cancel, cancel);
    if (load_edge) savestate_menu_submit(0);
    // A load accepted in this same turn has already closed the menu, hence the second look at the
    // flag.
    if (save_edge && s_menu.savestate_menu_open) savestate_menu_submit(1);
    if (cancel_edge && s_menu.savestate_menu_open) close_menu(true);
    if (!s_menu.savestate_menu_open) return;

    // Right wins when both directions are held.
    const int dir = right ? 1 : left ? -1 : 0;
    if (dir == 0) {
        // Forgetting the direction lets the next push step at once, without waiting for the repeat
        // time.
        s_menu.nav_dir = 0;
        return;
    }
    const uint32_t now = now_ms();
    // A new direction steps immediately, a held one after the repeat time. The unsigned difference
    // stays correct when the tick wraps.
    if (dir != s_menu.nav_dir || now - s_menu.nav_last_step_ms > kStepRepeatMs) {
        step_slot(dir);
        s_menu.nav_dir = dir;
        s_menu.nav_last_step_ms = now;
    }
}

void overlay_turn() {
    rewind_pause_present();
    starvation_watchdog_heartbeat();
    turn_wait();
}

void run_savestate_menu() {
    if (!s_menu.savestate_menu_open) return;
    // Must be matched by the unpause below, so the loop should not gain an early return.
    freeze_heartbeat_set_paused(1);
    while (s_menu.savestate_menu_open) {
        modal_events(menu_key);
        if (s_menu.savestate_menu_open) menu_pad();
        if (s_menu.savestate_menu_open) overlay_turn();
    }
    freeze_heartbeat_set_paused(0);
    savestate_input_guard_arm();
}

// Held inputs of the rewind browser from the keyboard, player 1's bound pad
// word and player 1's gamepad, or-ed together.
void rewind_held(bool& left, bool& right, bool& accept, bool& cancel) {
    const uint8_t* keys = sdlc_keyboard_state();
    if (keys) {
        left = keys[SDL_SCANCODE_LEFT];
        right = keys[SDL_SCANCODE_RIGHT];
        accept = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE];
        cancel = keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE];
    }
    const PlayerInput& p1 = pad_input_state().g_players[0];
    SDL_Gamepad* gp = p1.gamepad;
    // Pad words are active low, so -1 stands for nothing held. 0xFF7F inverts to 0x0080, which is
    // bit 7, Left; bit 5 is Right and bit 14 Cross.
    int word = -1;
    if (p1.source == 1)
        word = psx_keybinds_pad_word(keys, 1);
    else if (p1.source == 2 && gp)
        word = controller_pad_buttons(controller_map_for(p1), gp, p1.mode == 1, p1.deadzone);
    const unsigned held = ~unsigned(word) & 0xFFFFu;
    left = left || (held >> 7 & 1);
    right = right || (held >> 5 & 1);
    accept = accept || (held >> 14 & 1);
    cancel = cancel || (held & 0x2005u);  // Select, R3, Circle
    // The gamepad is also read directly, whatever player 1's source or button map, so its standard
    // buttons work in the browser.
    const int x = gp ? sdlc_gamepad_axis(gp, SDL_CONTROLLER_AXIS_LEFTX) : 0;
    left = left || button(gp, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -kStickThreshold;
    right = right || button(gp, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > kStickThreshold;
    accept = accept || button(gp, SDL_CONTROLLER_BUTTON_A);
    cancel = cancel || button(gp, SDL_CONTROLLER_BUTTON_B) ||
             button(gp, SDL_CONTROLLER_BUTTON_BACK) || button(gp, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
}

// Handles only the hotkey that closes the browser; the other keys are read as held state by
// rewind_held.
void rewind_key(int kind, const SdlcEvent& e) {
    if (kind == SDLC_EVENT_KEY_DOWN && !e.repeat && psx_rewind_is_open() &&
        host_keymap_match_event(HOST_KEY_REWIND, e.key, e.scancode, e.modifiers))
        psx_rewind_toggle();
}

void run_rewind_browser() {
    if (!psx_rewind_is_open()) return;
    freeze_heartbeat_set_paused(1);
    while (psx_rewind_is_open()) {
        modal_events(rewind_key);
        // The hotkey may just have closed the browser, which must then get no more navigation.
        if (!psx_rewind_is_open()) break;
        bool left = false, right = false, accept = false, cancel = false;
        rewind_held(left, right, accept, cancel);
        // Passes held states, not presses, together with the time, so press detection and repeat
        // are left to the rewind code.
        psx_rewind_nav_held(left, right, accept, cancel, now_ms());
        overlay_turn();
    }
    freeze_heartbeat_set_paused(0);
    savestate_input_guard_arm();
}

}  // namespace

extern "C" {

// Acts as a toggle: with the menu open it closes it, otherwise it opens at the slot used last. The
// key is remembered so that its own press is ignored until released.
void savestate_menu_hotkey(uint32_t key) {
    if (s_menu.savestate_menu_open) {
        close_menu(true);
        return;
    }
    s_menu.savestate_menu_open = 1;
    s_menu.savestate_menu_open_key = key;
    s_menu.savestate_menu_ignore_toggle_release = 1;
    show_slot();
}

// Also works with the menu closed, using the remembered slot. Loading an empty slot shows a
// message numbered from 1 and leaves the menu open.
void savestate_menu_submit(int save) {
    const int slot = s_menu.savestate_menu_slot;
    int accepted;
    if (save) {
        accepted = savestate_request_save(slot);
    } else {
        if (!savestate_slot_exists(slot)) {
            char msg[32];
            std::snprintf(msg, sizeof msg, "Slot %d is empty", slot + 1);
            host_osd_push(msg, 1200);
            return;
        }
        // Armed before the request because a load with the menu closed does not pass through the
        // loop that arms the guard on exit.
        savestate_input_guard_arm();
        accepted = savestate_request_load(slot);
    }
    // A refused request leaves the menu open for another choice.
    if (accepted && s_menu.savestate_menu_open) close_menu(false);
}

int savestate_menu_is_open(void) { return s_menu.savestate_menu_open; }
int savestate_menu_selected_slot(void) { return s_menu.savestate_menu_slot; }

// Both limits come from one clock reading: at tick 1000 they are 1090 and 1700. Arming again
// replaces the earlier limits.
void savestate_input_guard_arm(void) {
    PadInputState& st = pad_input_state();
    const uint32_t now = now_ms();
    st.g_savestate_input_guard_min_until = now + 90;
    st.g_savestate_input_guard_max_until = now + 700;
}

// Each call returns at once when its overlay is closed. The menu goes first, so a browser that is
// also open waits for it to end.
void frontend_run_modal_overlays(void) {
    run_savestate_menu();
    run_rewind_browser();
}

// Puts the menu state back to its defaults, including slot 0, but carries the clock and delay
// hooks over.
void frontend_events_reset(void) {
    auto* now = s_menu.now_ms;
    auto* delay = s_menu.delay_ms;
    s_menu = SaveStateMenu{};
    s_menu.now_ms = now;
    s_menu.delay_ms = delay;
}

void frontend_events_set_clock(uint32_t (*now)(void), void (*delay)(uint32_t)) {
    s_menu.now_ms = now;
    s_menu.delay_ms = delay;
}

}  // extern "C"
