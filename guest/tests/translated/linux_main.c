/* Linux twin of the test program for qemu-mipsel: prints the shared
 * results, one hexadecimal word a line. */
#include <stdio.h>

#include "compute.h"

int main(void) {
    unsigned int out[COMPUTE_RESULTS];
    compute_all(out);
    for (int i = 0; i < COMPUTE_RESULTS; i++) printf("%08X\n", out[i]);
    return 0;
}
