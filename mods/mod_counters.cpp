// Named counters of plugins and runtime modules.
#include "mods/mod_counters.h"

#include <string.h>

namespace {

// One running total. The value only grows, and last_vblank is the VBlank count at the latest add,
// so a reader can tell a busy counter from an idle one.
struct ModCounter {
    const char* name;
    uint64_t value;
    uint64_t last_vblank;
};

struct ModCounterState {
    ModCounter mod_counters[PSX_MOD_COUNTER_CAPACITY];
    // Entries below this index are in use. None is removed or moved, so an index stays with its
    // name.
    uint64_t mod_counter_count;
    uint64_t mod_counter_overflow;
    uint64_t mod_vblanks;
};

ModCounterState s_counters;

}  // namespace

extern "C" {

void psx_mod_counter_add(const char* name, uint32_t amount) {
    if (name == nullptr || name[0] == '\0') return;
    ModCounterState& s = s_counters;
    for (uint64_t i = 0; i < s.mod_counter_count; ++i) {
        ModCounter& c = s.mod_counters[i];
        // Equal pointers skip the strcmp; the strcmp merges equal names held at different
        // addresses.
        if (c.name == name || strcmp(c.name, name) == 0) {
            c.value += amount;
            c.last_vblank = s.mod_vblanks;
            return;
        }
    }
    // Reached only by a new name, so known names go on counting in a full table. The overflow sums
    // amounts, not calls.
    if (s.mod_counter_count == PSX_MOD_COUNTER_CAPACITY) {
        s.mod_counter_overflow += amount;
        return;
    }
    s.mod_counters[s.mod_counter_count++] = {name, amount, s.mod_vblanks};
}

int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* vblanks, int capacity,
                              uint64_t* overflow) {
    const ModCounterState& s = s_counters;
    // A capacity of 10 with 40 in use copies 10 and still returns 40; zero or less copies none.
    const uint64_t n = capacity > 0 && uint64_t(capacity) < s.mod_counter_count
                           ? uint64_t(capacity)
                           : (capacity > 0 ? s.mod_counter_count : 0);
    for (uint64_t i = 0; i < n; ++i) {
        if (names) names[i] = s.mod_counters[i].name;
        if (values) values[i] = s.mod_counters[i].value;
        if (vblanks) vblanks[i] = s.mod_counters[i].last_vblank;
    }
    if (overflow) *overflow = s.mod_counter_overflow;
    return int(s.mod_counter_count);
}

void mod_counters_note_vblank(void) { s_counters.mod_vblanks++; }
uint64_t mod_counters_vblanks(void) { return s_counters.mod_vblanks; }

}  // extern "C"
