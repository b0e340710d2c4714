// Motion for in-between frames: rotation, matrix and entry blending, motion
// sets over guest RAM (pairing rules and write-back), and projection
// histories captured through the GTE's hook slot and replayed inside a pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/widescreen/motion_blend.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

// Builds a turn about z in Q12, where 4096 is 1.0. Elements are rounded to nearest, so 45 degrees
// gives 2896 from 2896.3. Only the z translation is set; x and y stay 0.
MotionMatrix rot_z(double degrees, int32_t tz = 0) {
    const double c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg);
    MotionMatrix m{};
    const double e[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = int16_t(std::lround(e[i][j] * 4096));
    m.t[2] = tz;
    return m;
}

// Compares the nine rotation elements and leaves the translation out, so callers check that on its
// own.
void expect_rotation(const MotionMatrix& got, const MotionMatrix& want, const char* what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(got.m[i][j], want.m[i][j]) << what << " " << i << j;
}

TEST(MotionBlend, RotationsBlendAlongTheShortestArc) {
    // The translation blends linearly beside the rotation: half way from 1000 to 2000 is 1500.
    const MotionMatrix a = rot_z(0, 1000), b = rot_z(90, 2000);
    MotionMatrix out;
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 1);
    expect_rotation(out, rot_z(45), "half way");
    EXPECT_EQ(out.t[2], 1500);
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.0, 0, &out), 1);
    expect_rotation(out, a, "at 0");
    // 90 degrees apart exceed a maximum of 1.2 radians: the target unchanged.
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 1.2, &out), 0);
    // On a refusal the output is still filled, with the whole of b including its z of 2000.
    EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);
    // 60 degrees is about 1.047 radians, so it stays under the same maximum that refused 90.
    const MotionMatrix near = rot_z(60);
    EXPECT_EQ(psx_motion_blend_matrix(&a, &near, 0.5, 1.2, &out), 1);
    expect_rotation(out, rot_z(30), "60 degrees under 1.2");

    // Not orthonormal: element by element while no element moves past 4096.
    MotionMatrix s1{}, s2{};
    // Element 0,0 moves by exactly 4096, which is still allowed: 8192 - 0.25 * 4096 = 7168.
    // Element 1,1 goes from 0 to 100 and gives 25.
    s1.m[0][0] = 8192, s2.m[0][0] = 4096, s2.m[1][1] = 100;
    EXPECT_EQ(psx_motion_blend_matrix(&s1, &s2, 0.25, 0, &out), 1);
    EXPECT_EQ(out.m[0][0], 7168);
    EXPECT_EQ(out.m[1][1], 25);
    // A single element that moves 5000 stops the blend for the whole matrix, and the target is
    // returned as it is.
    s2.m[2][2] = 5000;
    EXPECT_EQ(psx_motion_blend_matrix(&s1, &s2, 0.25, 0, &out), 0);
    EXPECT_EQ(out.m[2][2], 5000);
}

TEST(MotionBlend, EntriesBlendByType) {
    MotionValue from{}, to{}, out{};
    // A turn is 4096 units, so 4000 to 100 is a step of +196 through zero and not -3900. Half of
    // it gives 4098, which the blend leaves unwrapped; the write to guest RAM masks it later. The
    // opposite direction gives 100 - 98 = 2.
    from.v16[0] = 4000, to.v16[0] = 100;  // angles: the short way across a turn
    from.v16[1] = 100, to.v16[1] = 4000;
    motion_blend_entry(MOTION_ANGLES, from, to, 0.5, out);
    EXPECT_EQ(out.v16[0], 4098);
    EXPECT_EQ(out.v16[1], 2);
    // The exact middle is 0.5. Rounding goes away from zero, where truncation would give 0.
    from.v32[0] = -10, to.v32[0] = 11;
    motion_blend_entry(MOTION_VECTOR32, from, to, 0.5, out);
    EXPECT_EQ(out.v32[0], 1);  // llround(0.5)
    from.matrix = rot_z(10, 0), to.matrix = rot_z(20, 100);
    motion_blend_entry(MOTION_TRANSLATION, from, to, 0.5, out);
    expect_rotation(out.matrix, rot_z(20), "translation keeps the current rotation");
    EXPECT_EQ(out.matrix.t[2], 50);
    // Pins the identity computed from these three arguments, so a change in how they are mixed
    // shows up here.
    EXPECT_EQ(psx_motion_identity(1, 2, 0xDEADBEEFu), 0x89BFD708u);
}

// Keeps one angle triple, one matrix and one 32-bit vector in guest RAM. A test calls frame() for
// each guest frame, then prepares the pairs and applies them, and reads the result back from the
// same addresses.
class MotionSetTest : public ::testing::Test {
protected:
    static constexpr uint32_t kAngles = 0x80100000u, kMatrix = 0x80100100u, kVec = 0x80100200u;
    PsxMotionSet* set = nullptr;

    void SetUp() override {
        psx_ram_apply_size_request();
        set = psx_motion_set_create(8);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { psx_motion_set_destroy(set); }

    static void put_angles(int16_t a, int16_t b, int16_t c) {
        psx_host_write_half(kAngles, uint16_t(a));
        psx_host_write_half(kAngles + 2, uint16_t(b));
        psx_host_write_half(kAngles + 4, uint16_t(c));
    }
    static void put_vec(int32_t x) {
        // Only x varies, so the distance the vector moves between frames is simply the difference
        // in x.
        for (int i = 0; i < 3; ++i) psx_host_write_word(kVec + 4 * i, uint32_t(i ? 0 : x));
    }
    // One guest frame: the values as the game left them, then captured.
    void frame(int number, int16_t angle, const MotionMatrix& m, int32_t x, uint32_t tag = 7) {
        put_angles(angle, 0, 0);
        psx_motion_write_matrix(kMatrix, &m, 1);
        put_vec(x);
        // Tracking captures what is in RAM at that moment, so the values must be written before
        // this point. The frame number passed here decides later whether two captures are close
        // enough to pair.
        psx_motion_begin(set, number);
        // Angles and matrix keep fixed tags while the vector takes the caller's, so a test can
        // break that one pair alone. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_EQ(psx_motion_track(set, MOTION_ANGLES, kAngles, 1), 1);
        ASSERT_EQ(psx_motion_track(set, MOTION_MATRIX, kMatrix, 2), 1);
        ASSERT_EQ(psx_motion_track(set, MOTION_VECTOR32, kVec, tag), 1);
    }
};

TEST_F(MotionSetTest, PairedValuesAreWrittenBackBlended) {
    frame(10, 4000, rot_z(0, 1000), 0);
    frame(11, 100, rot_z(90, 2000), 100);
    // A repeated track keeps only the last capture of that value.
    ASSERT_EQ(psx_motion_track(set, MOTION_VECTOR32, kVec, 7), 1);
    // Zero turns a limit off: the matrix turns 90 degrees here and still pairs.
    const double limits[2] = {0, 0};
    MotionPrepareStats st;
    EXPECT_EQ(psx_motion_prepare(set, limits, &st), 3u);
    // Four values were tracked but three count, because the repeated vector replaced its earlier
    // capture.
    EXPECT_EQ(st.current, 3u);
    psx_motion_apply(set, 0.5);
    EXPECT_EQ(psx_read_half(kAngles), 2u);  // 4098 masked to 12 bits
    int16_t words[16];
    psx_motion_read_matrix(kMatrix, words);
    EXPECT_EQ(words[0], 2896);  // cos 45 in Q12
    // Nine halfwords of rotation and one of padding put the translation at byte 20. Halfwords 10
    // and 11 are therefore x, and z lies at byte 28.
    EXPECT_EQ(words[10] | words[11] << 16, 0);
    EXPECT_EQ(psx_read_word(kMatrix + 28), 1500u);
    EXPECT_EQ(psx_read_word(kVec), 50u);

    MotionValue v;
    // Blends from the captures, not from RAM: the vector in RAM is already 50, yet a quarter of
    // the way from 0 to 100 gives 25.
    EXPECT_EQ(psx_motion_blend_at(set, MOTION_VECTOR32, kVec, 0.25, &v), 1);
    EXPECT_EQ(v.v32[0], 25);
    // The type is part of the lookup, so the same address tracked as another type is unknown and
    // returns -1.
    EXPECT_EQ(psx_motion_blend_at(set, MOTION_WORD, kVec, 0.25, &v), -1);
    psx_motion_begin(set, 12);
    ASSERT_EQ(psx_motion_track(set, MOTION_WORD, kVec, 1), 1);
    // Tracked now but without an earlier capture of this type, so the result is 0 and the value is
    // the current one. That is the 50 which the apply step left in RAM.
    EXPECT_EQ(psx_motion_blend_at(set, MOTION_WORD, kVec, 0.25, &v), 0);
    EXPECT_EQ(v.word, 50u);
}

// A translation entry writes the translation alone, a rotation entry the
// nine rotation elements alone.
TEST_F(MotionSetTest, MatrixEntriesWriteTheirOwnPart) {
    const uint32_t kRot = kMatrix + 0x40;
    for (int f = 0; f < 2; ++f) {
        const MotionMatrix m = rot_z(f ? 90 : 0, f ? 2000 : 1000);
        psx_motion_write_matrix(kMatrix, &m, 1);
        psx_motion_write_matrix(kRot, &m, 1);
        psx_motion_begin(set, 40 + f);
        ASSERT_EQ(psx_motion_track(set, MOTION_TRANSLATION, kMatrix, 1), 1);
        ASSERT_EQ(psx_motion_track(set, MOTION_ROTATION, kRot, 1), 1);
    }
    // Both pointers may be null: no limits and no statistics wanted.
    ASSERT_EQ(psx_motion_prepare(set, nullptr, nullptr), 2u);
    psx_motion_apply(set, 0.5);
    int16_t words[16];
    psx_motion_read_matrix(kMatrix, words);
    EXPECT_EQ(words[0], 0);     // still the current rotation (cos 90)
    EXPECT_EQ(words[3], 4096);  // sin 90
    EXPECT_EQ(psx_read_word(kMatrix + 28), 1500u);
    psx_motion_read_matrix(kRot, words);
    EXPECT_EQ(words[0], 2896);  // cos 45
    // The rotation entry leaves the translation at the value of the current frame, 2000, instead
    // of the blended 1500.
    EXPECT_EQ(psx_read_word(kRot + 28), 2000u);
}

TEST_F(MotionSetTest, PairingRules) {
    struct Case {
        const char* what;
        int gap;
        uint32_t tag;
        // The first limit is the distance allowed per frame of gap, the second the turn in
        // radians; 0 means no limit.
        double limits[2];
        uint32_t pairs;
    };
    // With a limit of 520 the matrix's move of 1000 is too far for one frame, but two frames allow
    // 1040. At 150 the angle's 196 fails as well, and the vector's 100 is the one pair left.
    const Case cases[] = {
        {"adjacent frames", 1, 7, {0, 0}, 3},
        {"a gap of 8", 8, 7, {0, 0}, 3},
        {"a gap of 9 pairs nothing", 9, 7, {0, 0}, 0},
        {"the same frame", 0, 7, {0, 0}, 0},
        {"another tag", 1, 8, {0, 0}, 2},
        // The vector moved 100 and the angle 196, the matrix 1000 and 90 degrees.
        {"the matrix moved too far in one frame", 1, 7, {520, 0}, 2},
        {"as far over two frames", 2, 7, {520, 0}, 3},
        {"only the vector is near enough", 1, 7, {150, 0}, 1},
        {"turned too far", 1, 7, {0, 1.0}, 2},
    };
    for (const Case& c : cases) {
        // Forgets the captures of the case before, which could otherwise pair with this one's
        // first frame.
        psx_motion_invalidate(set);
        frame(20, 4000, rot_z(0, 1000), 0);
        frame(20 + c.gap, 100, rot_z(90, 2000), 100, c.tag);
        EXPECT_EQ(psx_motion_prepare(set, c.limits, nullptr), c.pairs) << c.what;
    }
    psx_motion_invalidate(set);
    frame(30, 0, rot_z(0), 0);
    EXPECT_EQ(psx_motion_prepare(set, nullptr, nullptr), 0u) << "no previous capture";
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
}

// Projects a fixed vertex with changing cameras. Two captures give the history a camera pair, and
// a replay inside a render pass then puts the blended camera into the GTE control registers. The
// hook slot is global, so each test must end with it empty.
class ProjectionTest : public ::testing::Test {
protected:
    static constexpr uint32_t kRtps = 0x00180001u;
    CPUState cpu{};
    PsxProjectionHistory* h = nullptr;

    void SetUp() override {
        psx_projection_reset_session();
        psx_render_pass_set(0);
        h = psx_projection_create(16);
        ASSERT_NE(h, nullptr);
        cpu.gpr[31] = 0x80012344u;
        cpu.gte_data[0] = 0x00200010u;  // V0 (16, 32, 64)
        cpu.gte_data[1] = 64;
        cpu.gte_ctrl[26] = 200;  // H
    }
    void TearDown() override {
        psx_render_pass_set(0);
        psx_projection_destroy(h);
        EXPECT_EQ(g_psx_projection_command, nullptr);
    }

    // Loads the camera as the GTE holds it: two rotation elements per word with the first in the
    // low half, the ninth alone, then the translation in registers 5 to 7. The cast to uint16_t
    // keeps a negative element's sign bits out of its neighbour.
    void camera(const MotionMatrix& m) {
        const int16_t* e = &m.m[0][0];
        for (int i = 0; i < 4; ++i)
            cpu.gte_ctrl[i] = uint32_t(uint16_t(e[2 * i])) | uint32_t(uint16_t(e[2 * i + 1])) << 16;
        cpu.gte_ctrl[4] = uint32_t(int32_t(e[8]));
        for (int i = 0; i < 3; ++i) cpu.gte_ctrl[5 + i] = uint32_t(m.t[i]);
    }
    // A guest frame that projects one vertex with the camera.
    void capture(const MotionMatrix& m) {
        psx_projection_capture_begin(h);
        EXPECT_EQ(g_psx_projection_command, psx_projection_command);
        camera(m);
        gte_execute(&cpu, kRtps);
        psx_projection_capture_end(h, 1, 0);
        EXPECT_EQ(g_psx_projection_command, nullptr);
    }
};

TEST_F(ProjectionTest, RepeatedProjectionTakesTheBlendedCamera) {
    capture(rot_z(0, 1000));
    capture(rot_z(30, 1100));
    PsxProjectionStats st;
    psx_projection_stats(h, &st);
    // The counts describe the latest capture, not the sum of both: one projection, matched with
    // the one before.
    EXPECT_EQ(st.captured, 1u);
    EXPECT_EQ(st.matched, 1u);

    // Inside a pass the guest projects again with the older camera.
    psx_render_pass_set(1);
    // The phase counts in 65536ths, so 32768 is the midpoint: 15 degrees and a z of 1050.
    psx_projection_replay_begin(h, 32768);
    camera(rot_z(0, 1000));
    // Calling the hook directly leaves the replaced camera in the registers, where it can be
    // compared.
    EXPECT_EQ(psx_projection_command(&cpu, kRtps), 1);
    CPUState expect = cpu;
    const MotionMatrix half = rot_z(15, 1050);
    camera(half);
    EXPECT_EQ(std::memcmp(expect.gte_ctrl, cpu.gte_ctrl, 8 * sizeof(uint32_t)), 0);
    // Used once per replay; through the GTE the camera comes back afterwards.
    camera(rot_z(0, 1000));
    EXPECT_EQ(psx_projection_command(&cpu, kRtps), 0);
    // A new replay makes the captured projection available again.
    psx_projection_replay_begin(h, 32768);
    gte_execute(&cpu, kRtps);
    expect = cpu;
    camera(rot_z(0, 1000));
    EXPECT_EQ(std::memcmp(expect.gte_ctrl, cpu.gte_ctrl, 8 * sizeof(uint32_t)), 0);
    psx_projection_stats(h, &st);
    // One direct and one through the GTE. The call that found nothing left is not counted.
    EXPECT_EQ(st.replayed, 2u);

    // Outside a pass the replaying hook switches itself off.
    psx_render_pass_set(0);
    EXPECT_EQ(psx_projection_command(&cpu, kRtps), 0);
    EXPECT_EQ(g_psx_projection_command, nullptr);
}

TEST_F(ProjectionTest, ACameraTurnedPastTheReplayMaximumIsTakenUnblended) {
    capture(rot_z(0, 1000));
    capture(rot_z(90, 1000));  // 1.57 radians apart, over 1.2
    psx_render_pass_set(1);
    psx_projection_replay_begin(h, 16384);
    camera(rot_z(0, 1000));
    // The hook still returns 1 because it does replace the camera, but with the newer one whole. A
    // blend at a quarter would have given 22.5 degrees.
    EXPECT_EQ(psx_projection_command(&cpu, kRtps), 1);
    const CPUState got = cpu;
    camera(rot_z(90, 1000));
    EXPECT_EQ(std::memcmp(got.gte_ctrl, cpu.gte_ctrl, 8 * sizeof(uint32_t)), 0);
    psx_projection_replay_end(h);
}

TEST_F(ProjectionTest, CapturesOverflowAndResetsForget) {
    // Room for a single projection, so the second one below overflows.
    PsxProjectionHistory* small = psx_projection_create(1);
    ASSERT_NE(small, nullptr);
    psx_projection_capture_begin(small);
    camera(rot_z(0));
    gte_execute(&cpu, kRtps);
    gte_execute(&cpu, kRtps);
    PsxProjectionStats st;
    psx_projection_stats(small, &st);
    EXPECT_EQ(st.overflowed, 1u);
    psx_projection_capture_end(small, 1, 0);
    // Replays start only inside a pass; a reset stops the hook and forgets.
    psx_projection_replay_begin(h, 100);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    // Installs the hook again, so that the reset has something to remove.
    psx_projection_capture_begin(small);
    psx_projection_reset_session();
    EXPECT_EQ(g_psx_projection_command, nullptr);
    psx_projection_stats(small, &st);
    EXPECT_EQ(st.overflowed, 0u);
    psx_projection_stats(nullptr, &st);
    EXPECT_EQ(st.captured, 0u);
    EXPECT_EQ(psx_projection_create(0), nullptr);
    // One more than 2^18 entries is refused, as is zero.
    EXPECT_EQ(psx_projection_create(262145), nullptr);
    psx_projection_destroy(small);
}

}  // namespace
