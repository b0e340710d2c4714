/*
 * Wraps POSIX sockets for TCP within one machine: the descriptor from psx_loopback_listen goes
 * into psx_loopback_accept, and the connection that yields is read with psx_socket_recv_line and
 * written with psx_socket_send_all. No state is kept between calls, so the caller owns each
 * returned descriptor and closes it. Waiting happens in poll ahead of accept, recv and send, which
 * is what makes the time limits hold.
 */
#include "platform/loopback_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/host_time.h"

extern "C" int psx_loopback_listen(int port, int backlog, PsxListenStep* step, int* err) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (step) *step = PSX_LISTEN_SOCKET;
        if (err) *err = errno;
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        // A failed listen is reported as PSX_LISTEN_BIND too. errno is copied before close, which
        // may overwrite it.
        if (step) *step = PSX_LISTEN_BIND;
        if (err) *err = errno;
        ::close(fd);
        return -1;
    }
    if (step) *step = PSX_LISTEN_OK;
    if (err) *err = 0;
    return fd;
}

extern "C" int psx_loopback_accept(int listen_fd, int timeout_ms) {
    pollfd p{listen_fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return -1;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
        ::close(fd);
        return -1;
    }
    return fd;
}

extern "C" long psx_socket_recv_line(int fd, char* buf, size_t cap, int timeout_ms) {
    if (!buf || cap < 2) return -1;
    // A negative timeout counts as 0, and then the first deadline check below returns -1 before
    // anything is read.
    uint64_t deadline = psx_host_mono_ms() + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
    size_t len = 0;
    for (;;) {
        uint64_t now = psx_host_mono_ms();
        if (now >= deadline) return -1;
        pollfd p{fd, POLLIN, 0};
        // Only the time left is waited for, so a peer that trickles single bytes cannot stretch
        // the total.
        int r = ::poll(&p, 1, static_cast<int>(deadline - now));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        ssize_t n = ::recv(fd, buf + len, cap - 1 - len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        size_t start = len;
        len += static_cast<size_t>(n);
        void* nl = std::memchr(buf + start, '\n', len - start);
        if (nl) {
            len = static_cast<size_t>(static_cast<char*>(nl) - buf);
            break;
        }
        // A full buffer ends the line without a newline: cap 8 gives at most 7 characters and the
        // terminator.
        if (len >= cap - 1) break;
    }
    // For "AB\r\n" len is 3 here, drops to 2, and the terminator replaces the carriage return.
    if (len > 0 && buf[len - 1] == '\r') len--;
    buf[len] = 0;
    return static_cast<long>(len);
}

extern "C" size_t psx_socket_send_all(int fd, const void* data, size_t len, size_t piece,
                                      int per_send_ms, int total_ms, void (*progress)(void)) {
    const char* p = static_cast<const char*>(data);
    uint64_t start = psx_host_mono_ms();
    size_t sent = 0;
    if (piece == 0) piece = len;
    while (sent < len) {
        if (psx_host_mono_ms() - start > static_cast<uint64_t>(total_ms)) break;
        pollfd w{fd, POLLOUT, 0};
        int r = ::poll(&w, 1, per_send_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        size_t want = len - sent < piece ? len - sent : piece;
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT takes
        // what fits now; EAGAIN goes back to poll, so total_ms is checked again.
        ssize_t n = ::send(fd, p + sent, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        if (progress) progress();
    }
    return sent;
}

extern "C" void psx_socket_close(int fd) {
    if (fd >= 0) ::close(fd);
}

extern "C" void psx_socket_wake(int fd) {
    // shutdown wakes the blocked thread but keeps the descriptor number reserved; psx_socket_close
    // is still needed.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}
