#include "runtime/devices/dma/dma_host_hooks.h"

namespace {

void no_capture(uint32_t, uint32_t) {}
void no_capture_of(uint32_t, uint32_t, const uint8_t*) {}
void no_list(uint32_t) {}
void no_list_word(uint32_t, uint32_t) {}

}  // namespace

extern "C" {

constinit DmaHostHooks g_dma_host_hooks = {no_capture, no_capture_of, no_list, no_list_word,
                                           no_list_word};

void dma_attach_host_hooks(const DmaHostHooks* hooks) {
    DmaHostHooks& h = g_dma_host_hooks;
    if (hooks->capture_before) h.capture_before = hooks->capture_before;
    if (hooks->capture_on) h.capture_on = hooks->capture_on;
    if (hooks->list_prepass) h.list_prepass = hooks->list_prepass;
    if (hooks->list_header) h.list_header = hooks->list_header;
    if (hooks->list_node) h.list_node = hooks->list_node;
}

}  // extern "C"
