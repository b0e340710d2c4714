/*
 * Tests a port by binding a throwaway UDP socket, so the answer holds only for the moment of the
 * call.
 */
#include "platform/udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int psx_udp_port_bindable(int port) {
    // Checked before the 16-bit cast, where 65536 would wrap to 0, which bind takes as any free
    // port.
    if (port < 1 || port > 65535) return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return bound ? 1 : 0;
}
