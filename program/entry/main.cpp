// The brantovex program.
#include <cstdio>
#include <cstring>

#include "program/program_main.h"

// Answers --version before any start-up work, and only as the first argument.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("brantovex %s\n", BRANTOVEX_VERSION);
        return 0;
    }
    return program_main(argc, argv);
}
