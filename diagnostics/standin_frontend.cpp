// Stand-in for the host frontend's stack profile (host), which is not built
// yet: no profile. Delete this file when the frontend provides it.
#include "host/frontend/stack_profile.h"

extern "C" int stack_profile_json(char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
