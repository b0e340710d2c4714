// Seams of the post-load probe's cycle diagnostics switch and of the
// frontend's save-state callbacks (which only print until the frontend's
// messages arrive). Delete each when its owner arrives.
#include <stdio.h>

#include "host/frontend/frontend_savestate.h"
#include "state/savestate_slots.h"

extern "C" {
void psx_frontend_on_savestate_notify(int op, int slot, int ok) {
    static const char* const kText[2][2] = {{"Save failed slot %d", "Saved slot %d"},
                                            {"Load failed slot %d", "Loaded slot %d"}};
    printf("frontend: ");
    printf(kText[op ? 1 : 0][ok ? 1 : 0], slot + 1);
    printf("\n");
    if (op == 0 && ok) psx_savestate_menu_note_slots_changed();
}
void psx_frontend_on_savestate_refused(int, int, const char* text) {
    printf("frontend: %s\n", text ? text : "");
}
void psx_frontend_on_savestate_loaded(void) {}
}
