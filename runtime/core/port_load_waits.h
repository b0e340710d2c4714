// What the timed loads keep that the I/O dispatch's own load of a port
// the translator knew reads too (C++ only, inside the core).
#ifndef BRANTOVEX_RUNTIME_CORE_PORT_LOAD_WAITS_H
#define BRANTOVEX_RUNTIME_CORE_PORT_LOAD_WAITS_H

#include <stdint.h>

// The switches a timed load reads, folded into one word: 0 while they hold
// their usual values (I/O waits on, no poll proof); -1 until the first load
// reads them.
extern int g_psx_load_switches;
// The waits of the port page 0x1F801000-0x1F801FFF while the I/O rows
// apply, per word, by width: byte, half-word, word, LWC2.
struct PsxPortPageWaits {
    uint8_t wait[0x1000 / 4][4];
};
extern const PsxPortPageWaits g_psx_port_page_waits;

#endif
