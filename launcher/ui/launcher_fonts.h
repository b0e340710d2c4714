// The launcher's font atlas: Lato for Latin text, the Japanese and symbol
// fonts merged in when they are installed beside the program, and for every
// character still missing a system font that has it or, failing that, the
// nearest ASCII character, so that no text shows ImGui's "?".
#pragma once

struct ImFont;
struct LauncherTheme;
struct ImFontAtlas;

// System fonts tried, in order, for the characters the launcher's own fonts
// lack (null-terminated).
extern const char* const kLauncherFallbackFonts[];

// Clears the atlas and adds the fonts at `size` pixels (the rasteriser
// density follows `scale`); `fallbacks` is a null-terminated list of font
// files, null for none. Returns the main font.
ImFont* launcher_fonts_add(ImFontAtlas* atlas, float size, float scale,
                           const char* const* fallbacks);
// After the atlas is built: characters of the launcher's texts that no font
// has are drawn as their nearest ASCII form.
void launcher_fonts_remap_missing(ImFontAtlas* atlas);
// ImGui's dark style with the theme's spacing, rounding and colours.
void launcher_style_apply(const LauncherTheme* theme);
