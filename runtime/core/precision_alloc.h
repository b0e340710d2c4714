// Where precision geometry and the GTE's correction cache get their memory:
// zero-filled stores and the checkpoint logs that grow by doubling. Either
// may fail; the callers turn a failure into "feature off" or a lossy
// checkpoint.
#ifndef BRANTOVEX_RUNTIME_CORE_PRECISION_ALLOC_H
#define BRANTOVEX_RUNTIME_CORE_PRECISION_ALLOC_H

#include <cstddef>

void* precision_alloc_zeroed(std::size_t bytes);
void* precision_grow(void* block, std::size_t bytes);

#endif
