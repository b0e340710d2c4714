/* UDP port helpers of the launcher's network-play pages: the socket library
 * start, free-port tests, a joining player's bind address, and the port of
 * an address:port text. The default game port is 7777. */
#ifndef BRANTOVEX_LAUNCHER_LAUNCHER_UDP_H
#define BRANTOVEX_LAUNCHER_LAUNCHER_UDP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sockets need no library start here: 0, as a successful start. */
int zir_net_startup(void);
/* 1 when UDP port `port` can be bound on all interfaces (closed at once). */
int launcher_udp_port_available(int port);
/* The first bindable port from `start` (7777 when outside 1..65535), trying
 * at most `count` ports (32 when 0 or below) and never past 65535; -1 when
 * none is free. */
int launcher_udp_find_free_port(int start, int count);
/* "0.0.0.0:%d" with the first bindable port of 7778..7809: 0, or -1 when
 * cut short, when buf is null or size below 16, or when none is free. */
int launcher_udp_prepare_guest_bind(char* buf, size_t size);
/* The port after the last ':' when it is 1..65535, else 7777. */
int launcher_endpoint_port(const char* endpoint);
/* Rewrites endpoint as "host:port" (host at most 63 characters, "0.0.0.0"
 * when empty): 0, or -1 for a null text, size below 4, a port outside
 * 1..65535 or a result that does not fit. */
int launcher_endpoint_set_port(char* endpoint, size_t size, int port);

#ifdef __cplusplus
}
#endif

#endif
