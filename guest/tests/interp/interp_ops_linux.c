/* The instruction cases as a Linux program for a reference MIPS CPU: one
 * hexadecimal result per line. */
#include <stdio.h>

#include "interp_ops.h"

int main(void)
{
    static unsigned out[INTERP_OPS_MAX];
    unsigned n = interp_ops_run(out);
    for (unsigned i = 0; i < n; i++) printf("%08x\n", out[i]);
    return 0;
}
