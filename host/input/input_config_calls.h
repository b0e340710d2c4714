// The system calls input.ini goes through, so that tests can make one fail
// (a status error, an unreadable file, a full disk) without relying on
// permissions, which root ignores.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct InputIniCalls {
    int (*stat)(const char* path, struct stat* info);
    int (*open_read)(const char* path);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*link)(const char* from, const char* to);
};

// Null restores the system calls.
void input_config_set_calls(const InputIniCalls* calls);
