// A rename() stand-in for tests of a failed file replacement: while
// g_fail_rename is set, every rename fails with ENOSPC, as on a full disk or
// after a crash between writing and renaming.
#pragma once

extern bool g_fail_rename;
