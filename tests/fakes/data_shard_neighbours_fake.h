// Fakes of what the data-shard store calls: guest RAM and scratchpad as
// plain buffers, the byte store of the bus, code-write marking, the clock
// (a plain count with an open batch) and the interrupt check. Every replay
// store, marked range and interrupt check is recorded.
#ifndef BRANTOVEX_TESTS_FAKES_DATA_SHARD_NEIGHBOURS_FAKE_H
#define BRANTOVEX_TESTS_FAKES_DATA_SHARD_NEIGHBOURS_FAKE_H

#include <cstdint>
#include <vector>

namespace fake_ds {

struct Check {
    uint64_t clock;  // when the check ran
    uint32_t pc;
};

struct State {
    std::vector<uint32_t> byte_stores;                      // addresses, in order
    std::vector<std::pair<uint32_t, uint32_t>> executable;  // marked ranges
    std::vector<Check> checks;
};

State& state();
// Clears the records, RAM, scratchpad and clock; 2 MiB of RAM.
void reset();
// The scratchpad buffer.
uint8_t* scratchpad();

}  // namespace fake_ds

#endif
