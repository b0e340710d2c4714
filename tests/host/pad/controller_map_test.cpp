// The stick conversion, source lists and pad hotkeys.
#include <gtest/gtest.h>

#include "host/pad/pad_fixture.h"

namespace {

// Each row gives a stick position, a deadzone and an anti-deadzone, then the two bytes expected,
// with 128 as the centre. The full diagonal fits a radius clamped to 1: 128 + 127 × 0.7071 =
// 217.8, so 218 on both axes. With an anti-deadzone of 8000 the output starts near 8000 / 32767 of
// 127, about 31, hence 159.
TEST(StickConversion, RadialDeadzoneAntiDeadzoneAndRounding) {
    struct Case {
        int x, y, deadzone, anti;
        int out_x, out_y;
    } cases[] = {
        {32767, 32767, 3277, 0, 218, 218},  // radial: a full diagonal is not a corner
        {3300, 0, 3277, 0, 128, 128},       // just past the deadzone
        {3300, 0, 3277, 8000, 159, 128},    // the anti-deadzone lifts it
        {3277, 0, 3277, 0, 128, 128},       // exactly at the deadzone: centred
        {32767, 0, 32767, 0, 128, 128},     // deadzone 32,767 always centred
        {-32768, 0, 40000, 0, 128, 128},
        {0, 0, 0, 0, 128, 128},  // centred stick with no deadzone
        {32767, 0, 0, 0, 255, 128},
        {-32768, 0, 3277, 0, 0, 128},
        {0, -32768, -5, 0, 128, 0},         // a negative deadzone counts as none
        {0, 32767, 3277, 50000, 128, 255},  // anti-deadzone above the range clamps
    };
    for (const Case& c : cases) {
        // Starting at 0 rather than at the centre value makes the centred rows fail if the outputs
        // are left unwritten.
        uint8_t x = 0, y = 0;
        psx_stick_to_dualshock(c.x, c.y, c.deadzone, c.anti, &x, &y);
        EXPECT_EQ(x, c.out_x) << c.x << "," << c.y << " dz " << c.deadzone << " ad " << c.anti;
        EXPECT_EQ(y, c.out_y) << c.x << "," << c.y << " dz " << c.deadzone << " ad " << c.anti;
    }
}

// Kind 1 is a button, 2 the positive and 3 the negative side of an axis; the code is the button or
// axis number. A trigger without a sign means its positive side, and a stick direction such as
// lsleft keeps its own side whatever sign follows.
TEST(SourceList, TokensSignsAndDrops) {
    struct Case {
        const char* text;
        std::vector<std::pair<uint32_t, uint32_t>> sources;
    } cases[] = {
        {"a", {{1, 0}}},
        {" A , dpup,none, disabled,,", {{1, 0}, {1, 11}}},
        {"view,select,back,menu,guide", {{1, 4}, {1, 4}, {1, 4}, {1, 6}, {1, 5}}},
        {"lb,l1,rb,r1,dpadleft,dpright", {{1, 9}, {1, 9}, {1, 10}, {1, 10}, {1, 13}, {1, 14}}},
        {"lefttrigger,lefttrigger+,lefttrigger-,rt", {{2, 4}, {2, 4}, {3, 4}, {2, 5}}},
        {"leftx", {}},  // a stick axis needs its sign
        {"leftx+,lefty-,rightx-,righty+", {{2, 0}, {3, 1}, {3, 2}, {2, 3}}},
        {"lsleft+,lsup,rsdown-,rsright", {{3, 0}, {3, 1}, {2, 3}, {2, 2}}},
        {"a+,start-", {{1, 0}, {1, 6}}},  // a sign after a button is ignored
        {"south,north,misc1,touchpad", {{1, 0}, {1, 3}, {1, 15}, {1, 20}}},
        {"paddle9,+,-,x++,wobble", {}},
        {"none", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const MappedSource& s : parse_source_list(c.text)) got.push_back({s.kind, s.code});
        EXPECT_EQ(got, c.sources) << '"' << c.text << '"';
    }
}

class PadHotkeys : public PadTest {};

// Small numbers mean back plus button n - 1. From 100 they mean back plus one side of an axis, 100
// + 2 × axis, plus 1 for the positive side, so 111 is axis 5 positive. From 1000 the rest is a
// mask of buttons.
TEST_F(PadHotkeys, ChordsBackModifiedButtonsAndAxes) {
    EXPECT_FALSE(hotkey_pad_binding_down(5)) << "no gamepad open";
    VirtualPad pad;
    use_gamepad(1);
    pad.button(4, true);  // back alone
    EXPECT_FALSE(hotkey_pad_binding_down(0));
    EXPECT_FALSE(hotkey_pad_binding_down(1000)) << "empty chord";
    EXPECT_TRUE(hotkey_pad_binding_down(5)) << "back + button 4 is back itself";
    EXPECT_FALSE(hotkey_pad_binding_down(1)) << "back + south, south up";
    pad.button(0, true);
    EXPECT_TRUE(hotkey_pad_binding_down(1));
    // 0x11 has bits 0 and 4 set, south and back; 0x13 adds bit 1, and that one missing button
    // defeats the chord.
    EXPECT_TRUE(hotkey_pad_binding_down(1000 + 0x11)) << "chord of south and back";
    EXPECT_FALSE(hotkey_pad_binding_down(1000 + 0x13)) << "east is not held";
    EXPECT_FALSE(hotkey_pad_binding_down(22)) << "button 21 does not exist here";
    EXPECT_FALSE(hotkey_pad_binding_down(27));

    pad.axis(0, -20000);
    EXPECT_TRUE(hotkey_pad_binding_down(100)) << "left x negative";
    EXPECT_FALSE(hotkey_pad_binding_down(101));
    pad.axis(0, 16000);
    EXPECT_FALSE(hotkey_pad_binding_down(101)) << "16,000 is not beyond 16,000";
    pad.axis(5, 32767);
    EXPECT_TRUE(hotkey_pad_binding_down(111)) << "right trigger";
    EXPECT_FALSE(hotkey_pad_binding_down(112));

    // South and the right trigger stay held, so only the release of back can turn the next two
    // bindings off.
    pad.button(4, false);
    EXPECT_FALSE(hotkey_pad_binding_down(1)) << "without back";
    EXPECT_FALSE(hotkey_pad_binding_down(111));
    EXPECT_TRUE(hotkey_pad_binding_down(1001)) << "a chord needs no back";
}

}  // namespace
