#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/lazy_library.h"

// A library that is missing, or lacks a function, ends the program with a
// line that names what needed it, the library and what is wrong.
TEST(LazyLibrary, WhatIsMissingIsNamedBeforeTheProgramEnds) {
    const struct {
        const char* soname;
        const char* function;
        const char* message;
    } cases[] = {
        {"libbrantovex-none.so.0", "f",
         "^brantovex: a test needs libbrantovex-none.so.0, but it could not be loaded \\(.*"
         "libbrantovex-none.so.0.*\\)\n$"},
        {"libc.so.6", "brantovex_no_such_function",
         "^brantovex: a test needs libc.so.6, but it has no brantovex_no_such_function\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        PsxLazyLibrary library{c.soname, "a test"};
        EXPECT_EXIT(psx_lazy_function(library, c.function), testing::ExitedWithCode(1), c.message);
    }
}

TEST(LazyLibrary, OpenedOnceAtTheFirstLookUp) {
    // The library's own functions: under the sanitizers the program's
    // interceptors come first in the default scope.
    void* const own = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(own, nullptr);
    PsxLazyLibrary libc{"libc.so.6", "a test"};
    EXPECT_FALSE(psx_lazy_loaded(libc));
    EXPECT_EQ(psx_lazy_function(libc, "strlen"), dlsym(own, "strlen"));
    EXPECT_TRUE(psx_lazy_loaded(libc));
    void* const handle = libc.handle.load();
    EXPECT_EQ(psx_lazy_function(libc, "memcpy"), dlsym(own, "memcpy"));
    EXPECT_EQ(libc.handle.load(), handle);
    dlclose(own);
}
