// On-screen messages: the glyphs and the text image, which text shows, the
// volume bar, expiry across the wrap of the 32-bit tick, and the placement
// of every overlay on an SDL software renderer drawing into a surface.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "fakes/display_neighbours_fake.h"
#include "host/frontend/host_osd.h"

namespace {

constexpr uint32_t kDark = 0xFF202020u, kWhite = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;

uint32_t s_now;
uint32_t fake_now() { return s_now; }

class HostOsd : public ::testing::Test {
protected:
    void SetUp() override {
        display_neighbours_fake_reset();
        host_osd_set_clock(fake_now);
        s_now = 1000;
        // Clear whatever an earlier case left showing.
        host_osd_set_status("");
        host_osd_push("x", 1);
        s_now += 10;
        host_osd_show_volume(100, 1);
        s_now += 10;
        host_osd_needs_present();
        host_osd_present_done();
        host_volume_set(100);
    }
    void TearDown() override { host_osd_set_clock(nullptr); }

    static std::vector<uint32_t> image(int* w, int* h) {
        const uint32_t* px = nullptr;
        if (!host_osd_image(&px, w, h)) return {};
        return std::vector<uint32_t>(px, px + size_t(*w) * size_t(*h));
    }
};

// The three glyphs the font must reproduce, bit k of row r = column k.
TEST_F(HostOsd, GlyphsAreDrawnTwiceTheirSizeInsideAFourPixelBorder) {
    struct Glyph {
        char ch;
        uint8_t rows[8];
    };
    const Glyph glyphs[] = {{'!', {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00}},
                            {'A', {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}},
                            {'?', {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00}}};
    // Bytes outside 0x20..0x7E print as '?'.
    host_osd_push("!A?\x01\xC3", 5000);
    int w = 0, h = 0;
    const std::vector<uint32_t> img = image(&w, &h);
    ASSERT_EQ(w, 16 * 5 + 8);
    ASSERT_EQ(h, 24);
    for (int i = 0; i < 5; i++) {
        const Glyph& g = glyphs[i < 3 ? i : 2];
        for (int y = 0; y < 24; y++)
            for (int x = 16 * i; x < 16 * i + 16; x++) {
                const int gx = x - 4 - 16 * i, gy = y - 4;
                const bool set =
                    gx >= 0 && gx < 16 && gy >= 0 && gy < 16 && (g.rows[gy / 2] >> (gx / 2) & 1);
                ASSERT_EQ(img[size_t(y) * w + x], set ? kWhite : kDark)
                    << "char " << i << " at " << x << "," << y;
            }
    }
    for (int y = 0; y < 24; y++)  // the right border
        for (int x = w - 8; x < w; x++) ASSERT_EQ(img[size_t(y) * w + x], kDark);
    // The space is all background; a text longer than 63 characters is cut.
    host_osd_push(std::string(80, ' ').c_str(), 5000);
    const std::vector<uint32_t> blank = image(&w, &h);
    EXPECT_EQ(w, 16 * 63 + 8);
    for (const uint32_t p : blank) ASSERT_EQ(p, kDark);
}

// The font has ASCII only: UTF-8 punctuation of a message is drawn in its
// ASCII form, and any other character as one '?', not a '?' per byte.
TEST_F(HostOsd, UnicodeTextIsDrawnInItsAsciiForm) {
    struct Case {
        const char* text;
        const char* drawn_as;
    };
    const Case cases[] = {
        {"Slot 3 saved \u2014 ok", "Slot 3 saved - ok"},
        {"Loading\u2026", "Loading..."},
        {"\u201Cquoted\u201D it\u2019s", "\"quoted\" it's"},
        {"caf\u00E9 \u3042", "caf? ?"},     // two- and three-byte letters
        {"bad \xE2\x80 end", "bad ? end"},  // a cut sequence
        {"\xF0\x9F\x8E\xAE!", "?!"},        // four bytes
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        host_osd_push(c.drawn_as, 5000);
        const std::vector<uint32_t> want = image(&w, &h);
        host_osd_push(c.text, 5000);
        const std::vector<uint32_t> got = image(&w, &h);
        EXPECT_EQ(w, int(16 * std::strlen(c.drawn_as) + 8)) << c.text;
        EXPECT_TRUE(got == want) << c.text << " is not drawn as " << c.drawn_as;
    }
}

TEST_F(HostOsd, AMessageHidesTheStatusLineWhichReturnsWhenItEnds) {
    EXPECT_EQ(host_osd_set_status("STATUS"), 6);
    int w = 0, h = 0;
    EXPECT_EQ(image(&w, &h).size(), size_t(16 * 6 + 8) * 24);
    host_osd_push("MSG", 0);  // 0 ms: shown for 2,000 ms
    image(&w, &h);
    EXPECT_EQ(w, 16 * 3 + 8);
    s_now += 1999;
    image(&w, &h);
    EXPECT_EQ(w, 16 * 3 + 8);
    s_now += 1;
    image(&w, &h);
    EXPECT_EQ(w, 16 * 6 + 8) << "the status line is back without being set again";
    EXPECT_TRUE(host_osd_needs_present());
    // Clearing the status asks for one more present, then nothing.
    EXPECT_EQ(host_osd_set_status(""), 1);
    EXPECT_EQ(host_osd_set_status(nullptr), 0);
    EXPECT_TRUE(image(&w, &h).empty());
    EXPECT_TRUE(host_osd_needs_present());
    EXPECT_FALSE(host_osd_present_done());
    EXPECT_FALSE(host_osd_needs_present());
    // An empty message changes nothing; a negative time shows 2,000 ms.
    host_osd_push("", 5000);
    EXPECT_FALSE(host_osd_needs_present());
    host_osd_push("NEG", -5);
    s_now += 1999;
    EXPECT_TRUE(host_osd_needs_present());
    s_now += 1;
    EXPECT_TRUE(host_osd_needs_present()) << "expired now: one more present removes it";
    EXPECT_FALSE(host_osd_present_done());
    EXPECT_FALSE(host_osd_needs_present());
}

TEST_F(HostOsd, ExpiryComparesBySignedDifferenceAcrossTheTickWrap) {
    s_now = 0xFFFFF000u;  // 4,096 ms before the wrap
    host_osd_push("WRAP", 5000);
    host_volume_adjust(-10);
    s_now = 0xFFFFFFFFu;
    EXPECT_TRUE(host_osd_needs_present());
    s_now = 0;  // wrapped: 4,097 ms after the push
    int w = 0, h = 0;
    EXPECT_FALSE(image(&w, &h).empty());
    const uint32_t* px = nullptr;
    EXPECT_FALSE(host_osd_volume_image(&px, &w, &h)) << "the bar ended at 2,000 ms";
    s_now = 5000 - 0x1000 - 1;
    EXPECT_FALSE(image(&w, &h).empty());
    s_now += 1;
    EXPECT_TRUE(image(&w, &h).empty());
}

TEST_F(HostOsd, VolumeBarLevels) {
    struct Case {
        int pct, white_rows;
    };
    for (const Case c : {Case{0, 0}, Case{50, 116}, Case{100, 232}}) {
        host_osd_show_volume(c.pct, 1000);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_TRUE(host_osd_volume_image(&px, &w, &h));
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 32; x++) {
                const bool frame = y < 4 || y >= 236 || x < 4 || x >= 28;
                const bool white = !frame && y >= 236 - c.white_rows;
                ASSERT_EQ(px[y * 32 + x], frame ? kFrame : (white ? kWhite : kDark))
                    << c.pct << "% at " << x << "," << y;
            }
    }
    // At 100, +5 stays 100 and still shows the bar for 2,000 ms.
    host_volume_set(100);
    s_now += 5000;
    EXPECT_EQ(host_volume_adjust(+5), 100);
    EXPECT_EQ(host_volume_get(), 100);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_TRUE(host_osd_volume_image(&px, &w, &h));
    s_now += 2000;
    EXPECT_FALSE(host_osd_volume_image(&px, &w, &h));
    host_volume_set(-7);
    EXPECT_EQ(host_volume_get(), 0);
    EXPECT_EQ(host_volume_adjust(-5), 0);
}

TEST(HostOsdScale, ScaleAndMarginFollowTheOutputHeight) {
    const struct {
        int h, k, m;
    } cases[] = {{400, 1, 8},   {479, 1, 8},   {480, 1, 8},   {960, 2, 16},
                 {1080, 2, 16}, {4319, 8, 64}, {4320, 8, 64}, {9000, 8, 64}};
    for (const auto& c : cases) {
        int k = 0, m = 0;
        host_osd_scale(c.h, &k, &m);
        EXPECT_EQ(k, c.k) << c.h;
        EXPECT_EQ(m, c.m) << c.h;
    }
}

// The SDL draw on a software renderer: message at (m, m) scaled k, the bar
// at the right edge centred, the rewind panel sliding up from the bottom.
class HostOsdDraw : public HostOsd {
protected:
    void SetUp() override {
        HostOsd::SetUp();
        surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 960, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0xFF, 0xFF);
        SDL_RenderClear(renderer);
    }
    void TearDown() override {
        host_osd_sdl_release();  // its textures go before their renderer
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
        display_neighbours_fake_reset();
        HostOsd::TearDown();
    }
    uint32_t at(int x, int y) const {
        SDL_RenderFlush(renderer);
        return static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x];
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

TEST_F(HostOsdDraw, PlacesMessageVolumeBarAndRewindPanel) {
    host_osd_push("!", 5000);
    host_osd_show_volume(0, 5000);
    std::vector<uint32_t> panel(640 * 176, 0xFF00FF00u);
    g_fake_rewind_image = panel.data();
    g_fake_rewind_w = 640;
    g_fake_rewind_h = 176;
    g_fake_rewind_slide = 0.5f;
    host_osd_draw_sdl(renderer);
    // 960 rows: k = 2, m = 16. The message is 24 x 24, drawn 48 x 48.
    const uint32_t blue = 0xFF0000FFu;
    EXPECT_EQ(at(15, 15), blue);
    EXPECT_EQ(at(16, 16), kDark);
    EXPECT_EQ(at(63, 63), kDark);
    EXPECT_EQ(at(64, 64), blue);
    // '!' row 0 is 0x18: glyph columns 3 and 4, image x 10..13, y 4..5.
    EXPECT_EQ(at(16 + 2 * 10, 16 + 2 * 4), kWhite);
    EXPECT_EQ(at(16 + 2 * 13 + 1, 16 + 2 * 5 + 1), kWhite);
    EXPECT_EQ(at(16 + 2 * 9 + 1, 16 + 2 * 4), kDark);
    // The bar: 64 x 480 at x = 1280 - 64 - 16, y = (960 - 480) / 2.
    EXPECT_EQ(at(1200, 240), kFrame);
    EXPECT_EQ(at(1199, 240), blue);
    EXPECT_EQ(at(1263, 719), kFrame);
    EXPECT_EQ(at(1264, 719), blue);
    EXPECT_EQ(at(1232, 480), kDark);
    // Rewind panel: 176 * 960 >= 3,840, so e = 176 * 960 / 480 = 352 rows,
    // half slid in: its top at 960 - 176 = 784, full width.
    EXPECT_EQ(at(640, 783), blue);
    EXPECT_EQ(at(640, 784), 0xFF00FF00u);
    EXPECT_EQ(at(0, 959), 0xFF00FF00u);
    EXPECT_EQ(at(1279, 800), 0xFF00FF00u);

    // A panel with h * H below 3,840 keeps its own height, here fully in.
    host_osd_sdl_release();
    SDL_RenderClear(renderer);
    std::vector<uint32_t> strip(640 * 3, 0xFFFF00FFu);
    g_fake_rewind_image = strip.data();
    g_fake_rewind_h = 3;
    g_fake_rewind_slide = 1.0f;
    host_osd_draw_sdl(renderer);
    EXPECT_EQ(at(640, 956), blue);
    EXPECT_EQ(at(640, 957), 0xFFFF00FFu);
    EXPECT_EQ(at(640, 959), 0xFFFF00FFu);
}

TEST_F(HostOsdDraw, BarWiderThanTheOutputSitsAtTheMarginAndTheMenuCoversAll) {
    SDL_RenderSetLogicalSize(renderer, 40, 200);  // logical size wins
    host_osd_show_volume(100, 5000);
    host_osd_draw_sdl(renderer);
    // k = 1, m = 8: 32 + 8 >= 40 gives x = 8; 240 >= 200 gives y = 8.
    float sx = 0, sy = 0;
    SDL_RenderGetScale(renderer, &sx, &sy);
    ASSERT_GT(sx, 0.0f);
    int vx = 0, vy = 0;
    SDL_Rect vp;
    SDL_RenderGetViewport(renderer, &vp);
    vx = int(vp.x * sx);
    vy = int(vp.y * sy);
    EXPECT_EQ(at(vx + int(9 * sx), vy + int(9 * sy)), kFrame);
    EXPECT_EQ(at(vx + int(7 * sx), vy + int(9 * sy)), 0xFF0000FFu);

    std::vector<uint32_t> menu(640 * 480, 0xFFFF0000u);
    g_fake_menu_image = menu.data();
    host_osd_draw_sdl(renderer);
    EXPECT_EQ(at(vx + int(2 * sx), vy + int(2 * sy)), 0xFFFF0000u);
    EXPECT_EQ(at(vx + int(38 * sx), vy + int(198 * sy)), 0xFFFF0000u);
}

}  // namespace
