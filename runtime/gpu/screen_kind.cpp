// Names of the screen-colour models, apart from the colour tables so that a
// name lookup does not bring the tables in.
#include <cstring>

#include "runtime/gpu/display_colour.h"

namespace {
const char* const kScreenKindNames[4] = {"raw", "crt", "composite", "trinitron"};
}  // namespace

extern "C" const char* screen_kind_name(int kind) { return kScreenKindNames[kind & 3]; }

extern "C" bool screen_kind_from_name(const char* name, int* kind) {
    if (!name || !kind) return false;
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(name, kScreenKindNames[i]) == 0) {
            *kind = i;
            return true;
        }
    }
    return false;
}
