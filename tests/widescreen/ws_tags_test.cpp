// The tag tables: slot choice and ageing, the sprite, role and guarded
// packet lookups, and the writers' refusals.
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/gpu/gpu_compose.h"
#include "ws_fixture.h"

namespace {

// Packets are tagged by guest address, then their words are sent to the GPU under a source
// address, and the lookups answer for the primitive sent last. Sprite and role tags depend on
// address and age, while the guarded tags also keep a word count and a hash of the packet in guest
// RAM. For those the packet must be in RAM before the writer is called. Moving the frame ages the
// tags, so many checks repeat a lookup a few frames later.
uint32_t s_anchor_word;
// Ignores the address it is given, so any read by the sprite tagger yields the word the test
// chose. That word is at file scope because a plain function cannot reach the fixture.
uint32_t read_anchor(uint32_t) { return s_anchor_word; }

class WsTags : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        // The anchor address must be nonzero for sprite tags to work; with 0 nothing is tagged, as
        // a later test shows.
        gpu_ws_configure(16, 9, 0x80002000u, 0, 2);
        cpu_.read32 = read_anchor;
    }
    void sprite(uint32_t a0, uint32_t anchor = 0) {
        // Register 4 is a0, where the tagger finds the packet address.
        cpu_.gpr[4] = a0;
        s_anchor_word = anchor;
        psx_ws_sprite_tag(&cpu_);
    }
    // The GPU executes words taken from guest address `address`.
    static void execute(uint32_t address, const std::vector<uint32_t>& words) {
        // The source is set once, before the words, and is the address of the first word, four
        // bytes past the node that the writers take.
        gpu_set_gp0_source(address);
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    // A packet put in guest RAM after its node header at `node`.
    static void put_packet(uint32_t node, const std::vector<uint32_t>& words) {
        uint8_t* ram = memory_get_ram_ptr();
        // The mask folds a segment address into the 2 MB of RAM, and the 4 skips the node header,
        // which is left untouched.
        for (size_t i = 0; i < words.size(); i++)
            std::memcpy(ram + (node & 0x1FFFFF) + 4 + 4 * i, &words[i], 4);
    }
    CPUState cpu_{};
};

const std::vector<uint32_t> kLine = {0x40FFFFFFu, 0x00100010u, 0x00200020u};
// An opaque flat quad covering 320 x 240: the command word and four vertices, five words in all.
const std::vector<uint32_t> kFlatQuad = {0x28000080u, 0x00000000u, 0x00000140u, 0x00F00000u,
                                         0x00F00140u};

TEST_F(WsTags, PacketHashOfNoWords) {
    EXPECT_EQ(bx_gpu::packet_hash_words(nullptr, 0), 0x44BD2BD473CCF799ull);
}

TEST_F(WsTags, NineKeysOnOneHomeSlotThenAgedSlotsAreReused) {
    const uint32_t home = 0x400;
    // Word index 0x1000 / 4 is 0x400 and 0x5000 / 4 is 0x1400, which agree modulo 0x1000, so every
    // step of 0x4000 lands on the same home slot.
    auto key = [](uint32_t k) { return 0x1000u + k * 0x4000u; };  // all at home 0x400
    for (uint32_t k = 0; k < 8; k++) sprite(0x80000000u | key(k));
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(ws_tags[home + k].key, key(k));
    // The eight slots from the home onwards are full of tags from this frame, so the ninth key
    // replaces the one at home and its neighbour survives.
    sprite(0x80000000u | key(8));  // nothing aged: the home slot goes
    EXPECT_EQ(ws_tags[home].key, key(8));
    EXPECT_EQ(ws_tags[home + 1].key, key(1));

    at_frame(1003);
    // Three frames on, all the old tags have aged. Sending the same keys again renews them in
    // their own slots, leaving only 2 and 5 aged.
    for (uint32_t slot : {0u, 1u, 3u, 4u, 6u, 7u})
        sprite(0x80000000u | ws_tags[home + slot].key);  // refreshed in place
    // Of the two aged slots the later one, 5, is taken; slot 2 keeps its old key.
    sprite(0x80000000u | key(9));                        // slots 2 and 5 aged: the last of them
    EXPECT_EQ(ws_tags[home + 5].key, key(9));
    EXPECT_EQ(ws_tags[home + 2].key, key(2));
}

TEST_F(WsTags, SpriteTagsAreFoundByNodeOrFirstWordWhileFresh) {
    sprite(0x80003000u, 0xFFF0);  // the node; the packet starts at +4
    execute(0x80003004u, kLine);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    int32_t anchor = 0;
    ASSERT_EQ(ws_sprite_anchor(&anchor), 1);
    EXPECT_EQ(anchor, -16);  // low 16 bits, sign-extended
    EXPECT_EQ(ws_last_tag_stamp, 1000u);

    sprite(0x80005004u, 0x0010);  // tagged by the first word itself
    execute(0x80005004u, kLine);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);

    // A tag made in frame 1000 still counts at ages 1 and 2 and is stale at age 3.
    for (uint32_t f : {1001u, 1002u, 1003u}) {
        at_frame(f);
        EXPECT_EQ(psx_ws_prim_is_tagged(), f < 1003 ? 1 : 0) << f;
    }
    at_frame(999);  // stamped in the future
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);

    // Widescreen off, or no anchor address: nothing is tagged.
    at_frame(1000);
    gpu_ws_configure(16, 9, 0, 0, 2);
    sprite(0x80007000u);
    execute(0x80007004u, kLine);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
}

TEST_F(WsTags, RolesCarryOverWithinOneFrameOnly) {
    // The primitive is sent before it is tagged: the lookup compares addresses when asked, so tags
    // written afterwards still apply to it.
    execute(0x80006004u, kLine);  // node 0x6000
    gpu_ws_tag_hud_primitive(0x80006000u, 1);
    gpu_ws_tag_world_primitive(0x80006000u, 1);
    uint8_t role = 0, world = 0;
    ASSERT_EQ(ws_primitive_role(&role, &world), 1);
    EXPECT_EQ(role, 1);
    EXPECT_EQ(world, 1);

    // The HUD role belongs to frame 1000 and the world tag to 1001. The second writer starts the
    // entry afresh, so the old role reads as 0 instead of -3.
    gpu_ws_tag_hud_primitive(0x80008000u, -3);
    at_frame(1001);
    gpu_ws_tag_world_primitive(0x80008000u, 1);
    execute(0x80008004u, kLine);
    ASSERT_EQ(ws_primitive_role(&role, &world), 1);
    EXPECT_EQ(role, 0);
    EXPECT_EQ(world, 1);
    at_frame(1004);
    EXPECT_EQ(ws_primitive_role(&role, &world), 0);
}

TEST_F(WsTags, HudAnchorTagsAreGuardedByTheWords) {
    put_packet(0x80004000u, kLine);
    gpu_ws_tag_hud_prim(0x80004000u, -1);
    // The slot comes from the address of the first word, not the node: 0x4004 / 4 is 0x1001, which
    // the mask turns into 1.
    const WsPacketTag& t = g_gpu_ws_tags.ws_hud_anchor_tags[(0x4004u >> 2) & 0xFFF];
    EXPECT_EQ(t.used, 1);
    // A role of -1 is kept in an unsigned byte and reads back as 255.
    EXPECT_EQ(t.role, 255);
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(t.hash, bx_gpu::packet_hash_words(kLine.data(), 3));

    WsTagStats stats{};
    execute(0x80004004u, kLine);
    EXPECT_TRUE(bx_gpu::packet_tagged(g_gpu_ws_tags.ws_hud_anchor_tags, 3, &stats));
    EXPECT_EQ(stats.hit, 1u);
    EXPECT_EQ(stats.last_hit_frame, 1000u);
    at_frame(1001);
    std::vector<uint32_t> moved = kLine;
    // Only the end vertex changes. The tag is one frame old and still fresh, so the miss is
    // counted as a guard mismatch and not as stale.
    moved[2] = 0x00300030u;  // rebuilt at the same address
    execute(0x80004004u, moved);
    EXPECT_FALSE(bx_gpu::packet_tagged(g_gpu_ws_tags.ws_hud_anchor_tags, 3, &stats));
    EXPECT_EQ(stats.guard_mismatch, 1u);
    at_frame(1003);
    // The original words are back, so the guard would match; at age 3 the tag is refused for its
    // age alone.
    execute(0x80004004u, kLine);
    EXPECT_FALSE(bx_gpu::packet_tagged(g_gpu_ws_tags.ws_hud_anchor_tags, 3, &stats));
    EXPECT_EQ(stats.stale, 1u);
}

TEST_F(WsTags, HudAnchorTaggerRefusals) {
    struct Case {
        const char* what;
        uint32_t node, first;
        bool taken;
    };
    // Each refused case fails for a different reason. A polyline has no fixed length to hash,
    // 0xFFFFFFFC + 4 wraps round to 0, and the node at 0x801FFFF8 leaves room for one word where a
    // line needs three.
    const Case cases[] = {
        {"line", 0x80004000u, 0x40000000u, true},
        {"polyline", 0x80004100u, 0x48000000u, false},
        {"environment", 0x80004200u, 0xE1000000u, false},
        {"below 0x20", 0x80004300u, 0x02000000u, false},
        {"misaligned", 0x80004402u, 0x40000000u, false},
        {"last word", 0xFFFFFFFCu, 0x40000000u, false},
        {"past RAM", 0x801FFFF8u, 0x40000000u, false},  // three words at the end
    };
    uint64_t rejected = 0;
    for (const Case& c : cases) {
        // The packet goes to the aligned address even for the misaligned node, so that the
        // alignment is what gets refused. The wrapping node gets no packet.
        if (c.node != 0xFFFFFFFCu) put_packet(c.node & ~3u, {c.first});
        gpu_ws_tag_hud_prim(c.node, 0);
        rejected += c.taken ? 0 : 1;
        EXPECT_EQ(ws_hud_tag_stats.tag_rejected, rejected) << c.what;
    }
    EXPECT_EQ(ws_hud_tag_stats.tag_calls, 7u);
    EXPECT_EQ(ws_hud_tag_stats.last_tag_frame, 1000u);
    // Squeeze mode has no HUD anchors.
    gpu_ws_configure(16, 9, 0, 0, 1);
    // This node was accepted above and its packet is still in RAM, so the mode is the only thing
    // that can refuse it.
    gpu_ws_tag_hud_prim(0x80004000u, 0);
    EXPECT_EQ(ws_hud_tag_stats.tag_rejected, rejected + 1);
}

TEST_F(WsTags, ScreenMaskRadialRepeatAndBackgroundWriters) {
    put_packet(0x80009000u, kFlatQuad);
    gpu_ws_tag_screen_mask_quad(0x80009000u);
    EXPECT_EQ(g_gpu_ws_tags.ws_screen_mask_tags[(0x9004u >> 2) & 0xFFF].count, 5u);

    struct Radial {
        float factor;
        bool taken;
    };
    // Factors from 1 to 64 are taken, both ends included; NaN and infinity are refused along with
    // values outside.
    const Radial radials[] = {{0.5f, false},
                              {65.0f, false},
                              {std::numeric_limits<float>::quiet_NaN(), false},
                              {std::numeric_limits<float>::infinity(), false},
                              {1.0f, true},
                              {64.0f, true}};
    for (const Radial& r : radials) {
        // The table is emptied on every round, since all factors use the same slot and an earlier
        // tag would hide a refusal.
        std::memset(g_gpu_ws_tags.ws_radial_screen_mask_tags, 0,
                    sizeof g_gpu_ws_tags.ws_radial_screen_mask_tags);
        gpu_ws_tag_radial_screen_mask_quad(0x80009000u, r.factor);
        const WsRadialMaskTag& t = g_gpu_ws_tags.ws_radial_screen_mask_tags[(0x9004u >> 2) & 0xFF];
        EXPECT_EQ(t.used, r.taken ? 1 : 0) << r.factor;
        if (r.taken) {
            EXPECT_EQ(t.factor, r.factor);
        }
    }

    struct Repeat {
        uint32_t period, u, w;
        bool taken;
    };
    // The period runs from 1 to 4096 and the width from 1 to 256, and the texture span may not
    // pass column 256: 100 + 200 = 300 is refused, 56 + 200 = 256 is taken.
    const Repeat repeats[] = {{0, 0, 16, false},  {4097, 0, 16, false}, {16, 100, 200, false},
                              {16, 0, 0, false},  {16, 0, 257, false},  {16, 56, 200, true},
                              {4096, 0, 16, true}};
    for (const Repeat& r : repeats) {
        std::memset(g_gpu_ws_tags.ws_repeat_rect_tags, 0, sizeof g_gpu_ws_tags.ws_repeat_rect_tags);
        // A textured rectangle of four words: command, position, texture coordinates with u in the
        // low byte, and a size of 16 rows by w columns.
        put_packet(0x8000A000u, {0x64808080u, 0x00100010u, r.u, 0x00100000u | r.w});
        gpu_ws_tag_repeat_rect(0x8000A000u, r.period);
        const WsRepeatRectTag& t = g_gpu_ws_tags.ws_repeat_rect_tags[(0xA004u >> 2) & 0xFF];
        EXPECT_EQ(t.used, r.taken ? 1 : 0) << r.period << " " << r.u << "+" << r.w;
        if (r.taken) {
            EXPECT_EQ(t.period, r.period);
        }
    }

    // Backgrounds are opaque polygons only.
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
    std::vector<uint32_t> semi = kFlatQuad;
    // Command 0x2A is the same quad with the semi-transparency bit set.
    semi[0] = 0x2A000080u;
    put_packet(0x8000B000u, semi);
    gpu_ws_tag_background_prim(0x8000B000u);
    EXPECT_EQ(g_gpu_ws_tags.ws_background_tags_used, 0u);
    EXPECT_EQ(ws_background_tag_stats.tag_rejected, 1u);
    // The opaque quad put here at the start of the test is still in RAM. Its tag alone is enough
    // to demand the full composite.
    gpu_ws_tag_background_prim(0x80009000u);
    EXPECT_EQ(g_gpu_ws_tags.ws_background_tags_used, 1u);
    EXPECT_EQ(ws_background_tag_frame, 1000u);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    WsTagStats hud{}, background{};
    gpu_ws_get_tag_stats(&hud, &background);
    // Refused calls are counted too: the semi-transparent quad and this one make 2.
    EXPECT_EQ(background.tag_calls, 2u);
    gpu_ws_get_tag_stats(nullptr, nullptr);
}

// Reading the GPU's snapshot section forgets every guarded tag.
TEST_F(WsTags, SnapshotReadClearsGuardedTags) {
    put_packet(0x80009000u, kFlatQuad);
    // Both tags exist before the section is written, so finding them gone after the read shows
    // that they are cleared, not restored.
    gpu_ws_tag_screen_mask_quad(0x80009000u);
    gpu_ws_tag_background_prim(0x80009000u);
    std::vector<uint8_t> section(gpu_snapshot_bytes());
    ASSERT_EQ(gpu_snapshot_write(section.data()), 1);
    ASSERT_EQ(gpu_snapshot_read(section.data(), uint32_t(section.size())), 1);
    EXPECT_EQ(g_gpu_ws_tags.ws_screen_mask_tags[(0x9004u >> 2) & 0xFFF].used, 0);
    EXPECT_EQ(g_gpu_ws_tags.ws_background_tags_used, 0u);
    // The read also leaves the scene hold slot at 1, the value it gets when a retained predicate
    // is set.
    EXPECT_EQ(s_ws_scene_hold[1], 1u);
}

}  // namespace
