/*
 * Takes precision memory from the C heap; a failure returns null.
 */
#include "runtime/core/precision_alloc.h"

#include <cstdlib>

void* precision_alloc_zeroed(std::size_t bytes) { return std::calloc(1, bytes); }

void* precision_grow(void* block, std::size_t bytes) { return std::realloc(block, bytes); }
