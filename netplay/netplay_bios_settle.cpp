/*
 * Decides from the players' reports which BIOS a match boots, and turns the outcome into text.
 * netplay_bios_settle goes over the reports twice: first for a seat that breaks agreement on a
 * retail checksum, then for what the seats have and want. On a refusal its verdict holds seat
 * indexes and no checksums, so netplay_bios_describe_refusal needs the same reports array again.
 * The functions keep no state between calls.
 */
#include "netplay/netplay_bios_settle.h"

#include <cstdio>

#include "runtime/dispatch/bios_module.h"

namespace {

// A checksum of 0 stands for none, so a seat that claims a retail image but gives 0 does not
// count.
bool has_checksum(const NetplayBiosReport& r) {
    return r.reported != 0 && r.has_retail != 0 && r.retail_crc != 0;
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t hex_value(char c) {
    if (c <= '9') return uint32_t(c - '0');
    // Setting bit 0x20 turns upper case into lower case: 'B' becomes 'b' and gives 11.
    return uint32_t((c | 0x20) - 'a' + 10);
}

}  // namespace

extern "C" NetplayBiosVerdict netplay_bios_settle(const NetplayBiosReport* reports, int count) {
    NetplayBiosVerdict v = {0, 0, -1, -1};
    if (reports == nullptr || count <= 0) return v;

    // The first anomaly in seat order decides who is named.
    bool unanimous = true;
    int reference = -1;
    int first = -1, second = -1;
    for (int i = 0; i < count && unanimous; i++) {
        const NetplayBiosReport& r = reports[i];
        if (!has_checksum(r)) {
            unanimous = false;
            // Leaves second at -1, which later selects the refusal sentence without image names.
            first = i;
        } else if (reference < 0) {
            reference = i;
        } else if (r.retail_crc != reports[reference].retail_crc) {
            unanimous = false;
            // With checksums A, A, B the verdict names seats 0 and 2: the reference is the first
            // seat with a checksum, not the neighbour.
            first = reference;
            second = i;
        }
    }

    bool all_openbios = true, someone_wants_openbios = false, someone_insists_retail = false;
    for (int i = 0; i < count; i++) {
        const NetplayBiosReport& r = reports[i];
        // Seats that did not report have no influence on these three flags.
        if (r.reported == 0) continue;
        if (r.has_openbios == 0) all_openbios = false;
        if (r.wants_openbios != 0) someone_wants_openbios = true;
        if (r.wants_openbios == 0 && r.wants_retail != 0 && r.has_retail != 0)
            someone_insists_retail = true;
    }

    if (unanimous) {
        // A common retail dump still gives way to the open BIOS when every reporting seat has it,
        // someone wants it and no one insists on retail.
        if (!(all_openbios && someone_wants_openbios && !someone_insists_retail)) {
            v.status = 1;
            v.crc = reports[reference].retail_crc;
        }
    } else if (!all_openbios) {
        // Reached only when the open BIOS cannot settle the disagreement; otherwise the verdict
        // keeps status 0.
        v.status = 2;
        v.first = first;
        v.second = second;
    }
    return v;
}

extern "C" const char* netplay_bios_token(int kind) {
    return kind == 0 ? "openbios" : kind == 1 ? "scph1001" : "";
}

extern "C" void netplay_bios_format_crc(uint32_t crc, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    if (crc == 0)
        out[0] = 0;
    else
        std::snprintf(out, size, "%08x", unsigned(crc));
}

extern "C" uint32_t netplay_bios_parse_crc(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t') text++;
    uint32_t crc = 0;
    for (int i = 0; i < 8; i++, text++) {
        // The terminating NUL is not a hex digit either, so a short text ends here and is not read
        // past its end.
        if (!hex_digit(*text)) return 0;
        crc = crc << 4 | hex_value(*text);
    }
    // Only blanks and line ends may follow, so a ninth digit makes the text invalid.
    for (; *text != 0; text++)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return 0;
    return crc;
}

extern "C" void netplay_bios_describe_crc(uint32_t crc, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    // The first matching row supplies the label; an unknown checksum falls through to its hex
    // form.
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc) {
            std::snprintf(out, size, "%s", k.label);
            return;
        }
    std::snprintf(out, size, "BIOS %08x", unsigned(crc));
}

extern "C" void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict,
                                              const NetplayBiosReport* reports, int count,
                                              char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = 0;
    if (verdict == nullptr || verdict->status != 2) return;
    const auto seat = [count](int i) { return i >= 0 && i < count; };
    // A verdict with second at -1 fails the range test and gets the general sentence.
    if (reports != nullptr && seat(verdict->first) && seat(verdict->second)) {
        // snprintf cuts a longer label to 31 characters and still terminates it.
        char a[32], b[32];
        netplay_bios_describe_crc(reports[verdict->first].retail_crc, a, sizeof a);
        netplay_bios_describe_crc(reports[verdict->second].retail_crc, b, sizeof b);
        std::snprintf(out, size,
                      "Players use different BIOS images (%s and %s), and not everyone has "
                      "OpenBIOS. Use the same BIOS dump.",
                      a, b);
    } else {
        std::snprintf(out, size,
                      "A player has no usable BIOS dump for this game (or an older build), and "
                      "not everyone has OpenBIOS.");
    }
}
