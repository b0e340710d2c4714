// Mod texture banks on the GPU: selection and its refusals, the upload on
// first selection and its retry, texels and CLUT entries read from the bank
// (or the CLUT from live VRAM), a fetch outside the bank reading
// transparent, the batch never mixing banks, and the release at shutdown.
#include <vector>

#include "gl_gpu_fixture.h"
#include "tests/fakes/mod_texture_bank_fake.h"

using namespace gltest;

namespace {

constexpr uint32_t kBank = 7;
constexpr int kPage15 = 0 | 2 << 7;  // 15-bit page at (0, 0)

void set_bank(int w, int h, uint16_t word) {
    ModTextureBankFake& f = g_mod_texture_bank_fake;
    f = ModTextureBankFake{};
    f.bank = kBank;
    f.width = w;
    f.height = h;
    f.words.assign(size_t(w) * h, word);
}

class Banks : public GlGpu {
protected:
    void SetUp() override {
        GlGpu::SetUp();
        g_mod_texture_bank_fake = ModTextureBankFake{};
    }
    void TearDown() override {
        gl_renderer_select_texture_bank(0);
        GlGpu::TearDown();
    }
    // A 16 x 16 sprite at (100, 100) from (u, v) = (0, 0), read back.
    static std::vector<uint16_t> sprite(int page, int clut_x = 0, int clut_y = 0) {
        glb_draw_textured_rect(100, 100, 16, 16, 0, 0, clut_x, clut_y, page);
        return gpu_words();
    }
    static uint16_t word(const std::vector<uint16_t>& v, int x, int y) {
        return v[size_t(y) * 1024 + size_t(x)];
    }
};

TEST(BanksWithoutGpu, BankZeroAlwaysSucceedsAndOthersRefuse) {
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1);  // low 16 bits: bank 0
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(0), 1);
    EXPECT_EQ(gls.s_selected_bank_live_clut, 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(kBank), 0);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
}

TEST_F(Banks, DualRasterRefusesWithoutAskingTheModRuntime) {
    set_bank(64, 64, 0x001F);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(kBank), 0);
    EXPECT_EQ(g_mod_texture_bank_fake.calls, 0);
    EXPECT_EQ(gls.s_selected_bank_tex, 0u);
}

TEST_F(Banks, UploadIsRetriedAfterAFailureAndThenKept) {
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(kBank), 0);  // no pixels yet
    EXPECT_EQ(gls.s_selected_bank_live_clut, 0);
    EXPECT_EQ(s_bank_tex[kBank], 0u);
    set_bank(64, 64, 0x001F);
    g_mod_texture_bank_fake.calls = 1;
    EXPECT_EQ(gl_renderer_select_texture_bank(kBank), 1);
    EXPECT_EQ(g_mod_texture_bank_fake.calls, 2);
    const GLuint tex = s_bank_tex[kBank];
    EXPECT_NE(tex, 0u);
    EXPECT_EQ(gls.s_selected_bank_tex, tex);
    EXPECT_EQ(gl_renderer_select_texture_bank(kBank | 0x70000), 1);  // same low 16 bits
    EXPECT_EQ(g_mod_texture_bank_fake.calls, 2);                     // uploaded once
    // A failed selection keeps the bank but clears the live-CLUT flag.
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(kBank), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(kBank + 1), 0);
    EXPECT_EQ(gls.s_selected_bank_tex, tex);
    EXPECT_EQ(gls.s_selected_bank_live_clut, 0);
    gl_renderer_shutdown();
    EXPECT_EQ(s_bank_tex[kBank], 0u);
    EXPECT_EQ(gls.s_selected_bank_tex, 0u);
}

TEST_F(Banks, SpriteReadsTheBankAndAFetchOutsideItIsTransparent) {
    upload_background(0, 0, 1024, 512);
    set_bank(256, 256, 0x001F);
    ASSERT_EQ(gl_renderer_select_texture_bank(kBank), 1);
    std::vector<uint16_t> got = sprite(kPage15);
    for (int y = 100; y < 116; ++y)
        for (int x = 100; x < 116; ++x) ASSERT_EQ(word(got, x, y), 0x001F) << x << "," << y;
    // The same bank through the page at x = 512 lies outside its 256 x 256
    // words: every texel is 0, so nothing is drawn.
    upload_background(100, 100, 16, 16);
    got = sprite(8 | 2 << 7);
    for (int y = 100; y < 116; ++y)
        for (int x = 100; x < 116; ++x)
            ASSERT_EQ(word(got, x, y), background_word(x, y)) << x << "," << y;
}

TEST_F(Banks, LiveClutTakesTheClutFromVramAndTheTexelsFromTheBank) {
    // Bank texels: index 1 in every nibble of a 4-bit page at (0, 0). The
    // bank is 64 x 64, so its own CLUT row at y = 480 lies outside it.
    set_bank(64, 64, 0x1111);
    const uint16_t clut[2] = {0, 0x7C00};
    glb_vram_transfer_in(0, 480, 2, 1, clut);
    constexpr int kPage4 = 0;
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(kBank), 1);
    EXPECT_EQ(gls.s_selected_bank_live_clut, 1);
    std::vector<uint16_t> got = sprite(kPage4, 0, 480);
    EXPECT_EQ(word(got, 100, 100), 0x7C00);
    EXPECT_EQ(word(got, 115, 115), 0x7C00);
    // Without the live CLUT the entries come from the bank: 0, transparent.
    upload_background(100, 100, 16, 16);
    ASSERT_EQ(gl_renderer_select_texture_bank(kBank), 1);
    got = sprite(kPage4, 0, 480);
    EXPECT_EQ(word(got, 100, 100), background_word(100, 100));
}

TEST_F(Banks, ABatchNeverMixesBanks) {
    set_bank(64, 64, 0x001F);
    const uint64_t before = gls.s_batch_reason[0];
    glb_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 0, kPage15);
    ASSERT_EQ(gl_renderer_select_texture_bank(kBank), 1);
    glb_draw_textured_rect(20, 0, 8, 8, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(gls.s_batch_reason[0], before + 1);
    EXPECT_EQ(gls.s_tb_bank_tex, s_bank_tex[kBank]);
    EXPECT_EQ(gls.s_tb_bank_live_clut, 0);
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(kBank), 1);
    glb_draw_textured_rect(40, 0, 8, 8, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(gls.s_batch_reason[0], before + 2);
    EXPECT_EQ(gls.s_tb_bank_live_clut, 1);
    flush_tex_batch();
}

}  // namespace
