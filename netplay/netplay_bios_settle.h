/* BIOS agreement of a network-play match: every player must boot the same
 * image, so the players' reports settle on the shipped open BIOS, one common
 * retail dump, or a refusal that names the conflict. Also the agreement
 * tokens and the text forms of a BIOS checksum. Pure functions. */
#ifndef BRANTOVEX_NETPLAY_NETPLAY_BIOS_SETTLE_H
#define BRANTOVEX_NETPLAY_NETPLAY_BIOS_SETTLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One player's report, in seat order. */
typedef struct NetplayBiosReport {
    uint32_t reported;
    uint32_t has_openbios;
    uint32_t has_retail;
    uint32_t wants_openbios;
    uint32_t retail_crc; /* 0: none */
    uint32_t wants_retail;
} NetplayBiosReport;

typedef struct NetplayBiosVerdict {
    int32_t status; /* 0 boot the open BIOS, 1 the retail BIOS, 2 refused */
    uint32_t crc;   /* the agreed retail checksum with status 1 */
    int32_t first;  /* with status 2: the first player concerned, else -1 */
    int32_t second; /* with status 2: the player differing from `first`, else -1 */
} NetplayBiosVerdict;

NetplayBiosVerdict netplay_bios_settle(const NetplayBiosReport* reports, int count);
/* 0 "openbios", 1 "scph1001", else "". */
const char* netplay_bios_token(int kind);
/* "%08x", the empty text for 0; nothing for a null out or size 0. */
void netplay_bios_format_crc(uint32_t crc, char* out, size_t size);
/* Exactly eight hex digits between optional blanks; 0 when not a checksum. */
uint32_t netplay_bios_parse_crc(const char* text);
/* The model name of a known retail checksum, else "BIOS %08x". */
void netplay_bios_describe_crc(uint32_t crc, char* out, size_t size);
/* The refusal sentence; empty unless the verdict is a refusal. */
void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict,
                                   const NetplayBiosReport* reports, int count, char* out,
                                   size_t size);

#ifdef __cplusplus
}
static_assert(sizeof(NetplayBiosReport) == 24 && sizeof(NetplayBiosVerdict) == 16,
              "six and four 32-bit words");
#endif

#endif
