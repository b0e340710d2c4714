// Reed-Solomon P and Q parity of raw CD data sectors.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the P (0x81C..0x8C7) and Q (0x8C8..0x92F) parity of a 2,352-byte
// Mode 1 or Mode 2 Form 1 sector. The mode byte at 0x00F decides whether the
// header takes part (Mode 1) or counts as zero (Mode 2).
void chd_cd_ecc_generate(uint8_t* sector);

#ifdef __cplusplus
}
#endif
