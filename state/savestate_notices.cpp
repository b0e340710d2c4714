// The notices before the frontend attaches: nobody to tell.
#include "state/savestate_notices.h"

#include "platform/take_set_slots.h"

namespace {

void no_slot_note(int, int, int) {}
void no_refusal_note(int, int, const char*) {}
void no_note() {}
void no_message(const char*, int) {}
void no_key_label(char* buf, size_t size) {
    if (buf && size) buf[0] = 0;
}

}  // namespace

extern "C" {

// Constant-initialised, so an attach from a static initialiser never finds
// it unset.
constinit SavestateNotices g_savestate_notices = {
    .slot_done = no_slot_note,
    .slot_refused = no_refusal_note,
    .state_loaded = no_note,
    .snapshot_loaded = no_note,
    .message = no_message,
    .menu_key_label = no_key_label,
    .rewind_key_label = no_key_label,
};

void savestate_attach_notices(const SavestateNotices* notices) {
    take_set_slots(g_savestate_notices, notices);
}

}  // extern "C"
