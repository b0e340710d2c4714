// Launcher palettes chosen by console name.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/ui/launcher_theme.h"

namespace {

// Checks which palette family a console name picks, and that names of one family give the same
// record. theme starts from a fixed byte pattern, so same can compare whole records, padding
// included, without leftover stack bytes making equal ones differ. The null name serves as the
// baseline for the fallback palette.
LauncherTheme theme(const char* name) {
    LauncherTheme t;
    std::memset(&t, 0xCD, sizeof t);  // every field must be written
    launcher_theme_by_name(&t, name);
    return t;
}

bool same(const LauncherTheme& a, const LauncherTheme& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(LauncherTheme, NamesPickPalettes) {
    // Letter case is ignored and a matching start is enough: "gbx" still counts as gb. So "gba"
    // and "gbc" have to be told apart before the shorter "gb", while "snes" does not match through
    // the "nes" inside it.
    struct Case {
        const char* name;
        LauncherPaletteFamily family;
    } cases[] = {
        {"psx", LAUNCHER_PALETTE_PS},      {"PSX", LAUNCHER_PALETTE_PS},
        {"p", LAUNCHER_PALETTE_OTHER},     {"gba", LAUNCHER_PALETTE_GBA},
        {"GbC", LAUNCHER_PALETTE_GBC},     {"gb", LAUNCHER_PALETTE_GB},
        {"gbx", LAUNCHER_PALETTE_GB},      {"genesis", LAUNCHER_PALETTE_GE},
        {"nds", LAUNCHER_PALETTE_NDS},     {"N64", LAUNCHER_PALETTE_N64},
        {"n6", LAUNCHER_PALETTE_OTHER},    {"nes", LAUNCHER_PALETTE_NES},
        {"snes", LAUNCHER_PALETTE_OTHER},  {"", LAUNCHER_PALETTE_OTHER},
        {nullptr, LAUNCHER_PALETTE_OTHER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_palette_family(c.name), c.family) << (c.name ? c.name : "(null)");
}

TEST(LauncherTheme, RecordsByName) {
    const LauncherTheme other = theme(nullptr);
    EXPECT_TRUE(same(theme(""), other));
    EXPECT_TRUE(same(theme("snes"), other));
    EXPECT_TRUE(same(theme("n6"), other));
    EXPECT_EQ(other.scanlines, 1);

    const LauncherTheme ps = theme("psx");
    EXPECT_TRUE(same(theme("PSX"), ps));
    EXPECT_EQ(ps.scanlines, 0);
    EXPECT_FLOAT_EQ(ps.accent.r, 0.180f);
    EXPECT_FLOAT_EQ(ps.accent.b, 1.0f);
    EXPECT_FLOAT_EQ(ps.bg.a, 1.0f);
    EXPECT_FLOAT_EQ(ps.scanline_colour.a, 0.18f);
    EXPECT_FLOAT_EQ(ps.row_height, 44);
    EXPECT_FLOAT_EQ(ps.focus_width, 2.5f);

    const LauncherTheme gb = theme("gb");
    EXPECT_FLOAT_EQ(gb.on_accent.r, 0.043f);
    EXPECT_FLOAT_EQ(gb.on_accent.g, 0.055f);
    EXPECT_FLOAT_EQ(gb.on_accent.b, 0.031f);
    EXPECT_EQ(theme("nes").scanlines, 1);
    // With no record to fill, the call returns null.
    EXPECT_EQ(launcher_theme_by_name(nullptr, "psx"), nullptr);
}

}  // namespace
