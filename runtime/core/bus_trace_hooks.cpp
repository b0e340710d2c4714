// The bus's lockstep and data-shard hooks. A file of its own so that an owner
// attaching its hooks does not pull in the bus.
#include "runtime/core/bus_trace_hooks.h"

#include "platform/take_set_slots.h"

namespace {

uint32_t read_passes(uint32_t, uint32_t, uint32_t value) { return value; }
void write_ignored(uint32_t, uint32_t, uint32_t) {}
void note_ignored(uint32_t, uint32_t) {}
void nothing() {}

}  // namespace

extern "C" {

BusLockstepHooks g_bus_lockstep_hooks = {read_passes, write_ignored, nothing, nothing};
BusDataShardHooks g_bus_data_shard_hooks = {note_ignored, note_ignored, nothing, nothing};

void bus_attach_lockstep_hooks(const BusLockstepHooks* hooks) {
    take_set_slots(g_bus_lockstep_hooks, hooks);
}

void bus_attach_data_shard_hooks(const BusDataShardHooks* hooks) {
    take_set_slots(g_bus_data_shard_hooks, hooks);
}

}  // extern "C"
