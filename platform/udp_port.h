/* Whether a UDP port is free on this machine: a UDP/IPv4 socket bound to the
 * port on all interfaces and closed again at once. No datagram is sent. */
#ifndef BRANTOVEX_PLATFORM_UDP_PORT_H
#define BRANTOVEX_PLATFORM_UDP_PORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a UDP socket can be bound to 0.0.0.0:port; 0 for a port outside
 * 1..65535, a socket that cannot be created or a failed bind. */
int psx_udp_port_bindable(int port);

#ifdef __cplusplus
}
#endif

#endif
