/* The network-play configuration of the program entry: one flat record for
 * the whole run, filled from its defaults, then the environment, then the
 * command line. The engine is not part of this build, so the record only
 * decides whether the entry attempts a start (which fails). */
#ifndef BRANTOVEX_NETPLAY_NETPLAY_CONFIG_H
#define BRANTOVEX_NETPLAY_NETPLAY_CONFIG_H

#include <stdint.h>

#include "netplay/netplay_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;
    int32_t aux_flag_1;
    int32_t aux_value;
    int32_t host_spectates;
    int32_t seat_map_valid;
    int32_t seat_map[9];
    int32_t slots;
    int32_t aux_slots;
    int32_t mask;
    int32_t input_player;
    int32_t delay;
    int32_t prediction;
    int32_t aux_flag_2;
    int32_t aux_flag_3;
    int32_t force_turn;
    int32_t transport; /* 1 ICE, 2 LAN, 0 not chosen */
    int32_t mode;      /* 1 rollback, 0 delay-based lockstep */
    int32_t guest_memcard;
    uint32_t session_id;
    char bind[64]; /* local listen address, host:port */
    char peer[64];
} PsxNetplayConfig;

/* Null does nothing. Every byte not named by a default is zero. */
void psx_netplay_config_defaults(PsxNetplayConfig* config);
/* The PSX_NETPLAY and PSX_NET_ variables, in a fixed order; null does nothing. */
void psx_netplay_apply_env(PsxNetplayConfig* config);
/* A lobby launch the launcher returned (its first field non-zero): the
 * record's match values replace the configuration's, and one line on
 * standard output says what the match will use. Null does nothing. */
void psx_netplay_config_apply_launch(PsxNetplayConfig* config,
                                     const TarvoLauncherCNetplayLaunch* launch);
/* `text` cut to 63 characters into a 64-byte field (null counts as empty). */
void psx_netplay_config_copy_address(char* field, const char* text);

#ifdef __cplusplus
}
static_assert(sizeof(PsxNetplayConfig) == 240, "the configuration record is 240 bytes");
#else
_Static_assert(sizeof(PsxNetplayConfig) == 240, "the configuration record is 240 bytes");
#endif

#endif
