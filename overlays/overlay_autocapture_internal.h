// The autocapture tick with what it reads from its neighbours given as
// values: the frontend's frame, the clock, the code provider and the disc
// load query. The public tick fills them in from the live program.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_AUTOCAPTURE_INTERNAL_H
#define BRANTOVEX_OVERLAYS_OVERLAY_AUTOCAPTURE_INTERNAL_H

#include <stdint.h>

#include "overlays/autocompile.h"

struct AutocaptureTickInputs {
    uint64_t frame;
    uint64_t now_ms;
    const CodeProvider* provider;  // never null
    int (*load_in_progress)(void);
};

void overlay_autocapture_tick_with(const AutocaptureTickInputs& in);
// Waits until the writer thread reports done (state 2); tests use it to
// make the next tick's join deterministic.
void overlay_autocapture_wait_writer_done_for_test();
// Back to the state of program start (tests).
void overlay_autocapture_reset_for_test();

#endif
