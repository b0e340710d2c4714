// Settable answers of the overlay loader and the interpreter for the event
// ring's mode, in place of the diagnostics' neutral stand-ins.
#pragma once

#include <cstdint>

extern uint32_t g_fake_overlay_inprogress;
extern int g_fake_interp_active;
