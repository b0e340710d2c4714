// Stand-in for disc speed control until that part of the controller is
// written: the console's own speed, no warm routes, no burst records.
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"

extern "C" {

int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;

uint32_t cdrom_warm_route_read_period(void) { return 0; }
void cdrom_warm_route_note_setloc(int32_t) {}
void cdrom_warm_route_note_wait(uint32_t) {}
void cdrom_warm_route_disarm(void) {}
void cdrom_warm_routes_clear(void) {}
void cdrom_burst_note_sector(void) {}
// One speed for boot and game: nothing to switch.
void cdrom_notify_game_started(void) {}

}
