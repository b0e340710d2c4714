/*
 * Defines the shared diagnostic words, zero at start, with the header's C linkage.
 */
#include "diagnostics/debug_globals.h"

uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
uint64_t s_frame_count;
