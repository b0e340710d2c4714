/*
 * Answers for the launcher window at once with a preset aspect, and registers an SDL event watch
 * that keeps the size of windows shown afterwards.
 */
#include "launcher_choice_fake.h"

#include <SDL2/SDL.h>

LauncherChoiceFake g_launcher_choice_fake;

namespace {

int note_shown_window(void*, SDL_Event* e) {
    // The event carries just a window id, so the size is asked of the window itself.
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_SHOWN)
        if (SDL_Window* w = SDL_GetWindowFromID(e->window.windowID))
            SDL_GetWindowSize(w, &g_launcher_choice_fake.window_w,
                              &g_launcher_choice_fake.window_h);
    // SDL ignores the return value of an event watch.
    return 1;
}

}  // namespace

int launcher_choice_fake_run_window(const char*, TarvoLauncherCSettings* settings,
                                    const TarvoLauncherCConfig*, const char*, const char*,
                                    char* out_path, size_t out_size) {
    g_launcher_choice_fake.calls++;
    SDL_AddEventWatch(note_shown_window, nullptr);
    settings->display_aspect = g_launcher_choice_fake.display_aspect;
    if (out_path != nullptr && out_size > 0) out_path[0] = 0;  // the disc it was shown
    return 0;
}
