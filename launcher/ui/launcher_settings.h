// The Settings view of the launcher: the page layout in one or two columns,
// the option rows the display panel shares, the row shape every settings
// panel draws with, and hover texts with the launcher's own delay (ImGui 1.86
// knows none). Main thread only, inside a frame.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_SETTINGS_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_SETTINGS_H

#include <imgui.h>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

// Whether the last page layout used two columns; the audio and display
// panels size their frames by it.
extern bool g_settings_two_col;

// How long an item is hovered before a delayed hover text shows, seconds.
inline constexpr float kHoverDelay = 0.40f;

// The page: display on the left, the other panels stacked on the right, or
// everything in one column when the window is narrow.
void draw_settings(LauncherModel* model, const LauncherTheme& theme);
// The column decision for `avail` units with the theme's gap.
bool settings_two_columns(float avail, float gap);

// Option rows of the display panel.
void row_window_scale(LauncherModel* model, const LauncherTheme& theme);
void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);
bool aspect_row_offered(const LauncherModel* model);

// Whether a shader preset file is the stored shader path: the same file, or
// the same once the stored path is resolved beside the program.
bool shader_path_matches(const char* preset_path, const char* stored_path);

// A translated label in the muted colour, aligned to the frame padding, and
// the cursor the label gap after it on the same line.
void muted_label(const char* label, const LauncherTheme& theme);
// The row shape: the translated label in the muted colour, then the cursor
// moved right so that a control `control_width` wide ends at the right edge
// (at least `gap` after the label).
void settings_row_label(const char* label, float control_width, const LauncherTheme& theme);
// On the same line, the cursor moved so that a control `control_width` wide
// ends at the right edge of the region (never back over the last item).
void move_to_right_edge(float control_width);
// The hover text of the last item: at once, or after kHoverDelay; shown for
// disabled items too. `wrap` > 0 wraps it at that width.
void hover_text(const char* text, bool delayed, float wrap = 0);
// A theme colour as ImGui takes it.
ImVec4 theme_colour(const LauncherRgba& colour);

// A child whose height follows its content: ImGui 1.86 has no auto-resize
// child, so it takes the height measured in the previous frame. `end_auto_child`
// measures and ends it.
bool begin_auto_child(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void end_auto_child();
// A bordered panel frame around `body`: content-sized when `grows`, else
// filling the fixed height of its row without scrolling.
void settings_panel_frame(const char* id, bool grows, LauncherModel* model,
                          const LauncherTheme& theme,
                          void (*body)(LauncherModel*, const LauncherTheme&));

#endif
