// A heap buffer that grows to the largest size asked of it and is reused, so
// frequent saves and digests allocate only when a section grows.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace bx_state {

struct ScratchBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;

    // At least n bytes (one for n = 0), or null when the allocation failed
    // (the old buffer is kept).
    uint8_t* reserve(size_t n) {
        if (n == 0) n = 1;
        if (n <= capacity) return data;
        void* p = realloc(data, n);
        if (!p) return nullptr;
        data = static_cast<uint8_t*>(p);
        capacity = n;
        return data;
    }
};

}  // namespace bx_state
