/* The watches here that must see every guest store (the parity trace and
 * the card data watch) keep a bit of the memory module's store-attention
 * word while armed: the bus tests that one word before a store may skip
 * them. The word lives above the recorders; the memory module hands it
 * over when the program starts, and bits set before then go with it. */
#ifndef BRANTOVEX_DIAGNOSTICS_STORE_WATCH_H
#define BRANTOVEX_DIAGNOSTICS_STORE_WATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The bits of the word the recorders keep. */
#define DIAG_STORE_WATCH_PARITY 0x100u
#define DIAG_STORE_WATCH_CARD 0x200u
#define DIAG_STORE_WATCH_BITS (DIAG_STORE_WATCH_PARITY | DIAG_STORE_WATCH_CARD)

void diag_store_watch_put(uint32_t bit, int on);
/* The word the bits go to from now on; it takes the recorders' bits. */
void diag_store_watch_attach(uint32_t* word);

#ifdef __cplusplus
}
#endif

#endif
