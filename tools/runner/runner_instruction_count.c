/* The counter that translated code built with instruction counting adds to;
 * linked only into runners of such code, which report it at the end. */
#include <stdint.h>

uint64_t g_psx_translated_instructions;
