// The launcher's user interface over an open window: the frame loop and the
// drawing of one frame. Main thread only.
#pragma once

#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

// Runs until the model holds an action or the window is closed; returns
// the action (1 launch or resume, 2 quit, 3 launch after a rebuild).
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model,
                         const LauncherTheme* theme);
// The pointer in UI units from SDL's global mouse state, for video drivers
// whose window events lag (`driver` names SDL's driver); false when the
// driver is not one of those or the window lacks keyboard focus.
bool launcher_mouse_from_global(const char* driver, bool focused, int global_x, int global_y,
                                int window_x, int window_y, float density, float* x, float* y);
// One frame of the launcher, `width` the logical width.
void draw_ui(LauncherModel* model, const LauncherTheme* theme, float width);
// The x of the first of `count` header buttons ending at `right`.
float launcher_header_buttons_x(float right, int count);
// The body's height from the height left below the header.
float launcher_body_height(float available);

// The footer and the first-run wizard, drawn after the body.
void draw_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
