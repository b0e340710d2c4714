/* Colours and metrics of the launcher window and of the in-game menu, one
 * palette per console family the launcher library serves. */
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_THEME_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_THEME_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherRgba {
    float r, g, b, a;
} LauncherRgba;

typedef struct LauncherTheme {
    LauncherRgba bg, bg_mid, surface, surface_raised, control, control_hover, border, accent,
        accent_deep, on_accent, highlight, text, text_dim, ok, warn, focus, scanline_colour;
    float space_xs, space_s, space_m, space_l;
    float rounding_s, rounding_l;
    float row_height;
    float font_size;
    /* Set by every palette and read by no view. */
    float extra_metric_1, extra_metric_2;
    float focus_width;
    int scanlines;
} LauncherTheme;

/* Console families, in the order of the palette tables. */
typedef enum LauncherPaletteFamily {
    LAUNCHER_PALETTE_PS,
    LAUNCHER_PALETTE_GBA,
    LAUNCHER_PALETTE_GBC,
    LAUNCHER_PALETTE_GB,
    LAUNCHER_PALETTE_GE,
    LAUNCHER_PALETTE_NDS,
    LAUNCHER_PALETTE_N64,
    LAUNCHER_PALETTE_NES,
    LAUNCHER_PALETTE_OTHER,
    LAUNCHER_PALETTE_COUNT
} LauncherPaletteFamily;

/* The family a console name starts with ("psx" is PS, "snes" OTHER); letters
 * compare case-insensitively, digits exactly; null or empty is OTHER. */
LauncherPaletteFamily launcher_palette_family(const char* name);

/* Fills every field of *theme for the console name; returns theme. */
LauncherTheme* launcher_theme_by_name(LauncherTheme* theme, const char* name);

#ifdef __cplusplus
}
#endif

#endif
