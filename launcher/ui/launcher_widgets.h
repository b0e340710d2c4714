// The small toolkit every launcher view is drawn with (Dear ImGui, main
// thread, inside a frame): section headings, tick and cross, the glowing
// call-to-action button, left elision, fitted pictures and asset paths.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_WIDGETS_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_WIDGETS_H

#include <imgui.h>

#include <cstddef>
#include <string>

#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_theme.h"

// The current theme of widgets that take none; set by the frame loop.
extern const LauncherTheme* g_th;

void eyebrow_tracked(const char* text);
void state_mark(bool ok, const LauncherTheme& theme);
// True when pressed while enabled.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon);
void elide_left(const char* text, float max_width, char* out, size_t out_size);
void image_fit(const LauncherTexture& texture, float max_width, float max_height);
// A launcher asset named relative to the executable's folder.
std::string asset(const char* relative);
// The same with the folder given (`asset` passes SDL's base path).
std::string asset_in(const char* relative, const char* base);

#endif
