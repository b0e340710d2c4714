/*
 * Wraps calloc and realloc with failure switches.
 */
#include "fakes/precision_alloc_fake.h"

#include <cstdlib>

#include "runtime/core/precision_alloc.h"

bool g_precision_fail_zeroed = false;
bool g_precision_fail_grow = false;

void* precision_alloc_zeroed(std::size_t bytes) {
    return g_precision_fail_zeroed ? nullptr : std::calloc(1, bytes);
}

// A forced failure leaves the old block valid and still the caller's, as realloc does.
void* precision_grow(void* block, std::size_t bytes) {
    return g_precision_fail_grow ? nullptr : std::realloc(block, bytes);
}
