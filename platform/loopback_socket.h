/* TCP on the loopback interface only, for local tools such as the debug
 * server: a listening socket bound to 127.0.0.1, accepting only loopback
 * peers, with bounded receives and sends. */
#ifndef BRANTOVEX_PLATFORM_LOOPBACK_SOCKET_H
#define BRANTOVEX_PLATFORM_LOOPBACK_SOCKET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PsxListenStep {
    PSX_LISTEN_OK = 0,
    PSX_LISTEN_SOCKET = 1,
    PSX_LISTEN_BIND = 2
} PsxListenStep;

/* Creates a close-on-exec TCP socket with address reuse, bound to
 * 127.0.0.1:port and listening. Returns the handle, or -1 with *step saying
 * which call failed and *err its errno. */
int psx_loopback_listen(int port, int backlog, PsxListenStep* step, int* err);

/* Waits up to timeout_ms for a connection; returns its close-on-exec handle,
 * or -1 on time-out or failure. A peer that is not on 127.0.0.0/8 is closed
 * and counts as a failure. */
int psx_loopback_accept(int listen_fd, int timeout_ms);

/* Receives until a newline, cap - 1 bytes, the peer closing, or timeout_ms
 * passing. Returns the line length (the newline and one carriage return
 * before it removed, NUL-terminated), or -1 when no line was completed. */
long psx_socket_recv_line(int fd, char* buf, size_t cap, int timeout_ms);

/* Sends len bytes in pieces of at most `piece` bytes, each send waiting at
 * most per_send_ms, stopping once total_ms have passed; `progress` (may be
 * null) is called after every piece. Returns the bytes sent. */
size_t psx_socket_send_all(int fd, const void* data, size_t len, size_t piece, int per_send_ms,
                           int total_ms, void (*progress)(void));

/* Ends a receive or send another thread is blocked in on fd. */
void psx_socket_wake(int fd);
void psx_socket_close(int fd);

#ifdef __cplusplus
}
#endif

#endif
