// Backdrop widening: the preload edge in its four modes, the widened x in
// native wide and squeeze, and the ring with its bounded JSON.
#include <string>

#include "render/widescreen/ws_backdrop_widening.h"
#include "ws_fixture.h"

namespace {

// Native wide at 16:9 on a 320-pixel display (offset and margin 53), with
// automatic backdrop widening on.
class WsBackdropWidening : public WsTest {
protected:
    // The expected numbers below rest on the margin: 240 lines at 16:9 give 426 columns, and (426
    // - 320) / 2 = 53. The interpreter flag is cleared because a set flag would suppress the next
    // ring record.
    void SetUp() override {
        WsTest::SetUp();
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_auto_hooks(0, 1);
        gpu_ws_set_adaptive_backdrop_preload(1);
        ws_backdrop.g_ws_bd_from_interp = 0;
        ASSERT_EQ(psx_ws_x_margin(), 53);
    }
    void TearDown() override {
        gpu_ws_set_adaptive_backdrop_preload(0);
        WsTest::TearDown();
    }
    // The sequence number counts all records written, and the ring keeps 512: after 600 the newest
    // is in slot 599 & 511 = 87. At least one record must exist.
    static const WsBackdropRingRecord& last() {
        return ws_backdrop.s_bd_ring[(ws_backdrop.s_bd_ring_seq - 1) & 511u];
    }
};

TEST_F(WsBackdropWidening, PreloadModes) {
    struct Case {
        const char* what;
        int32_t mode;
        int value, right, delta, want;
    };
    // Mode -2 widens by the delta's share of the margin, other negative modes open the whole row,
    // 0 leaves the value alone and a positive mode is itself the number of columns. Only the
    // adaptive result is clamped, so 5 - 11 becomes 0 while 5 - 16 stays -11.
    const Case cases[] = {
        {"adaptive left: ceil(64 x 53 / 320) = 11", -2, 100, 0, -64, 89},
        {"adaptive right", -2, 100, 1, -64, 111},
        {"adaptive clamps at 0", -2, 5, 0, -64, 0},
        {"adaptive clamps at 0x7FFF", -2, 0x7FF0, 1, 640, 0x7FFF},
        {"adaptive without a delta", -2, 100, 0, 0, 100},
        {"whole-row left", -1, 1234, 0, 8, 0},
        {"whole-row right", -7, 5, 1, 8, 0x7FFF},
        {"off", 0, 100, 1, 64, 100},
        {"widen-cols, not clamped", 16, 5, 0, 64, -11},
        {"widen-cols right", 16, 5, 1, 64, 21},
    };
    for (const Case& c : cases) {
        ws_backdrop.g_ws_bd_margin = c.mode;
        const uint32_t seq = ws_backdrop.s_bd_ring_seq;
        EXPECT_EQ(psx_ws_backdrop_value(c.value, c.right, c.delta), c.want) << c.what;
        // A record is written even when the mode is off or the value does not change.
        ASSERT_EQ(ws_backdrop.s_bd_ring_seq, seq + 1) << c.what;
        EXPECT_EQ(last().k, c.right ? 2 : 1) << c.what;
        EXPECT_EQ(last().wc, c.delta < 0 ? -c.delta : c.delta) << c.what;
        EXPECT_EQ(last().o, c.value) << c.what;
        EXPECT_EQ(last().fin, c.want) << c.what;
        EXPECT_EQ(last().pc, 0u) << c.what;
        EXPECT_EQ(last().f, 1000u) << c.what;
    }
}

TEST_F(WsBackdropWidening, PreloadOnlyInNativeWideWithAutoBackdrop) {
    const uint32_t seq = ws_backdrop.s_bd_ring_seq;
    // The flag works for one call: the value is still widened, the record is left out and the flag
    // is cleared.
    ws_backdrop.g_ws_bd_from_interp = 1;  // the interpreter writes its own record
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, -64), 89);
    EXPECT_EQ(ws_backdrop.g_ws_bd_from_interp, 0);
    EXPECT_EQ(ws_backdrop.s_bd_ring_seq, seq);

    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, -64), 100);
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_configure(16, 9, 0, 0, 1);  // squeeze
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, -64), 100);
    // Neither call that returned its value unchanged left a record.
    EXPECT_EQ(ws_backdrop.s_bd_ring_seq, seq);
    // The setter returns the resulting mode: 0 for off, and -2, the adaptive mode, for a nonzero
    // argument such as 5.
    EXPECT_EQ(gpu_ws_set_adaptive_backdrop_preload(0), 0);
    EXPECT_EQ(gpu_ws_set_adaptive_backdrop_preload(5), -2);
}

TEST_F(WsBackdropWidening, WidenedX) {
    // The distance from the centre 160 is scaled by 426 / 320. Half the divisor is added with the
    // sign of the distance before the division, so both sides move by 133.
    EXPECT_EQ(psx_ws_backdrop_x(260), 293);  // 160 + (426 x 100 + 160) / 320
    EXPECT_EQ(psx_ws_backdrop_x(60), 27);    // halves away from zero on the left too
    EXPECT_EQ(psx_ws_backdrop_x(160), 160);
    EXPECT_EQ(psx_ws_backdrop_x(0x10000 + 260), 293);  // the low half-word

    gpu_ws_configure(16, 9, 0, 0, 1);     // squeeze by 3/4
    EXPECT_EQ(psx_ws_backdrop_x(0), 40);  // 160 + (3 x -160 - 2) / 4
    EXPECT_EQ(psx_ws_backdrop_x(320), 280);
    gpu_ws_set_native_scene_predicate([] { return 1; });
    EXPECT_EQ(psx_ws_backdrop_x(0), 0);  // a native 4:3 scene keeps the game's x
    // The predicate is shared state and has to come off before the next case. At 4:3 nothing is
    // scaled, but the low half-word is still read as signed, so 0xFFFF is -1.
    gpu_ws_set_native_scene_predicate(nullptr);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_backdrop_x(0xFFFF), -1);
}

TEST_F(WsBackdropWidening, RingJson) {
    ws_backdrop.s_bd_ring_seq = 0;
    for (int i = 0; i < 600; i++)
        psx_ws_backdrop_ring_note(i, 3, 4, 0x18000 + i, -i, 5, 6, 7, int(0x80001000u), 0x800);
    std::string buf(1 << 17, '\0');
    const int n = psx_ws_backdrop_ring_json(buf.data(), int(buf.size()));
    buf.resize(size_t(n));
    // The 512 kept records start at number 600 - 512 = 88, which is hex 58. Its value 0x18058 is
    // cut to 16 signed bits, giving -32680. The text has no outer braces.
    EXPECT_EQ(buf.rfind("\"seq\":600,\"n\":512,\"ents\":[{\"f\":1000,\"pc\":\"00000058\",\"k\":3,"
                        "\"wc\":4,\"o\":-32680,\"fin\":-88,\"ext\":5,\"cam\":6,\"cnt\":7,"
                        "\"base\":\"80001000\",\"dl\":\"00000800\"},",
                        0),
              0u)
        << buf.substr(0, 200);
    EXPECT_EQ(buf.back(), ']');
    EXPECT_NE(buf.find("\"pc\":\"00000257\""), std::string::npos);  // the 600th

    // A small buffer: never past it, stopping with less than 200 left.
    for (int size : {1, 10, 30, 250, 400}) {
        // The eight extra characters lie beyond the size passed in and must survive.
        std::string small(size_t(size) + 8, '#');
        const int m = psx_ws_backdrop_ring_json(small.data(), size);
        EXPECT_LT(m, size) << size;
        EXPECT_EQ(small[size_t(m)], '\0') << size;
        EXPECT_EQ(small.substr(size_t(size)), "########") << size;
        // From 250 bytes on there is room to close the array; the smaller sizes only have to end
        // in a terminator.
        if (size >= 250) {
            EXPECT_EQ(small[size_t(m) - 1], ']') << size;
        }
    }
    EXPECT_EQ(psx_ws_backdrop_ring_json(nullptr, 100), 0);
}

}  // namespace
