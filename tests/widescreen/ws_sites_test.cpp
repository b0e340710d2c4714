// The guest site tables: storing, lookups over every segment, the keyed
// setters' clamps, and the screen-cull recognisers on assembled code.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "render/widescreen/ws_sites.h"
#include "ws_fixture.h"

namespace {

// Site lists are handed to the setters, then the lookups are asked about single guest addresses,
// with the instruction word as a second key where a list carries words. The tables are shared
// state outside the fixture, so the teardown empties the lists it names before the base teardown
// runs, and a test may call the same helper midway to see a list go empty. The recognisers take no
// list: they scan instruction words read from a pattern file. Bad data that ends the program is
// tried in death tests, whose child process leaves the tables of this one alone.
class WsSites : public WsTest {
protected:
    void TearDown() override {
        clear_sites();
        WsTest::TearDown();
    }
    static void clear_sites() {
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
        gpu_ws_set_slti_lower_cull_sites(nullptr, 0);
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_angle_sites(nullptr, nullptr, 0);
        gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
        // The immediates are put back by value, because a null list leaves the stored ones as they
        // were instead of emptying them.
        const int32_t w[] = {320, 321}, h[] = {224, 241};
        gpu_ws_set_cull_imms(w, 2, h, 2);
    }
};

TEST_F(WsSites, EverySegmentOfOneAddressHitsOneSite) {
    // The three entries differ only in their segment bits and all reduce to 0x00010000, so a
    // lookup through one segment finds a site that was given through another.
    const uint32_t bias[] = {0x80010000u, 0x00010000u, 0xA0010000u};
    EXPECT_EQ(gpu_ws_set_explicit_cull_sites(bias, 3, nullptr, 0, nullptr, 0), 0);
    for (uint32_t pc : bias) EXPECT_EQ(psx_ws_is_cull_bias_site(pc), 1) << std::hex << pc;
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80010004u), 0);
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010000u), 0);  // another list
    EXPECT_EQ(g_ws_sites_live, 1u);
    clear_sites();
    EXPECT_EQ(g_ws_sites_live, 0u);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80010000u), 0);
}

TEST_F(WsSites, CapMessageAndHalvingSearch) {
    std::vector<uint32_t> many(300);
    // Addresses run downwards: entry 0 is 0x80020000 + 4 * 299, entry 255 is + 4 * 44 and entry
    // 256 is + 4 * 43. The cap of 256 therefore falls between offsets 44 and 43, which the lookups
    // below probe on both sides.
    for (uint32_t i = 0; i < 300; i++) many[i] = 0x80020000u + 4 * (299 - i);
    // The capture has to start before the setter, which prints the cap message during the call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_explicit_cull_sites(nullptr, 0, many.data(), 300, nullptr, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[widescreen] slti_sites: 300 sites exceed the interpreter cap of 256; sites past "
              "the cap stay vanilla in interpreted code\n");
    // The first 256 in configuration order are kept: the highest addresses.
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80020000u + 4 * 299), 1);
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80020000u + 4 * 44), 1);
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80020000u + 4 * 43), 0);

    // Bias-lower sites given in descending order, a duplicate kept.
    const uint32_t lower[] = {0x80030010u, 0x80030008u, 0x80030008u, 0x80030000u};
    // The return value counts the duplicate too: four entries give 4, though they name three
    // addresses.
    EXPECT_EQ(gpu_ws_set_bias_lower_cull_sites(lower, 4), 4);
    for (uint32_t pc : lower) EXPECT_EQ(psx_ws_is_cull_bias_lower_site(pc), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_lower_site(0x80030004u), 0);
    // A null list counts as empty whatever the count says: it returns 0 and drops the sites stored
    // before.
    EXPECT_EQ(gpu_ws_set_bias_lower_cull_sites(nullptr, 3), 0);
    EXPECT_EQ(psx_ws_is_cull_bias_lower_site(0x80030000u), 0);
}

TEST_F(WsSites, KeyedSettersAndImmediates) {
    // The word is an SLTI against 0x140, that is 320. It is stored with the address, so both must
    // match at lookup.
    const uint32_t addr[] = {0x80040000u}, word[] = {0x28880140u};
    const int32_t result[] = {7};
    gpu_ws_set_cull_keep_sites(addr, word, result, 1);
    int out = -1;
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // An assertion, since out is only worth reading after a hit. It starts at -1 so that a lookup
    // which wrote nothing would show.
    ASSERT_EQ(psx_ws_cull_keep_site(0x00040000u, word[0], 0, &out), 1);
    EXPECT_EQ(out, 1);  // the forced result, stored as 0 or 1
    // The same address with an immediate of 321 is no match, so other code loaded at a listed
    // address does not inherit its forced result.
    EXPECT_EQ(psx_ws_cull_keep_site(0x00040000u, word[0] + 1, 0, &out), 0);

    const uint32_t signed_addr[] = {0x80050000u}, signed_word[] = {0x24040140u};
    gpu_ws_set_signed_x_bound_sites(signed_addr, signed_word, 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0xA0050000u, 0x24040140u), 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0xA0050000u, 0x24040141u), 0);

    const int32_t h[] = {200, 208};
    // Each list is replaced on its own: the null widths are ignored despite their count of 3,
    // while the heights become 200 and 208. A height must not answer as a width, hence the check
    // of 200 below.
    gpu_ws_set_cull_imms(nullptr, 3, h, 2);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);  // the widths stay
    EXPECT_EQ(psx_ws_is_cull_w_imm(200), 0);

    // A width of 0 leaves 320 in force, and 256 is taken even though the site list is null.
    EXPECT_EQ(gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0), 0);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 256);
    EXPECT_EQ(psx_ws_clip_edge_width(), 256);

    const uint32_t backdrop[17] = {0x80060000u};
    // The result echoes the count passed in, also for the null list below that empties the table,
    // so it does not tell how many sites are held.
    EXPECT_EQ(psx_ws_set_backdrop_sites(backdrop, 17), 17);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00060000u), 1);
    EXPECT_EQ(psx_ws_set_backdrop_sites(nullptr, 3), 3);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00060000u), 0);
}

// A programming error in a caller ends the program with a line that says
// which service and which value.
TEST_F(WsSites, BadSiteDataEndsTheProgramWithItsReason) {
    std::vector<uint32_t> addr(257, 0x80070000u), word(257, 0x14400001u), mask(257, 1);
    EXPECT_EXIT(gpu_ws_set_masked_reject_sites(addr.data(), word.data(), mask.data(), 257),
                testing::ExitedWithCode(1), "invalid masked reject site count 257");
    const uint32_t bad[] = {0x24040140u};  // an ADDIU
    EXPECT_EXIT(psx_mod_set_native_wide_nclip_sites(addr.data(), bad, 1),
                testing::ExitedWithCode(1),
                "psx_mod_set_native_wide_nclip_sites: not a BLTZ/BGEZ/BLEZ/BGTZ word 0x24040140");
    // These words are BNE and would fail the branch check as well, so the message about the count
    // shows that the count is checked first.
    EXPECT_EXIT(psx_mod_set_native_wide_nclip_sites(addr.data(), word.data(), 257),
                testing::ExitedWithCode(1), "psx_mod_set_native_wide_nclip_sites: site count");
    // The word is a valid BLEZ, which leaves the absent nclip site at this address as the only
    // reason to stop.
    EXPECT_EXIT(psx_mod_set_native_wide_nclip_previous_site(0x80070000u, 0x18800001u),
                testing::ExitedWithCode(1),
                "psx_mod_set_native_wide_nclip_previous_site: no nclip site at 0x80070000");
}

std::vector<uint32_t> patterns() {
    std::ifstream in(WS_CULL_PATTERNS, std::ios::binary);
    std::vector<uint32_t> words(64);
    in.read(reinterpret_cast<char*>(words.data()), 64 * 4);
    // A missing or short file is reported here but does not stop the test; the words that were not
    // read stay zero.
    EXPECT_EQ(in.gcount(), 256);
    return words;
}

TEST_F(WsSites, ScreenCullRecognisersOnAssembledCode) {
    const std::vector<uint32_t> w = patterns();
    // One word is too few for the match that two words contain, so the scan respects the count it
    // is given.
    EXPECT_EQ(psx_ws_func_has_screen_cull(w.data(), 1), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(w.data(), 2), 1);  // at the second word
    EXPECT_EQ(psx_ws_func_has_screen_cull(w.data() + 8, 8), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(w.data(), 0), 0);

    struct Case {
        const char* what;
        int index, want;
    };
    // The index names the branch itself, not the start of the pattern. Indexes of -1 and 64 lie
    // just outside the 64 words and must give 0.
    const Case cases[] = {
        {"BLTZ then a width compare", 16, 1},
        {"ADDU, BLTZ, SUBU, SLTI", 25, 1},
        {"SUBU of other sources", 33, 0},
        {"compare of 300", 40, 0},
        {"BGEZ", 48, 0},
        {"ADDU into another register", 57, 0},
        {"not a branch", 17, 0},
        {"outside the words", 64, 0},
        {"negative index", -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), 64, c.index), c.want) << c.what;
    // The compare must lie inside the words given.
    EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), 17, 16), 0);
}

}  // namespace
