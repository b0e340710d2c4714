// The notices before the frontend attaches: nobody to tell.
#include "state/savestate_notices.h"

namespace {

void no_slot_note(int, int, int) {}
void no_refusal_note(int, int, const char*) {}
void no_note() {}
void no_message(const char*, int) {}
void no_key_label(char* buf, size_t size) {
    if (buf && size) buf[0] = 0;
}

template <typename F>
void take(F& field, F given) {
    if (given) field = given;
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
    if (!notices) return;
    SavestateNotices& n = g_savestate_notices;
    take(n.slot_done, notices->slot_done);
    take(n.slot_refused, notices->slot_refused);
    take(n.state_loaded, notices->state_loaded);
    take(n.snapshot_loaded, notices->snapshot_loaded);
    take(n.message, notices->message);
    take(n.menu_key_label, notices->menu_key_label);
    take(n.rewind_key_label, notices->rewind_key_label);
}

}  // extern "C"
