// Counters of guest calls that left their caller (bails), apart from the
// dispatcher that counts them so the reports can read them without linking
// the game's dispatch tables.
#include "runtime/dispatch/bios_dispatch.h"

uint64_t g_psx_bail_flattened;
