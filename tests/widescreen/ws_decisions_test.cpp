// The per-site widening decisions at a margin of 53 (16:9 squeeze in a
// gameplay frame) and at a margin of 0, where each gives the game's result.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_sites.h"
#include "runtime/core/gte.h"
#include "runtime/core/pgxp.h"
#include "ws_fixture.h"

namespace {

// Holds each test in a gameplay frame, because a squeezed frame presented as native 4:3 has a
// margin of 0 and no decision would widen. The site tables outlive the fixture object, so TearDown
// empties those the tests fill.
class WsDecisions : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        gpu_ws_set_full_2d(1);  // every frame a gameplay world frame
    }
    void TearDown() override {
        gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
        gpu_ws_set_angle_sites(nullptr, nullptr, 0);
        gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
        WsTest::TearDown();
    }
    // Takes 53 or 0 only: any other value configures 4:3 and fails the assertion. A failed ASSERT
    // here leaves just this helper, so the calling test still runs on.
    static void margin(int m) {
        if (m == 53)
            gpu_ws_configure(16, 9, 0, 0, 1);
        else
            gpu_ws_configure(4, 3, 0, 0, 0);
        ASSERT_EQ(psx_ws_x_margin(), m);
    }
};

// Builds slti t0, a0, imm. The cast to 16 bits keeps the sign extension of a negative immediate
// out of the register and opcode fields.
uint32_t slti_word(int16_t imm) { return 0x28880000u | uint16_t(imm); }

TEST_F(WsDecisions, ComparisonsAtMargin53AndAt0) {
    struct Case {
        const char* what;
        int at53, at0;
        int (*decide)();
    };
    // At 53 the accepted range 0 to 320 becomes -53 to 373, so 360 and -40 pass while -60 is still
    // rejected. 0xFFD8 is -40 as a signed half-word, and bltz_hi takes its coordinate from the
    // upper half. In the masked reject, 6 is nonzero and rejects in the game, but under mask 1
    // only bit 0 counts and 6 & 1 is 0.
    const Case cases[] = {
        {"slti 360 < 320", 1, 0, [] { return psx_ws_cull_slti(360, 320); }},
        {"slti_lower -40 < 0", 0, 1, [] { return psx_ws_cull_slti_lower(-40, slti_word(0)); }},
        {"slti_lower -60 < 0", 1, 1, [] { return psx_ws_cull_slti_lower(-60, slti_word(0)); }},
        {"sltiu -40 < 320", 1, 0, [] { return psx_ws_cull_sltiu(-40, 320); }},
        {"sltiu 300 < 320", 1, 1, [] { return psx_ws_cull_sltiu(300, 320); }},
        {"vxrange 0xFFD8 < 320", 1, 0, [] { return psx_ws_cull_vxrange(0xFFD8, 320); }},
        {"bltz -50", 0, 1, [] { return psx_ws_cull_bltz(-50); }},
        {"bltz -60", 1, 1, [] { return psx_ws_cull_bltz(-60); }},
        {"bgez -50", 1, 0, [] { return psx_ws_cull_bgez(-50); }},
        {"bltz_hi", 0, 1, [] { return psx_ws_cull_bltz_hi(-(50 << 16)); }},
        {"keep result", 1, 0, [] { return psx_ws_cull_keep_result(0, 5); }},
        {"masked reject 6 & 1", 0, 1, [] { return psx_ws_masked_reject(6, 1); }},
    };
    // The cases are functions rather than stored results, so each is evaluated again under the
    // margin just set.
    for (int m : {53, 0}) {
        margin(m);
        for (const Case& c : cases)
            EXPECT_EQ(c.decide(), m ? c.at53 : c.at0) << c.what << " at " << m;
    }
}

TEST_F(WsDecisions, ValuesAtMargin53AndAt0) {
    struct Case {
        const char* what;
        int32_t at53, at0;
        int32_t (*value)();
    };
    // Bounds either shift by 53 pixels or scale. The player bound and cull_scale grow by (160 +
    // 53) / 160: 100 becomes 133.125, kept as a fraction in 16.16 (8724480) and cut to 133 as an
    // integer. Depth grows by 4/3, cut toward zero, and plane_nx shrinks by 3/4. A 0 is a left
    // edge to clip_edge_x but stays 0 in screen_x_bound. A half width of 0 returns the bound
    // unscaled, and a result too large for 32 bits saturates.
    const Case cases[] = {
        {"screen_x_bound 0", 0, 0, [] { return psx_ws_screen_x_bound(0); }},
        {"screen_x_bound -1", -54, -1, [] { return psx_ws_screen_x_bound(-1); }},
        {"screen_x_bound 320", 373, 320, [] { return psx_ws_screen_x_bound(320); }},
        {"clip_edge_x 0", -53, 0, [] { return psx_ws_clip_edge_x(0, 320); }},
        {"clip_edge_x 320", 373, 320, [] { return psx_ws_clip_edge_x(320, 320); }},
        {"clip_edge_x 100", 100, 100, [] { return psx_ws_clip_edge_x(100, 320); }},
        {"player_x_bound", 8724480, 100 << 16, [] { return psx_ws_player_x_bound(100 << 16); }},
        {"depth 300", 400, 300, [] { return psx_ws_depth_bound(300); }},
        {"depth -301", -401, -301, [] { return psx_ws_depth_bound(-301); }},  // -401.33
        {"plane_nx 300", 225, 300, [] { return psx_ws_plane_nx(300); }},
        {"plane_nx 2", 2, 2, [] { return psx_ws_plane_nx(2); }},  // 1.5 rounds away
        {"xclip", 0x7FFFFFFF, 7, [] { return psx_ws_xclip_bound(7); }},
        {"cull_scale 100", 133, 100, [] { return psx_ws_cull_scale(100, 160); }},
        {"cull_scale -100", -133, -100, [] { return psx_ws_cull_scale(-100, 160); }},
        {"cull_scale clamp", 0x7FFFFFFF, 0x7FFFFFFF,
         [] { return psx_ws_cull_scale(0x7FFFFFFF, 160); }},
        {"cull_scale half 0", 100, 100, [] { return psx_ws_cull_scale(100, 0); }},
        {"lui_hi 5", (5 + 53) << 16, 5 << 16,
         [] { return int32_t(psx_ws_cull_lui_hi(0x3C040005u)); }},
        {"lui_hi -5", int32_t(uint32_t(-58) << 16), int32_t(0xFFFB0000u),
         [] { return int32_t(psx_ws_cull_lui_hi(0x3C04FFFBu)); }},
    };
    for (int m : {53, 0}) {
        margin(m);
        for (const Case& c : cases)
            EXPECT_EQ(c.value(), m ? c.at53 : c.at0) << c.what << " at " << m;
    }
}

TEST_F(WsDecisions, AngleWidening) {
    // A full turn is 4096, so 512 is 45 degrees. Its tangent, 1, is scaled by 213/160 to 1.33125,
    // whose arctangent is about 53.1 degrees, or 604. Results stop at 1023, just under a right
    // angle; 0 stays 0, while a negative angle gives the cap.
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 53), 604);
    EXPECT_EQ(psx_ws_widen_angle_q12(1024, 53), 1023);
    EXPECT_EQ(psx_ws_widen_angle_q12(0, 53), 0);
    EXPECT_EQ(psx_ws_widen_angle_q12(-5, 53), 1023);
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 0), 512);

    const uint32_t addr[] = {0x80010000u}, word[] = {0x24040200u};  // addiu a0, zero, 512
    gpu_ws_set_angle_sites(addr, word, 1);
    margin(53);
    uint32_t out = 0;
    // The site was installed at 0x80010000 and is found by its physical address, so the segment
    // bits take no part in the match.
    EXPECT_EQ(psx_ws_angle_site(0x00010000u, word[0], nullptr), 1);
    EXPECT_EQ(ws_angle_calls, 0u);  // a null out only reports the match
    ASSERT_EQ(psx_ws_angle_site(0x00010000u, word[0], &out), 1);
    EXPECT_EQ(out, 604u);
    EXPECT_EQ(ws_angle_max_vanilla, 512);
    EXPECT_EQ(ws_angle_max_widened, 604);
    EXPECT_EQ(psx_ws_angle_site(0x00010000u, 0x24040201u, &out), 0);
    margin(0);
    ASSERT_EQ(psx_ws_angle_site(0x80010000u, word[0], &out), 1);
    EXPECT_EQ(out, 512u);
    // Only the two lookups that produced a value count; the null query and the mismatched word do
    // not.
    EXPECT_EQ(ws_angle_calls, 2u);
    EXPECT_EQ(ws_angle_43_identity, 1u);
    // Installing the table again, even with the same site, restarts the counters.
    gpu_ws_set_angle_sites(addr, word, 1);
    EXPECT_EQ(ws_angle_calls, 0u);
}

TEST_F(WsDecisions, KeyedSitesDecideOnlyAtTheirWord) {
    const uint32_t scale_addr[] = {0x80011000u}, slt[] = {0x0085102Au}, sltu[] = {0x0085102Bu};
    const uint32_t rt_operand[] = {1};
    const int32_t half[] = {160};
    // The operand flag of 1 makes rt, here 100, the bound to be scaled: 100 * 213 / 160 gives 133.
    // The instruction word is part of the key, so the same address asked with sltu does not match
    // until the table is installed with that word.
    gpu_ws_set_cull_scale_sites(scale_addr, slt, rt_operand, half, 1);
    margin(53);
    int out = -1;
    ASSERT_EQ(psx_ws_cull_scale_site(0x80011000u, slt[0], 120, 100, &out), 1);
    EXPECT_EQ(out, 1);  // 120 < 133
    EXPECT_EQ(psx_ws_cull_scale_site(0x80011000u, sltu[0], 120, 100, &out), 0);
    gpu_ws_set_cull_scale_sites(scale_addr, sltu, rt_operand, half, 1);
    ASSERT_EQ(psx_ws_cull_scale_site(0x80011000u, sltu[0], -1, 100, &out), 1);
    EXPECT_EQ(out, 0);  // unsigned: 0xFFFFFFFF is not below 133
    margin(0);
    ASSERT_EQ(psx_ws_cull_scale_site(0x80011000u, sltu[0], 120, 100, &out), 1);
    EXPECT_EQ(out, 0);

    const uint32_t bne_addr[] = {0x80012000u}, bne[] = {0x14800003u}, mask[] = {1};
    gpu_ws_set_masked_reject_sites(bne_addr, bne, mask, 1);
    margin(53);
    EXPECT_EQ(psx_ws_masked_reject_site(0x80012000u, bne[0], 6, 1), 0);
    EXPECT_EQ(psx_ws_masked_reject_site(0x80012004u, bne[0], 6, 1), 1);  // no site: as taken
    margin(0);
    // At a margin of 0 the site still matches and the answer comes from the value itself: 6 is
    // nonzero, so the result is 1 although 0 is passed as the last argument.
    EXPECT_EQ(psx_ws_masked_reject_site(0x80012000u, bne[0], 6, 0), 1);
}

// A thin triangle with two vertices past the right edge (x 1100 and 1050,
// clamped to 1023): the clamp flips the native normal clip, and at an
// nclip site the branch follows the precise sign instead. The native value
// must be the one the GTE computed; at a margin of 0, with the switch off,
// or for a triangle inside the screen the game's decision stands.
class WsNclip : public WsDecisions {
protected:
    // All four test a0. blez and bgtz have opcodes of their own (6 and 7); bltz and bgez share
    // opcode 1 and differ in the lowest bit of the rt field.
    static constexpr uint32_t kBlez = 0x18800004u, kBgtz = 0x1C800004u, kBltz = 0x04800004u,
                              kBgez = 0x04810004u;
    void TearDown() override {
        psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
        WsDecisions::TearDown();
    }
    // Packs a vertex as the GTE does, y in the upper half. The mask stops a negative x from
    // overwriting y.
    static uint32_t xy(int32_t x, int32_t y) { return uint32_t(y) << 16 | (uint32_t(x) & 0xFFFFu); }
    // Runs NCLIP on three projected vertices, each with its precise
    // position; returns the native MAC0.
    static int32_t nclip(const int32_t (&px)[3], const int32_t (&py)[3]) {
        CPUState cpu;
        std::memset(&cpu, 0, sizeof cpu);
        gte_write_ctrl(&cpu, 26, 1000);  // H: vertices at depth 1000 count
        for (int i = 0; i < 3; i++) {
            // The native x is limited to the GTE's screen range while the precise one is not: 1100
            // is stored as 1023 but seeded as 1100.25 in 16.16. The quarter pixel is the same for
            // all vertices, so it leaves the area unchanged.
            const uint32_t native = xy(std::clamp(px[i], -1024, 1023), py[i]);
            gte_write_data(&cpu, 17 + i, 1000);
            gte_write_data(&cpu, 12 + i, native);
            pgxp_test_seed_gte_sxy(i, native, px[i] * 65536 + 0x4000, py[i] * 65536 + 0x4000, 1000,
                                   1);
        }
        // Command 0x06 is NCLIP, which reads the three SXY registers (12 to 14) and leaves the
        // signed area in MAC0, data register 24. The vertices must therefore be loaded and seeded
        // before it runs.
        gte_execute(&cpu, 0x06);
        return int32_t(gte_read_data(&cpu, 24));
    }
};

TEST_F(WsNclip, BranchesFollowThePreciseSignAtTheWidenedEdge) {
    const uint32_t addr[] = {0x80013000u, 0x80013010u, 0x80013020u, 0x80013030u};
    const uint32_t words[] = {kBlez, kBgtz, kBltz, kBgez};
    psx_mod_set_native_wide_nclip_sites(addr, words, 4);
    gpu_ws_set_precise_nclip(1);
    margin(53);
    // Front facing: precise area +500, native -650. Back facing: the same
    // triangle wound the other way.
    const int32_t front_x[] = {1100, 1010, 1050}, front_y[] = {0, 100, 50};
    const int32_t back_x[] = {1100, 1050, 1010}, back_y[] = {0, 50, 100};
    struct Case {
        const char* what;
        uint32_t word;
        bool back;
        int want;  // the decision with the precise sign
    };
    const Case cases[] = {
        {"blez front: drawn", kBlez, false, 0}, {"blez back: culled", kBlez, true, 1},
        {"bgtz front: drawn", kBgtz, false, 1}, {"bgtz back: culled", kBgtz, true, 0},
        {"bltz front", kBltz, false, 0},        {"bltz back", kBltz, true, 1},
        {"bgez front", kBgez, false, 1},        {"bgez back", kBgez, true, 0},
    };
    uint64_t rescues = 0;
    for (const Case& c : cases) {
        const int32_t mac0 = c.back ? nclip(back_x, back_y) : nclip(front_x, front_y);
        // Clamping turns x 1100, 1010, 1050 into 1023, 1010, 1023, and the area from +500 into
        // -650; the back face goes from -500 to +650. A positive native value therefore means a
        // back face here.
        ASSERT_EQ(mac0 > 0, c.back) << c.what << ": the clamp flips the native sign";
        uint32_t site = 0;
        for (int i = 0; i < 4; i++)
            if (words[i] == c.word) site = addr[i];
        const int op = int(c.word >> 26), rt = int((c.word >> 16) & 1);
        // Works out what the game's own branch would do with the native value. For opcode 1 the rt
        // bit inverts the test, so bltz gives mac0 < 0 and bgez the opposite.
        const int native = op == 6 ? mac0 <= 0 : op == 7 ? mac0 > 0 : rt ^ int(mac0 < 0);
        // Were the native decision already the wanted one, the check below would pass without any
        // correction.
        ASSERT_NE(native, c.want) << c.what;
        EXPECT_EQ(psx_ws_nclip_branch(site, c.word, mac0, native), c.want) << c.what;
        // Each overruled decision adds one rescue. The mac0 + 1 call must add none, or the count
        // would be off in the next round.
        EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), ++rescues) << c.what;
        // Another value than the GTE's own: the game's decision.
        EXPECT_EQ(psx_ws_nclip_branch(site, c.word, mac0 + 1, native), native) << c.what;
    }

    // The baseline, with every condition met: the decision is overruled. The calls after it break
    // one condition at a time and run the clip afresh, so a stale clip cannot be what makes them
    // return 0.
    const int32_t back = nclip(back_x, back_y);
    EXPECT_EQ(psx_ws_nclip_branch(addr[0], kBlez, back, 0), 1);
    margin(0);
    EXPECT_EQ(psx_ws_nclip_branch(addr[0], kBlez, nclip(back_x, back_y), 0), 0) << "no margin";
    margin(53);
    gpu_ws_set_precise_nclip(0);
    EXPECT_EQ(psx_ws_nclip_branch(addr[0], kBlez, nclip(back_x, back_y), 0), 0) << "switch off";
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(psx_ws_nclip_branch(addr[0] + 4, kBlez, nclip(back_x, back_y), 0), 0) << "no site";
    // Inside the screen nothing is clamped and the native sign is right.
    const int32_t in_x[] = {300, 210, 250};
    // The area is -6500, for which blez would branch, yet the 0 passed in comes back: without a
    // correction the caller's decision is returned, not worked out again.
    EXPECT_EQ(psx_ws_nclip_branch(addr[0], kBlez, nclip(in_x, back_y), 0), 0);
}

// A site marked previous asks about the normal clip before the last one:
// the game computed two and branches on the first.
TEST_F(WsNclip, APreviousSiteAsksAboutTheClipBeforeTheLast) {
    const uint32_t addr[] = {0x80013000u};
    const uint32_t words[] = {kBlez};
    psx_mod_set_native_wide_nclip_sites(addr, words, 1);
    // The mark is made after the site is installed and names it by physical address and word.
    psx_mod_set_native_wide_nclip_previous_site(0x00013000u, kBlez);
    gpu_ws_set_precise_nclip(1);
    margin(53);
    const int32_t back_x[] = {1100, 1050, 1010}, back_y[] = {0, 50, 100};
    const int32_t in_x[] = {300, 210, 250};
    const int32_t back = nclip(back_x, back_y);
    // Pushes the back face one place down the history, where a previous site looks. Its value,
    // 650, must still match the clip found there.
    nclip(in_x, back_y);
    EXPECT_EQ(psx_ws_nclip_branch(addr[0], kBlez, back, 0), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
    nclip(in_x, back_y);  // the back face is two clips old now
    EXPECT_EQ(psx_ws_nclip_branch(addr[0], kBlez, back, 0), 0);
}

class WsRadial : public WsDecisions {
protected:
    void SetUp() override {
        WsDecisions::SetUp();
        gpu_ws_configure(16, 9, 0, 0, 2);
        // A GP0 flat quad command followed by its corners (0,0), (320,0), (0,240) and (320,240), y
        // in the upper half of each word. It starts at 0x3004, one word after the packet address
        // 0x80003000 that the tests tag.
        const uint32_t quad[] = {0x28000000u, 0x00000000u, 0x00000140u, 0x00F00000u, 0x00F00140u};
        std::memcpy(memory_get_ram_ptr() + 0x3004, quad, sizeof quad);
        // Set before the words are written, so that the quad is tied to its address in RAM, by
        // which the tag is found.
        gpu_set_gp0_source(0x80003004u);
        for (uint32_t w : quad) gpu_write_gp0(w);  // the packet now executing
    }
};

TEST_F(WsRadial, TaggedMaskQuadsAreScaledAboutTheCentre) {
    int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 0);  // not tagged
    // A factor of 2 doubles each corner's distance from the centre (160, 120): x 0 becomes 160 -
    // 320 = -160, and y 240 becomes 120 + 240 = 360.
    gpu_ws_tag_radial_screen_mask_quad(0x80003000u, 2.0f);
    ASSERT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[0], -160);
    EXPECT_EQ(xs[1], 480);
    EXPECT_EQ(ys[0], -120);
    EXPECT_EQ(ys[3], 360);

    at_frame(1003);  // three frames old
    int32_t xs2[4] = {0, 320, 0, 320}, ys2[4] = {0, 0, 240, 240};
    EXPECT_EQ(ws_nw_radial_mask_transform(xs2, ys2), 0);
    EXPECT_EQ(xs2[0], 0);
}

TEST_F(WsRadial, AnOutOfRangeFactorClaimsThePacketUnchanged) {
    gpu_ws_tag_radial_screen_mask_quad(0x80003000u, 2.0f);
    // Tags are indexed by the address of the command word, not of the packet header: 0x3004 >> 2
    // is 0xC01, which selects slot 1. Writing the slot directly leaves the rest of the tag valid,
    // so only the factor is out of range.
    g_gpu_ws_tags.ws_radial_screen_mask_tags[(0x3004u >> 2) & 0xFF].factor =
        0.5f;  // as a restored tag might
    int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    // The return value of 1 says the packet was recognised, not that it was scaled; the corners
    // stay as they were.
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(ys[3], 240);
}

}  // namespace
