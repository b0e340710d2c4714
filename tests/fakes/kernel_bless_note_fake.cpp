// Kernel bless's answer to a backend swap, for programs that link the BIOS
// registry without the kernel's verdicts: nothing is kept to forget.
#include "runtime/core/kernel_bless.h"

void psx_kernel_bless_note_backend(void) {}
