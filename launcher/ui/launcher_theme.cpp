/*
 * Turns a console name into a filled-in LauncherTheme. launcher_palette_family looks at no more
 * than the first three characters and picks a family, and launcher_theme_by_name uses that value
 * as the column of kPalette to copy thirteen colours. The status colours, spacings and sizes are
 * the same for every family, and only the scanlines flag also depends on it. The rows of the
 * table, the pointer list that receives them and the family values have to keep the same order.
 * Nothing is kept between calls, and a null or unknown name gives the "other" family.
 */
#include "launcher/ui/launcher_theme.h"

#include <cctype>

namespace {

// Palette colours by row (bg … text_dim) and family (ps, gba, gbc, gb, ge,
// nds, n64, nes, other), r g b with alpha 1.
constexpr int kPaletteColours = 13;
// The order is colour, family, channel, so a new family needs one more entry in each of the
// thirteen blocks. An entry left out at the end of a block compiles and becomes black. Row 7,
// column 1, for example, is the second accent: 0.463, 0.427, 0.945.
constexpr float kPalette[kPaletteColours][LAUNCHER_PALETTE_COUNT][3] = {
    // bg
    {{0.039f, 0.047f, 0.078f},
     {0.047f, 0.043f, 0.090f},
     {0.055f, 0.039f, 0.063f},
     {0.043f, 0.055f, 0.031f},
     {0.035f, 0.047f, 0.075f},
     {0.035f, 0.043f, 0.055f},
     {0.075f, 0.078f, 0.086f},
     {0.051f, 0.055f, 0.063f},
     {0.039f, 0.051f, 0.086f}},
    // bg_mid
    {{0.063f, 0.078f, 0.122f},
     {0.082f, 0.075f, 0.145f},
     {0.090f, 0.063f, 0.102f},
     {0.071f, 0.090f, 0.051f},
     {0.059f, 0.082f, 0.129f},
     {0.059f, 0.071f, 0.086f},
     {0.106f, 0.110f, 0.122f},
     {0.086f, 0.094f, 0.106f},
     {0.071f, 0.090f, 0.145f}},
    // surface
    {{0.071f, 0.094f, 0.149f},
     {0.094f, 0.086f, 0.165f},
     {0.102f, 0.071f, 0.114f},
     {0.082f, 0.102f, 0.059f},
     {0.067f, 0.094f, 0.149f},
     {0.075f, 0.086f, 0.102f},
     {0.098f, 0.102f, 0.114f},
     {0.098f, 0.106f, 0.118f},
     {0.078f, 0.102f, 0.157f}},
    // surface_raised
    {{0.110f, 0.153f, 0.251f},
     {0.145f, 0.133f, 0.247f},
     {0.157f, 0.106f, 0.176f},
     {0.122f, 0.153f, 0.086f},
     {0.106f, 0.153f, 0.235f},
     {0.114f, 0.133f, 0.157f},
     {0.145f, 0.153f, 0.169f},
     {0.149f, 0.161f, 0.180f},
     {0.125f, 0.165f, 0.243f}},
    // control
    {{0.086f, 0.114f, 0.180f},
     {0.118f, 0.110f, 0.200f},
     {0.129f, 0.090f, 0.145f},
     {0.098f, 0.125f, 0.071f},
     {0.082f, 0.114f, 0.176f},
     {0.094f, 0.110f, 0.129f},
     {0.125f, 0.129f, 0.145f},
     {0.125f, 0.137f, 0.153f},
     {0.106f, 0.137f, 0.208f}},
    // control_hover
    {{0.129f, 0.176f, 0.271f},
     {0.161f, 0.149f, 0.271f},
     {0.180f, 0.125f, 0.204f},
     {0.141f, 0.176f, 0.098f},
     {0.122f, 0.173f, 0.263f},
     {0.133f, 0.165f, 0.192f},
     {0.176f, 0.184f, 0.204f},
     {0.173f, 0.188f, 0.212f},
     {0.145f, 0.188f, 0.278f}},
    // border
    {{0.157f, 0.196f, 0.282f},
     {0.204f, 0.188f, 0.325f},
     {0.235f, 0.161f, 0.263f},
     {0.180f, 0.220f, 0.125f},
     {0.149f, 0.204f, 0.298f},
     {0.204f, 0.235f, 0.267f},
     {0.204f, 0.212f, 0.235f},
     {0.200f, 0.216f, 0.239f},
     {0.169f, 0.208f, 0.314f}},
    // accent
    {{0.180f, 0.490f, 1.000f},
     {0.463f, 0.427f, 0.945f},
     {0.859f, 0.239f, 0.616f},
     {0.545f, 0.675f, 0.059f},
     {0.090f, 0.635f, 0.902f},
     {0.078f, 0.788f, 0.886f},
     {0.878f, 0.227f, 0.184f},
     {0.898f, 0.196f, 0.153f},
     {0.604f, 0.361f, 1.000f}},
    // accent_deep
    {{0.102f, 0.353f, 0.839f},
     {0.325f, 0.290f, 0.741f},
     {0.643f, 0.157f, 0.451f},
     {0.376f, 0.510f, 0.098f},
     {0.055f, 0.451f, 0.702f},
     {0.047f, 0.553f, 0.667f},
     {0.686f, 0.145f, 0.114f},
     {0.659f, 0.118f, 0.090f},
     {0.431f, 0.247f, 0.812f}},
    // on_accent
    {{1.000f, 1.000f, 1.000f},
     {1.000f, 1.000f, 1.000f},
     {1.000f, 1.000f, 1.000f},
     {0.043f, 0.055f, 0.031f},
     {1.000f, 1.000f, 1.000f},
     {0.020f, 0.043f, 0.055f},
     {1.000f, 1.000f, 1.000f},
     {1.000f, 1.000f, 1.000f},
     {1.000f, 1.000f, 1.000f}},
    // highlight
    {{0.180f, 0.490f, 1.000f},
     {0.463f, 0.427f, 0.945f},
     {0.604f, 0.361f, 1.000f},
     {0.604f, 0.361f, 1.000f},
     {0.090f, 0.635f, 0.902f},
     {0.329f, 0.573f, 0.929f},
     {0.204f, 0.451f, 0.878f},
     {0.898f, 0.196f, 0.153f},
     {0.604f, 0.361f, 1.000f}},
    // text
    {{0.910f, 0.925f, 0.961f},
     {0.922f, 0.918f, 0.957f},
     {0.937f, 0.918f, 0.945f},
     {0.914f, 0.929f, 0.878f},
     {0.914f, 0.929f, 0.961f},
     {0.925f, 0.941f, 0.957f},
     {0.929f, 0.933f, 0.945f},
     {0.925f, 0.925f, 0.933f},
     {0.925f, 0.933f, 0.965f}},
    // text_dim
    {{0.494f, 0.541f, 0.639f},
     {0.525f, 0.510f, 0.647f},
     {0.596f, 0.541f, 0.620f},
     {0.545f, 0.573f, 0.475f},
     {0.498f, 0.545f, 0.643f},
     {0.557f, 0.596f, 0.639f},
     {0.541f, 0.557f, 0.596f},
     {0.541f, 0.557f, 0.588f},
     {0.529f, 0.565f, 0.659f}},
};

// The cast matters because tolower is undefined for negative values, which a plain char may hold.
// `lower` has to be lower case already, and the terminating zero matches no letter, so a name that
// ends early simply fails.
bool letter_is(const char* name, int i, char lower) {
    return std::tolower(static_cast<unsigned char>(name[i])) == lower;
}

LauncherRgba rgba(const float* c, float a = 1.0f) { return {c[0], c[1], c[2], a}; }

}  // namespace

// Only the start of the name counts, in either case: "PSX" and "ps2" both give the PS family.
// "snes" begins with another letter and so falls to the last return.
extern "C" LauncherPaletteFamily launcher_palette_family(const char* name) {
    if (!name || !name[0]) return LAUNCHER_PALETTE_OTHER;
    if (letter_is(name, 0, 'p'))
        return letter_is(name, 1, 's') ? LAUNCHER_PALETTE_PS : LAUNCHER_PALETTE_OTHER;
    // The third letter only separates the gb names, so "gb" and "gbx" both end as GB. It is read
    // after the second has matched, so "g" alone never leads past its terminator.
    if (letter_is(name, 0, 'g')) {
        if (letter_is(name, 1, 'e')) return LAUNCHER_PALETTE_GE;
        if (!letter_is(name, 1, 'b')) return LAUNCHER_PALETTE_OTHER;
        if (letter_is(name, 2, 'a')) return LAUNCHER_PALETTE_GBA;
        if (letter_is(name, 2, 'c')) return LAUNCHER_PALETTE_GBC;
        return LAUNCHER_PALETTE_GB;
    }
    // Each character is read only once the one before it has matched, so "n" and "n6" stay within
    // the string. A name such as "neo" passes none of the three tests and leaves the block for
    // OTHER.
    if (letter_is(name, 0, 'n') && name[1]) {
        if (letter_is(name, 1, 'd') && letter_is(name, 2, 's')) return LAUNCHER_PALETTE_NDS;
        if (name[1] == '6' && name[2] == '4') return LAUNCHER_PALETTE_N64;
        if (letter_is(name, 1, 'e') && letter_is(name, 2, 's')) return LAUNCHER_PALETTE_NES;
    }
    return LAUNCHER_PALETTE_OTHER;
}

// Fills the caller's record and returns the same pointer, or null when given null. The name may be
// null, as it is when the launcher runs without a config.
extern "C" LauncherTheme* launcher_theme_by_name(LauncherTheme* theme, const char* name) {
    if (!theme) return theme;
    const int f = launcher_palette_family(name);
    // Entry c receives row c of kPalette, so this list has to follow the table's row order: entry
    // 7 is accent and takes row 7. Swapping two entries would still compile and only show as wrong
    // colours.
    LauncherRgba* colours[kPaletteColours] = {
        &theme->bg,          &theme->bg_mid,        &theme->surface,   &theme->surface_raised,
        &theme->control,     &theme->control_hover, &theme->border,    &theme->accent,
        &theme->accent_deep, &theme->on_accent,     &theme->highlight, &theme->text,
        &theme->text_dim};
    for (int c = 0; c < kPaletteColours; ++c) *colours[c] = rgba(kPalette[c][f]);
    constexpr float kOk[3] = {0.275f, 0.890f, 0.608f};
    constexpr float kWarn[3] = {0.961f, 0.698f, 0.235f};
    constexpr float kFocus[3] = {0.220f, 0.882f, 0.902f};
    constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};
    theme->ok = rgba(kOk);
    theme->warn = rgba(kWarn);
    theme->focus = rgba(kFocus);
    // The one colour here that is not opaque: black at alpha 0.18 lets the picture beneath show
    // through.
    theme->scanline_colour = rgba(kBlack, 0.18f);
    // The layout code takes its gaps from these values: the Settings page uses space_m, 16, both
    // between its panels and in its two-column decision.
    theme->space_xs = 4;
    theme->space_s = 8;
    theme->space_m = 16;
    theme->space_l = 24;
    theme->rounding_s = 6;
    theme->rounding_l = 14;
    theme->row_height = 44;
    theme->font_size = 18;
    theme->extra_metric_1 = 34;
    theme->extra_metric_2 = 13;
    theme->focus_width = 2.5f;
    // Set to true or false on every call, so a record reused for another console does not keep the
    // earlier flag.
    theme->scanlines =
        f == LAUNCHER_PALETTE_GE || f == LAUNCHER_PALETTE_NES || f == LAUNCHER_PALETTE_OTHER;
    return theme;
}
