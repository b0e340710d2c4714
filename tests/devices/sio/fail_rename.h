// Set by a test to make the final rename of a file replacement fail, as a
// full disk or a crash between writing and renaming would. Defined with the
// rename() stand-in in memcard_test.cpp.
#pragma once

extern bool g_fail_rename;
