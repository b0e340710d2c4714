/*
 * Turns netplay outcomes into sentences for the player. One function looks a reason key up in a
 * constant table; the other picks a sentence from the failure code, then the stage, then the
 * system error, and formats it into the caller's buffer. Neither keeps state between calls, so
 * they can be called in any order.
 */
#include "netplay/netplay_exit_reason.h"

#include <cstdio>
#include <cstring>

namespace {

struct Reason {
    const char* key;
    const char* sentence;
};

// The lookup visits all six entries and compares each key, so the size must match the rows: a
// spare entry would have a null key, which strcmp cannot take.
const Reason k_reasons[6] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot "
     "settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

// A system-error text worth showing: non-empty, at most 80 characters, all
// printable ASCII (a line feed would break the one-line message).
bool printable(const char* text) {
    if (text == nullptr || text[0] == 0) return false;
    size_t n = 0;
    // The limit is tested after the terminator: 80 characters end the loop at n = 80 and pass,
    // while an 81st is rejected there. Bytes above 0x7F fail whether char is signed (negative,
    // below 0x20) or unsigned (above 0x7E).
    for (; text[n] != 0; n++)
        if (n >= 80 || text[n] < 0x20 || text[n] > 0x7E) return false;
    return true;
}

// The same failure has different numbers on different systems, so each sentence below accepts
// three.
bool is_one_of(int v, int a, int b, int c) { return v == a || v == b || v == c; }

}  // namespace

// The result points into constant data: the caller must not free or change it, and it stays valid
// for the whole run.
extern "C" const char* netplay_exit_reason_text(const char* key) {
    if (key == nullptr) return nullptr;
    for (const Reason& r : k_reasons)
        if (std::strcmp(r.key, key) == 0) return r.sentence;
    return nullptr;
}

extern "C" void netplay_start_failure_text(int code, int has_library, const char* bind,
                                           const char* peer, int stage, int sys_error,
                                           const char* sys_text, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0) return;
    out[0] = 0;
    if (bind == nullptr) bind = "";
    if (peer == nullptr) peer = "";

    // The listen address split at its last colon.
    char host[64] = "", port[64] = "";
    if (const char* colon = std::strrchr(bind, ':'); colon != nullptr && colon - bind <= 63) {
        const int host_len = int(colon - bind);
        // ":7777" names no host, so the message shows the address that stands for all interfaces.
        if (host_len == 0)
            std::snprintf(host, sizeof host, "0.0.0.0");
        else
            std::snprintf(host, sizeof host, "%.*s", host_len, bind);
        std::snprintf(port, sizeof port, "%s", colon + 1);
    }
    // Large enough for the longest case: 14 characters of lead text, 11 for the number, 2 for the
    // separator, 80 of system text, the closing bracket and the terminator make 109.
    char suffix[112];
    if (printable(sys_text))
        std::snprintf(suffix, sizeof suffix, "(system error %d: %s)", sys_error, sys_text);
    else
        std::snprintf(suffix, sizeof suffix, "(system error %d)", sys_error);

    if (has_library == 0) {
        std::snprintf(out, out_size,
                      "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3 && stage == 1) {
        // Recognised errors print the number alone because the sentence explains the cause; the
        // last branch uses the suffix, with the system's own text when printable. The cuts fit the
        // longest port, 65535, and the longest dotted IPv4 address, 15 characters.
        if (sys_error == 13 || sys_error == 10013)
            std::snprintf(out, out_size,
                          "Netplay could not open UDP port %.5s on %.15s (system error %d). The "
                          "operating system does not allow this port. Choose another port and "
                          "start again.",
                          port, host, sys_error);
        else if (is_one_of(sys_error, 48, 98, 10048))
            std::snprintf(out, out_size,
                          "Netplay could not open UDP port %.5s on %.15s (system error %d). "
                          "Another program or the operating system holds that port. Choose "
                          "another port and start again.",
                          port, host, sys_error);
        else if (is_one_of(sys_error, 49, 99, 10049))
            std::snprintf(out, out_size,
                          "Netplay could not listen on %.15s (system error %d). That address is "
                          "not one of this computer's addresses. Check the listen address and "
                          "start again.",
                          host, sys_error);
        else
            std::snprintf(out, out_size, "Netplay could not open UDP port %.5s on %.15s %s.", port,
                          host, suffix);
    } else if (code == -3 && stage == 3) {
        std::snprintf(out, out_size, "Netplay could not open a network socket %s.", suffix);
    } else if (code == -3 && stage == 2) {
        // Shows bind as it was given, since text that failed to parse may have no usable host and
        // port.
        std::snprintf(out, out_size,
                      "Netplay could not start: \"%.60s\" is not an address and a port to listen "
                      "on.",
                      bind);
    } else if (code == -3 && stage == 4) {
        std::snprintf(out, out_size,
                      "Netplay could not start: the other player's address \"%.60s\" could not "
                      "be used.",
                      peer);
    } else if (code == -3) {
        // Reached for -3 with a stage outside 1 to 4, so the stage tests must stay above it.
        std::snprintf(out, out_size, "Netplay could not start its connection on %.60s.", bind);
    } else if (code == -4) {
        std::snprintf(out, out_size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(out, out_size, "Netplay could not start (code %d).", code);
    }
}
