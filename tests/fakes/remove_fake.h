// Stand-ins for the C calls that delete files and folders, for tests of a
// failed removal: while g_fail_remove is set, each fails with EACCES. The
// tests run as root, so permissions alone cannot make a removal fail.
#pragma once

extern bool g_fail_remove;
