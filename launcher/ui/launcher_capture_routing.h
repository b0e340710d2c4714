// Where each SDL event goes while the launcher runs: to ImGui, or to the
// binding capture in progress. Main thread only.
#pragma once

#include <SDL.h>

struct LauncherModel;
struct LauncherGamepadInfo;

struct CaptureRoute {
    bool to_imgui;     // hand the event to ImGui
    bool close;        // the player asked to close the window
    bool arm_pad_nav;  // a pad press reached ImGui: pad navigation may start
};

// Any key, pad, hotkey or camera capture running.
bool launcher_capture_active(const LauncherModel* model);
CaptureRoute launcher_route_event(LauncherModel* model, const SDL_Event* e,
                                  const LauncherGamepadInfo* pads, int pad_count);
// Once a frame: ends a wait for release and catches d-pad presses that come
// with no event.
void launcher_capture_pad_check(LauncherModel* model, const LauncherGamepadInfo* pads,
                                int pad_count);
