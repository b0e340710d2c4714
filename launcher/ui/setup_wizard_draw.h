// Drawing helpers shared by the wizard's pages and the progress modal.
#pragma once

#include <imgui.h>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

inline ImVec4 wz_colour(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
// `text` in `colour`, wrapped at the window-local x `wrap_x`.
void wz_wrapped(const LauncherRgba& colour, const char* text, float wrap_x);
// "OK" in the success colour or "Needed" in the warning colour, then the
// same line.
void wz_badge(bool ok, const LauncherTheme& theme);
// A button that may be disabled; `hover` shows while hovered (also while
// disabled) when not null.
bool wz_button(const char* label, ImVec2 size, bool enabled, const char* hover);
// Text in the link colour, underlined on hover, with the address as hover
// text; a click opens the address in the desktop's browser.
void wz_link(const char* label, const char* address, const LauncherTheme& theme);
// The status line (success colour) and the error line (warning colour) when
// not empty, then 14 pixels.
void wz_status_lines(const LauncherModel* model, const LauncherTheme& theme, float wrap_x);

// The two pages; each ends before its "Quit" button. True when the job has
// started from a button of the page.
bool draw_setup_toolchain_page(LauncherModel* model, const LauncherTheme& theme, float wrap_x);
bool draw_setup_media_page(LauncherModel* model, const LauncherTheme& theme, float wrap_x,
                           int kind);
