// An open() stand-in for tests of a file that exists but cannot be read:
// while g_fail_open_path is not empty, opening exactly that path fails with
// g_fail_open_errno (an I/O error, which permission bits cannot make for a
// test running as root). Other paths open as usual.
#pragma once

#include <string>

extern std::string g_fail_open_path;
extern int g_fail_open_errno;
