/*
 * Keeps the recorders' bits in a private word until another is attached; attaching copies those
 * bits over and leaves the new word's others alone.
 */
#include "diagnostics/store_watch.h"

namespace {

uint32_t s_unattached;
uint32_t* s_word = &s_unattached;

}  // namespace

extern "C" {

void diag_store_watch_put(uint32_t bit, int on) {
    *s_word = on ? (*s_word | bit) : (*s_word & ~bit);
}

void diag_store_watch_attach(uint32_t* word) {
    if (word == nullptr) return;
    *word = (*word & ~DIAG_STORE_WATCH_BITS) | (*s_word & DIAG_STORE_WATCH_BITS);
    s_word = word;
}

}  // extern "C"
