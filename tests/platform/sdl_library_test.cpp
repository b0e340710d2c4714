#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>

#include "platform/sdl_library.h"

namespace {

bool sdl_mapped() {
    void* h = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// In a child process of its own, so no earlier test has opened SDL: the
// checks exit with the number of the first one that fails.
int first_calls() {
    if (sdl_mapped() || psx_sdl_loaded()) return 1;  // not even mapped at start
    SDL_Quit();                                      // what a headless run ends with
    if (sdl_mapped() || psx_sdl_loaded()) return 2;
    if (SDL_WasInit(SDL_INIT_EVERYTHING) != 0) return 3;  // the first real call opens it
    if (!sdl_mapped() || !psx_sdl_loaded()) return 4;
    if (SDL_Init(0) != 0) return 5;
    SDL_version v;
    SDL_GetVersion(&v);
    if (v.major != 2) return 6;
    SDL_Quit();
    return 0;
}

}  // namespace

TEST(SdlLibrary, OpenedAtTheFirstCallThatNeedsIt) {
    EXPECT_EXIT(std::exit(first_calls()), testing::ExitedWithCode(0), "");
}
