// The bus's lockstep and data-shard hooks. A file of its own so that an owner
// attaching its hooks does not pull in the bus.
#include "runtime/core/bus_trace_hooks.h"

namespace {

uint32_t read_passes(uint32_t, uint32_t, uint32_t value) { return value; }
void write_ignored(uint32_t, uint32_t, uint32_t) {}
void note_ignored(uint32_t, uint32_t) {}
void nothing() {}

template <typename T>
void keep_or_take(T& field, T given) {
    if (given != nullptr) field = given;
}

}  // namespace

extern "C" {

BusLockstepHooks g_bus_lockstep_hooks = {read_passes, write_ignored, nothing, nothing};
BusDataShardHooks g_bus_data_shard_hooks = {note_ignored, note_ignored, nothing, nothing};

void bus_attach_lockstep_hooks(const BusLockstepHooks* hooks) {
    if (hooks == nullptr) return;
    keep_or_take(g_bus_lockstep_hooks.read, hooks->read);
    keep_or_take(g_bus_lockstep_hooks.write, hooks->write);
    keep_or_take(g_bus_lockstep_hooks.record_unreplayable, hooks->record_unreplayable);
    keep_or_take(g_bus_lockstep_hooks.exception_entry, hooks->exception_entry);
}

void bus_attach_data_shard_hooks(const BusDataShardHooks* hooks) {
    if (hooks == nullptr) return;
    keep_or_take(g_bus_data_shard_hooks.read, hooks->read);
    keep_or_take(g_bus_data_shard_hooks.write, hooks->write);
    keep_or_take(g_bus_data_shard_hooks.dma_write, hooks->dma_write);
    keep_or_take(g_bus_data_shard_hooks.thread_switch, hooks->thread_switch);
}

}  // extern "C"
