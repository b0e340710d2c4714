/* The network-play headers that C code and the launcher see hold as strict
 * ISO C, with the same record sizes. */
#include <stddef.h>

#include "netplay/netplay_bios_settle.h"
#include "netplay/netplay_callbacks.h"
#include "netplay/netplay_config.h"
#include "netplay/netplay_exit_reason.h"
#include "netplay/netplay_inactive.h"
#include "netplay/psx_lobby_client.h"
#include "netplay/psx_netplay_rb.h"
#include "netplay/psx_netplay_sched.h"
#include "netplay/start_input_diag.h"

_Static_assert(offsetof(TarvoLauncherCNetplayCallbacks, match_relay) == 121 * 8,
               "the last entry as C lays it out");
_Static_assert(sizeof(NetplayPadSample) == 8, "the pad sample as C lays it out");

size_t netplay_c_launch_size(void);
size_t netplay_c_launch_size(void) { return sizeof(TarvoLauncherCNetplayLaunch); }
