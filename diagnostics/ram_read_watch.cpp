/*
 * Forwards watched RAM reads to one attached recorder; a do-nothing default fills the slot
 * otherwise, so the call needs no null check.
 */
#include "diagnostics/debug_server_hooks.h"

namespace {

void record_nothing(uint32_t, uint32_t) {}

void (*s_record)(uint32_t, uint32_t) = record_nothing;

}  // namespace

extern "C" {

int g_ram_read_watch_active;

void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value) { s_record(offset, value); }

void debug_server_attach_ram_read_watch(void (*record)(uint32_t offset, uint32_t value)) {
    s_record = record ? record : record_nothing;
}

}  // extern "C"
