/* Host events, keyboard and pad hotkeys, and the two modal overlays of the
 * tick: the save-state menu and the rewind browser. While an overlay is
 * open the tick does not return, so the guest stands still. Main thread
 * only. */
#ifndef BRANTOVEX_HOST_FRONTEND_EVENTS_H
#define BRANTOVEX_HOST_FRONTEND_EVENTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Tick step 11: drains the host event queue acting on quit, gamepads and
 * the keyboard hotkeys, then polls the pad hotkeys. */
void frontend_handle_events(void);
void frontend_poll_pad_hotkeys(void);
/* Runs the save-state menu while it is open, then the rewind browser while
 * it is open; returns when both have closed. */
void frontend_run_modal_overlays(void);

/* Submits the menu's slot: save = 1 saves, 0 loads. */
void savestate_menu_submit(int save);
int savestate_menu_is_open(void);
int savestate_menu_selected_slot(void);
/* Keeps the button that closed an overlay from the game: now + 90 ms at
 * least, now + 700 ms at most. */
void savestate_input_guard_arm(void);
/* Forgets the menu's open state, slot and held buttons (tests). */
void frontend_events_reset(void);
/* The millisecond clock and the 8 ms wait of the modal loops; tests put
 * their own here (null restores SDL's). */
void frontend_events_set_clock(uint32_t (*now_ms)(void), void (*delay_ms)(uint32_t));

/* The SaveStateMenu hotkey (key code, 0 for the pad binding): closes an
 * open menu with its message, opens a closed one. */
void savestate_menu_hotkey(uint32_t key);

/* Tick services the hotkeys use (frontend_tick.cpp). */
void fps_readout_toggle(void);
/* The readout starts its count afresh (after a state load). */
void fps_readout_restart(void);
/* The quit path: exit origin, runtime shutdown, exit code 0. */
void frontend_quit(const char* origin) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
