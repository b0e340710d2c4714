/*
 * Keeps one hook record, preset to do-nothing functions, whose slots an attach replaces.
 */
#include "runtime/devices/dma/dma_host_hooks.h"

#include "platform/take_set_slots.h"

namespace {

void no_capture(uint32_t, uint32_t) {}
void no_capture_of(uint32_t, uint32_t, const uint8_t*) {}
void no_list(uint32_t) {}
void no_list_word(uint32_t, uint32_t) {}
constexpr uint32_t kAlwaysWatched = 1;

}  // namespace

extern "C" {

// Constant initialisation sets these defaults before any dynamic initialiser runs, so they cannot
// overwrite hooks another file attached.
constinit DmaHostHooks g_dma_host_hooks = {no_capture,   no_capture_of, no_list,
                                           no_list_word, no_list_word,  &kAlwaysWatched};

void dma_attach_host_hooks(const DmaHostHooks* hooks) { take_set_slots(g_dma_host_hooks, hooks); }

}  // extern "C"
