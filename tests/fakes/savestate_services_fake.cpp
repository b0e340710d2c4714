/*
 * Replaces the save slots, the slot menu and the rewind browser with functions that write to one
 * global record: actions are logged as text in call order, and answers come from fields a test
 * sets beforehand.
 */
#include "fakes/savestate_services_fake.h"

#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_slots.h"

SavestateServicesFake g_savestate_fake;

extern "C" {
int savestate_request_save(int slot) {
    g_savestate_fake.calls.push_back("save " + std::to_string(slot));
    return g_savestate_fake.accept_requests;
}
int savestate_request_load(int slot) {
    g_savestate_fake.calls.push_back("load " + std::to_string(slot));
    return g_savestate_fake.accept_requests;
}
int savestate_slot_exists(int slot) {
    // The range test comes first because shifting by a negative count or by 32 is undefined; with
    // existing_slots 5, slots 0 and 2 exist and slot 1 does not.
    return slot >= 0 && slot < 32 && (g_savestate_fake.existing_slots >> slot & 1u);
}
void psx_savestate_menu_set_state(int open, int slot) {
    g_savestate_fake.menu_open = open;
    g_savestate_fake.menu_slot = slot;
    g_savestate_fake.calls.push_back("menu " + std::to_string(open) + " " + std::to_string(slot));
}
void psx_savestate_menu_note_slots_changed(void) { g_savestate_fake.slots_changed++; }
int psx_rewind_toggle(void) {
    g_savestate_fake.calls.push_back("toggle");
    // A refused toggle is still logged but leaves rewind_open as it was.
    if (g_savestate_fake.rewind_toggle_answer) g_savestate_fake.rewind_open ^= 1;
    return g_savestate_fake.rewind_toggle_answer;
}
int psx_rewind_is_open(void) { return g_savestate_fake.rewind_open; }
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    // Stored before on_nav runs, so the callback finds its own call's time as the last entry.
    g_savestate_fake.nav_times.push_back(now_ms);
    if (g_savestate_fake.on_nav) g_savestate_fake.on_nav(left, right, accept, cancel);
}
}
