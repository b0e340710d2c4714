// Where precision geometry and the GTE's correction cache get their memory:
// zero-filled stores and the checkpoint logs that grow by doubling. Either
// may fail; the callers turn a failure into "feature off" or a lossy
// checkpoint.
#ifndef BRANTOVEX_RUNTIME_CORE_PRECISION_ALLOC_H
#define BRANTOVEX_RUNTIME_CORE_PRECISION_ALLOC_H

#include <cstddef>

void* precision_alloc_zeroed(std::size_t bytes);
void* precision_grow(void* block, std::size_t bytes);

// Appends to an undo log that grows by doubling from `first` records;
// false (nothing appended) when it cannot grow.
template <class Record>
bool precision_log_append(Record*& log, std::size_t& cap, std::size_t& n, std::size_t first,
                          const Record& record) {
    if (n == cap) {
        const std::size_t grown_cap = cap ? cap * 2 : first;
        void* grown = precision_grow(log, grown_cap * sizeof(Record));
        if (!grown) return false;
        log = static_cast<Record*>(grown);
        cap = grown_cap;
    }
    log[n++] = record;
    return true;
}

#endif
