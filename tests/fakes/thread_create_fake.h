// A pthread_create() stand-in for tests of a writer thread that cannot be
// started: while g_fail_thread_create is set, every thread creation fails
// with EAGAIN, as when the system runs out of threads.
#pragma once

extern bool g_fail_thread_create;
