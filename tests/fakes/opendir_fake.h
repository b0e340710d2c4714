// An opendir() stand-in for tests of a folder that cannot be listed: while
// g_fail_opendir_path is not empty, opening exactly that folder fails with
// g_fail_opendir_errno (permission bits cannot make it fail for a test
// running as root). Other folders open as usual.
#pragma once

#include <string>

extern std::string g_fail_opendir_path;
extern int g_fail_opendir_errno;
