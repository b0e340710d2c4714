/*
 * Finds bindable UDP ports for network play and reads or replaces the port in an address text.
 * Both searches probe upward through launcher_udp_port_available and take the first hit, while the
 * endpoint functions only handle text and split it at the last colon. Nothing is kept between
 * calls. A port that was found is not reserved, so another program can take it before the caller
 * binds it.
 */
#include "launcher/launcher_udp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/udp_port.h"

namespace {
constexpr int kDefaultPort = 7777;
}

extern "C" {

int zir_net_startup(void) { return 0; }

int launcher_udp_port_available(int port) { return psx_udp_port_bindable(port); }

int launcher_udp_find_free_port(int start, int count) {
    if (start < 1 || start > 65535) start = kDefaultPort;
    if (count <= 0) count = 32;
    // The range is cut at the last port: a start of 65530 with a count of 32 tries only the six
    // ports up to 65535.
    for (int port = start; port < start + count && port <= 65535; ++port)
        if (launcher_udp_port_available(port)) return port;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buf, size_t size) {
    // The range starts one above kDefaultPort, so a guest is never given the default port itself.
    for (int port = 7778; port <= 7809; ++port) {
        if (!launcher_udp_port_available(port)) continue;
        if (buf == nullptr || size < 16) return -1;
        const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
        return n < 0 || size_t(n) >= size ? -1 : 0;
    }
    return -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (endpoint == nullptr) return kDefaultPort;
    const char* colon = std::strrchr(endpoint, ':');
    if (colon == nullptr || colon[1] == 0) return kDefaultPort;
    // A decimal prefix, bounded so a long digit run cannot overflow.
    long value = 0;
    // Reading stops at the first non-digit, so ":8000x" gives 8000. ":70000" passes the limit at
    // its fifth digit and falls back to the default.
    for (const char* p = colon + 1; *p >= '0' && *p <= '9' && value <= 65535; ++p)
        value = value * 10 + (*p - '0');
    return value >= 1 && value <= 65535 ? int(value) : kDefaultPort;
}

int launcher_endpoint_set_port(char* endpoint, size_t size, int port) {
    if (endpoint == nullptr || size < 4 || port < 1 || port > 65535) return -1;
    const char* colon = std::strrchr(endpoint, ':');
    const size_t host_len = colon ? size_t(colon - endpoint) : std::strlen(endpoint);
    // The host is copied out first because the result is written back over the same buffer.
    std::string host(endpoint, host_len < 63 ? host_len : 63);
    if (host.empty()) host = "0.0.0.0";
    char out[80];
    std::snprintf(out, sizeof out, "%s:%d", host.c_str(), port);
    // The fit is tested before the copy, so on failure the endpoint keeps its old text.
    if (std::strlen(out) >= size) return -1;
    std::memcpy(endpoint, out, std::strlen(out) + 1);
    return 0;
}

}  // extern "C"
