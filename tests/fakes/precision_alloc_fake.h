// Allocation of the precision stores and checkpoint logs, able to fail on
// demand: while a flag is set, that kind of allocation answers null.
#pragma once

extern bool g_precision_fail_zeroed;
extern bool g_precision_fail_grow;
