// The display panel ("video" on the Settings page): which rows the host's
// offers bring, in drawing order, and their drawing.
#ifndef BRANTOVEX_LAUNCHER_UI_DISPLAY_PANEL_H
#define BRANTOVEX_LAUNCHER_UI_DISPLAY_PANEL_H

#include <vector>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

enum class DisplayRow {
    WindowSize,
    WindowScale,
    IntegerScaling,
    Renderer,
    RendererNote,
    InternalResolution,
    InternalResolutionNote,
    Supersampling,
    Fullscreen,
    ScreenLayout,
    Aspect,
    ScalingFilter,
    TextureFiltering,
    LinearFiltering,
    FrameBlending,
    Antialiasing,
    FmvFiltering,
    AffineSmoothing,
    Shader,
    PerspectiveTextures,
    ScreenModel,
    Scanlines,
    ScanlineStrength,
    FrameInterpolation,
    PresentationTarget,
    VSync,
    SkipFmvs,
    Rewind,
    RewindBuffer,
    RewindInterval,
    RunAhead,
    HdTextures,
    // The basic layout's own forms.
    VSyncCheckbox,
    HdTexturePack,
};

// Whether the host offers any row of the full layout.
bool display_full_layout(const LauncherModel* model);
// The rows the model's offers and values bring, in drawing order.
std::vector<DisplayRow> display_rows(const LauncherModel* model);
// The renderer combo's entries: indices whose label is not empty.
std::vector<int> renderer_entries(const LauncherModel* model);
// The rewind-interval hover text, listing the interval choices.
const char* rewind_interval_hover_text();

void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);

#endif
