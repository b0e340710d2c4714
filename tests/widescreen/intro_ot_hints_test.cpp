// Intro ordering-table hints: the accepted window, the returned offsets and
// which noted table the queries answer. The values live for the process, so
// the cases run in one order in one test.
#include <gtest/gtest.h>

#include "render/widescreen/intro_ot_hints.h"

namespace {

TEST(IntroOtHints, WindowOffsetsAndTags) {
    EXPECT_EQ(psx_wq_wood_batch_ot(), 0u);
    EXPECT_EQ(psx_wq_sibling_ot_hint(), 0u);
    struct Case {
        uint32_t addr, offset;
        bool kept;
    };
    const Case cases[] = {
        {0x800F0000u, 0, true},
        {0x800F7FFCu, 0x7FFC, true},
        {0x800F8000u, 0x8000, false},
        {0x800F0002u, 2, false},
        {0x800EFFFCu, 0xFFFFFFFCu, false},
        {0x000F0000u, 0x80000000u, false},
    };
    for (const Case& c : cases) {
        const uint32_t before = psx_wq_wood_batch_ot();
        EXPECT_EQ(psx_wq_note_wood_batch_ot(c.addr), c.offset) << std::hex << c.addr;
        EXPECT_EQ(psx_wq_wood_batch_ot(), c.kept ? c.addr : before) << std::hex << c.addr;
        EXPECT_EQ(psx_wq_note_sibling_ot_hint(c.addr), c.offset) << std::hex << c.addr;
    }
    EXPECT_EQ(psx_wq_sibling_ot_hint(), 0x800F7FFCu);

    // A tagged note wins over later plain ones; an unknown tag stores only
    // the plain value; CODE comes before GLOW whatever the order.
    EXPECT_EQ(psx_wq_note_wood_batch_ot_tagged(0x800F0100u, WQ_BATCH_TAG_GLOW), 0x100u);
    EXPECT_EQ(psx_wq_note_wood_batch_ot(0x800F0200u), 0x200u);
    EXPECT_EQ(psx_wq_note_wood_batch_ot_tagged(0x800F0300u, 0x41424344u), 0x300u);
    EXPECT_EQ(psx_wq_wood_batch_ot(), 0x800F0100u);
    EXPECT_EQ(psx_wq_note_wood_batch_ot_tagged(0x800F9000u, WQ_BATCH_TAG_CODE), 0x9000u);
    EXPECT_EQ(psx_wq_wood_batch_ot(), 0x800F0100u);  // outside the window: ignored
    psx_wq_note_wood_batch_ot_tagged(0x800F0400u, WQ_BATCH_TAG_BOX);
    EXPECT_EQ(psx_wq_wood_batch_ot(), 0x800F0100u);
    psx_wq_note_wood_batch_ot_tagged(0x800F0500u, WQ_BATCH_TAG_CODE);
    EXPECT_EQ(psx_wq_wood_batch_ot(), 0x800F0500u);
}

}  // namespace
