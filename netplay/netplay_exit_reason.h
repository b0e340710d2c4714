/* The player-facing sentences of network play: why a match ended, and why a
 * session could not start. */
#ifndef BRANTOVEX_NETPLAY_NETPLAY_EXIT_REASON_H
#define BRANTOVEX_NETPLAY_NETPLAY_EXIT_REASON_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sentence of a reason key (exact match), or null for null or an
 * unlisted key. */
const char* netplay_exit_reason_text(const char* key);

/* One start-failure sentence into `out`, cut to out_size - 1 characters;
 * nothing when out is null or out_size is 0. Codes: -3 connection set-up
 * (stage 1 opening the UDP port, 2 parsing the listen address, 3 creating
 * the socket, 4 using the peer address), -4 online connection, else generic. */
void netplay_start_failure_text(int code, int has_library, const char* bind, const char* peer,
                                int stage, int sys_error, const char* sys_text, char* out,
                                size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
