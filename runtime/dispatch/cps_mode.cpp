// Set by the generated tables when the code charges cycles per instruction.
// Apart from the tables, so that reading it (the overlay set-up's compile
// command) does not pull the game's dispatch tables into a program.
#include "runtime/dispatch/game_dispatch.h"

extern "C" {
uint32_t g_psx_cps_mode;
}
