// Seam of the mod runtime's texture banks, which are not in this tree yet:
// no mod defines a bank. Delete this file when the mod runtime arrives.
#include "mods/mod_runtime.h"

extern "C" const uint16_t* mod_texture_bank_pixels(uint32_t, int*, int*) { return nullptr; }
