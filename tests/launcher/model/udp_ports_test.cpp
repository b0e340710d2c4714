// The network-play pages' port helpers: binding tests on this machine (no
// datagram sent) and the address:port texts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "launcher/launcher_udp.h"

namespace {

// A UDP socket on 127.0.0.1 holding a port the system chose; Linux then
// refuses the wildcard bind of the same port.
struct HeldPort {
    int fd = -1;
    // Stays 0 when the bind fails, which the test's ASSERT_GT catches before using the port.
    int port = 0;
    HeldPort() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0 here, which asks the system for an unused port; getsockname then
        // tells which one it gave.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t n = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
            port = ntohs(a.sin_port);
        }
    }
    ~HeldPort() { close(fd); }
};

TEST(UdpPorts, AHeldPortIsSkipped) {
    EXPECT_EQ(zir_net_startup(), 0);
    HeldPort held;
    ASSERT_GT(held.port, 0);
    EXPECT_EQ(launcher_udp_port_available(held.port), 0);
    // Tries up to 8 ports from the held one. Other programs may hold the rest, so -1 is accepted,
    // but a port that is found must lie above the start.
    const int found = launcher_udp_find_free_port(held.port, 8);
    EXPECT_NE(found, held.port);
    if (found != -1) EXPECT_GT(found, held.port);
    // The range is checked before binding: cut to 16 bits, 65536 would become 0, and a bind to
    // port 0 succeeds on some other port.
    for (int port : {0, -1, 65536}) EXPECT_EQ(launcher_udp_port_available(port), 0) << port;
}

TEST(UdpPorts, TheSearchStopsAtTheLastPort) {
    // Hold every port from 65530 to 65535 that is free, so none is left.
    std::vector<int> fds;
    for (int port = 65530; port <= 65535; ++port) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(port));
        // A failed bind means somebody else has the port, which serves the test as well; only
        // sockets that hold a port are kept open.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            fds.push_back(fd);
        else
            close(fd);
    }
    // 32 tries from 65530 would run to 65561, so the port limit has to end the search before the
    // count does.
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);  // never past 65535
    for (int fd : fds) close(fd);
    // With the sockets closed a port is normally free again, but other programs may still hold all
    // six, so both outcomes pass.
    const int found = launcher_udp_find_free_port(65530, 32);
    EXPECT_TRUE(found == -1 || (found >= 65530 && found <= 65535)) << found;
}

TEST(UdpPorts, GuestBindNeedsSixteenBytes) {
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
    char buf[32];
    // Skipped when no port could be prepared, which depends on the machine. The accepted range is
    // 32 ports, starting one above the default 7777.
    if (launcher_udp_prepare_guest_bind(buf, sizeof buf) == 0) {
        EXPECT_EQ(std::strncmp(buf, "0.0.0.0:", 8), 0) << buf;
        const int port = launcher_endpoint_port(buf);
        EXPECT_GE(port, 7778);
        EXPECT_LE(port, 7809);
    }
}

TEST(UdpPorts, EndpointTexts) {
    const struct {
        const char* text;
        int port;
    } ports[] = {{"host:7780", 7780},  {"host:0", 7777}, {"host:70000", 7777},
                 {"[::1]:7780", 7780}, {"host", 7777},   {"host:", 7777},
                 {"", 7777},           {"h:77a7", 77},   {"h:99999999999999999999", 7777}};
    // A missing, zero or too large port gives 7777, including one too long for an integer. Digits
    // are read up to the first other character, so "77a7" gives 77.
    for (const auto& p : ports) EXPECT_EQ(launcher_endpoint_port(p.text), p.port) << p.text;
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);

    const struct {
        const char* text;
        size_t size;
        int port, result;
        const char* after;
    } sets[] = {
        {":5000", 64, 7777, 0, "0.0.0.0:7777"},
        {"lobby.example:1", 64, 7780, 0, "lobby.example:7780"},
        {"[::1]:7780", 64, 8000, 0, "[::1]:8000"},
        {"plain", 64, 9, 0, "plain:9"},
        {"host:1", 64, 0, -1, "host:1"},
        {"host:1", 64, 65536, -1, "host:1"},
        {"host:1", 3, 7777, -1, "host:1"},
        {"host:1", 9, 7777, -1, "host:1"},  // "host:7777" needs 10 bytes with its NUL
        {"host:1", 10, 7777, 0, "host:7777"},
    };
    for (const auto& s : sets) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", s.text);
        EXPECT_EQ(launcher_endpoint_set_port(buf, s.size, s.port), s.result) << s.text;
        EXPECT_STREQ(buf, s.after) << s.text;
    }
    char long_host[200];
    std::memset(long_host, 'a', 100);
    std::snprintf(long_host + 100, sizeof long_host - 100, ":1");
    ASSERT_EQ(launcher_endpoint_set_port(long_host, sizeof long_host, 5), 0);
    // The host is cut to 63 characters even though the buffer has room for all 100.
    EXPECT_EQ(std::string(long_host), std::string(63, 'a') + ":5");
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 5), -1);
}

}  // namespace
