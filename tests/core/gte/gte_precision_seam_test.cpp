// What the GTE hands to precision geometry and takes back from it: SXY
// register notices, the widescreen scale of projected X, the projected
// vertices, the normal-clip replacement, and silence in the replay sandbox.
#include <gtest/gtest.h>

#include "core/gte/gte_test_util.h"
#include "fakes/gte_neighbours_fake.h"
#include "fakes/gte_precision_fake.h"

namespace {

using Brantovex::GTE::ProjectedVertex;

// Runs register moves and GTE commands against a recording fake of the precision side, then checks
// both what the fake received and what the GTE did with its answers. The answers (scale, sandbox,
// replacement normal clip) are set in g_precision_fake before a command, and its recorded lists
// are read afterwards. That fake is global, so SetUp replaces it for each test, and a test
// replaces it again to drop records of its own earlier steps.
constexpr uint32_t xy(int32_t x, int32_t y) { return (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF); }

class GtePrecisionSeam : public ::testing::Test {
protected:
    void SetUp() override {
        g_precision_fake = GtePrecisionFake{};
        gte_fake_reset();
    }
    // Unit rotation, screen centre (160, 120), H 1000: a vertex at depth
    // 1000 projects at n = 1.0.
    static CPUState camera() {
        // 0x1000 is 1.0 in the matrix's 4.12 format, and the screen centre is 16.16. The
        // translation stays zero, so a vertex's Z is its depth.
        CPUState cpu = zeroed_cpu();
        gte_load(cpu, {C(0, 0x1000), C(2, 0x1000), C(4, 0x1000), C(24, 160 << 16), C(25, 120 << 16),
                       C(26, 1000)});
        return cpu;
    }
};

TEST_F(GtePrecisionSeam, SxyWritesAreNoticed) {
    CPUState cpu = zeroed_cpu();
    for (uint32_t r = 0; r < 32; r++) gte_write_data(&cpu, r, 0x100 + r);
    // Only the low five bits choose the register: 271 & 31 is 15, and the notice carries 15.
    gte_write_data(&cpu, 256 + 15, 0xABCD);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {12, 0x10C}, {13, 0x10D}, {14, 0x10E}, {15, 0x10F}, {15, 0xABCD}};
    EXPECT_EQ(g_precision_fake.reg_writes, want);

    g_precision_fake = GtePrecisionFake{};
    g_precision_fake.sandbox = true;
    gte_write_data(&cpu, 15, 1);
    EXPECT_TRUE(g_precision_fake.reg_writes.empty());
    // A write to register 15 pushes the SXY FIFO, so the value is read back from register 14.
    EXPECT_EQ(gte_read_data(&cpu, 14), 1u) << "the register still moves in the sandbox";
}

TEST_F(GtePrecisionSeam, LoadedStateInvalidatesPrecisionData) {
    CPUState cpu = zeroed_cpu();
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(g_precision_fake.invalidations, 1);
    gte_write_data(&cpu, 0, 1);
    EXPECT_EQ(g_precision_fake.invalidations, 1) << "register moves do not invalidate";
}

TEST_F(GtePrecisionSeam, WidescreenScaleSquashesXOnly) {
    CPUState cpu = camera();
    gte_load(cpu, {D(0, xy(100, 40)), D(1, 1000)});
    // X 100 becomes 100 * 3 / 4 = 75 before the centre 160 is added, giving 235. Scaling after the
    // offset would move the picture's centre.
    g_precision_fake.scale = {3, 4};
    gte_execute(&cpu, 0x01 | SF);
    ASSERT_EQ(g_precision_fake.ws_x_in.size(), 1u);
    EXPECT_EQ(g_precision_fake.ws_x_in[0], 100 << 16) << "X before the offset";
    EXPECT_EQ(g_precision_fake.ws_sz3_in[0], 1000) << "the new depth";
    EXPECT_EQ(gte_read_data(&cpu, 14), xy(160 + 75, 120 + 40));

    ASSERT_EQ(g_precision_fake.vertices.size(), 1u);
    const ProjectedVertex& v = g_precision_fake.vertices[0];
    EXPECT_EQ(v.x, int64_t(235) << 16);
    EXPECT_EQ(v.y, int64_t(160) << 16);
    EXPECT_EQ(v.sxy2, xy(235, 160));
    EXPECT_EQ(v.sx2, 235);
    EXPECT_EQ(v.sy2, 160);
    EXPECT_EQ(v.sz3, 1000);
    EXPECT_EQ(v.depth, 1000);
    EXPECT_EQ(v.h, 1000);
    // The accumulators are the unsquashed sums before the shift: 100 * 0x1000, which a shift by 12
    // brings back to 100.
    EXPECT_EQ(v.acc[0], int64_t(100) << 12);
    EXPECT_EQ(v.acc[2], int64_t(1000) << 12);
    EXPECT_EQ(v.shift, 12u);
    EXPECT_TRUE(v.sf);
    EXPECT_EQ(v.scale.num, 3);
    EXPECT_EQ(v.scale.den, 4);
}

TEST_F(GtePrecisionSeam, EveryRtptVertexIsHandedOverInOrder) {
    CPUState cpu = camera();
    gte_load(cpu, {D(0, xy(10, 0)), D(1, 1000), D(2, xy(20, 0)), D(3, 1000), D(4, xy(30, 0)),
                   D(5, 1000)});
    gte_execute(&cpu, 0x30 | SF);
    ASSERT_EQ(g_precision_fake.vertices.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g_precision_fake.vertices[i].sx2, 170 + 10 * i);
        // Each vertex was SXY2 when handed over. Later pushes move the first two down, so they end
        // in registers 12, 13 and 14.
        EXPECT_EQ(g_precision_fake.vertices[i].sxy2, gte_read_data(&cpu, 12 + i));
    }
}

// A second run of guest code gives the same registers and leaves no trace.
TEST_F(GtePrecisionSeam, SandboxSilencesSideEffects) {
    CPUState outside = camera();
    gte_load(outside, {D(0, xy(10, 20)), D(1, 900)});
    CPUState inside = outside;
    gte_execute(&outside, 0x01 | SF);

    // Drops what the outside run recorded. The sandbox flag must be set after this, because the
    // fresh fake would overwrite it.
    g_precision_fake = GtePrecisionFake{};
    gte_fake_reset();
    g_precision_fake.sandbox = true;
    gte_execute(&inside, 0x01 | SF);
    EXPECT_TRUE(g_precision_fake.vertices.empty());
    EXPECT_EQ(g_gte_fake.project_note_calls, 0);
    EXPECT_EQ(0, std::memcmp(inside.gte_data, outside.gte_data, sizeof inside.gte_data));
    EXPECT_EQ(0, std::memcmp(inside.gte_ctrl, outside.gte_ctrl, sizeof inside.gte_ctrl));
}

TEST_F(GtePrecisionSeam, NormalClipMayBeReplacedFlagsStayNative) {
    CPUState cpu = zeroed_cpu();
    // The doubled area is 65535 * 65535 = 0xFFFE0001, too large for a signed 32-bit MAC0. FLAG
    // therefore gets bit 16 and the summary bit 31, which the replacement -7 could not cause
    // itself.
    gte_load(cpu, {D(12, xy(-32768, -32768)), D(13, xy(32767, -32768)), D(14, xy(-32768, 32767))});
    g_precision_fake.replace_nclip = true;
    g_precision_fake.nclip_result = -7;
    gte_execute(&cpu, 0x06);
    ASSERT_EQ(g_precision_fake.nclip_native.size(), 1u);
    EXPECT_EQ(g_precision_fake.nclip_native[0], int32_t(0xFFFE0001));
    EXPECT_EQ(gte_read_data(&cpu, 24), uint32_t(-7));
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0x80010000u);
}

}  // namespace
