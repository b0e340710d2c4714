// The brantovex program. The start-up sequence grows here as the devices
// and the frontend arrive.
#include <cstdio>
#include <cstring>

#include "diagnostics/crash_trace.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    psx_crash_trace_install_handlers();
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("brantovex %s\n", BRANTOVEX_VERSION);
        return 0;
    }
    std::printf("brantovex: %s, runtime core only; nothing to run yet\n", BRANTOVEX_VERSION);
    return 0;
}
