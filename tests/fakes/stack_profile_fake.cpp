// The host frontend's stack profile for tests that link the diagnostics
// without the frontend: an empty profile.
#include "host/frontend/stack_profile.h"

extern "C" int stack_profile_json(char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
