// Recording fake of what the frontend's modal overlays call in the save
// slots, the save-state menu's image and the rewind browser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SavestateServicesFake {
    std::vector<std::string> calls;  // "save 3", "load 0", "menu 1 5", "toggle", "nav 1 0 0 0"
    unsigned existing_slots = 0;     // bit per slot that savestate_slot_exists reports
    int accept_requests = 1;         // answer of the request functions
    int rewind_open = 0;
    int rewind_toggle_answer = 1;
    std::vector<uint32_t> nav_times;  // ms of every psx_rewind_nav_held call
    // Called on every psx_rewind_nav_held (after recording it).
    void (*on_nav)(int left, int right, int accept, int cancel) = nullptr;
    int menu_open = 0, menu_slot = 0;
    int slots_changed = 0;
};
extern SavestateServicesFake g_savestate_fake;
