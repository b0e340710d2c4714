/*
 * Takes the place of pthread_create for the program, failing on demand and otherwise forwarding to
 * the real one.
 */
#include "fakes/thread_create_fake.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

bool g_fail_thread_create = false;

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    if (g_fail_thread_create) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT skips this definition, which would otherwise call itself.
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, start, arg);
}
