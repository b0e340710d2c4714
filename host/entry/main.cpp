// The brantovex program.
#include <cstdio>
#include <cstring>

#include "host/startup/startup.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("brantovex %s\n", BRANTOVEX_VERSION);
        return 0;
    }
    return brantovex_main(argc, argv);
}
