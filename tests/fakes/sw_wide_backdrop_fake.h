// Stand-in for the widescreen layer's backdrop test and stretch switches,
// which the software rasteriser's wide pass reads.
#pragma once

#include "runtime/gpu/sw/sw_wide_services.h"

// What the backdrop test (attached to the GPU's hooks record) answers, and
// how often it was asked.
extern int g_sw_wide_fake_backdrop;
extern int g_sw_wide_fake_backdrop_calls;

// Puts the switches and the answer back to their start values.
void sw_wide_fake_reset();
