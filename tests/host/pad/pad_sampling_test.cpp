// Sampling player 1 into the SIO pad of port 1, read back from the SIO.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/pad/pad_fixture.h"

namespace {

using PadSampling = PadTest;
// Drives player 1's sampling with virtual pads, a fake keyboard and a fake clock, then compares
// the button word and the four stick bytes that reach the SIO. The word is active low: a pressed
// button is a 0 bit, so 0xFFFF means nothing pressed. The stick bytes are left x, left y, right x,
// right y, with 0x80 as the centre. Tests set maps, source and mode first and sample afterwards.
// The last part replaces the global operator new, so that one test can compare allocation counts
// around repeated sampling.
const std::vector<int> kCentred = {0x80, 0x80, 0x80, 0x80};

// The pad is attached and its button held, but the fixture leaves player 1 with source 0, so the
// word written by hand must survive the sampling.
TEST_F(PadSampling, NoSourceLeavesTheSioPadAlone) {
    VirtualPad pad;
    sio_set_pad_state_slot(0, 0x1234);
    pad.button(0, true);
    sample_pad_into_sio();
    EXPECT_EQ(sio_word(), 0x1234);
}

TEST_F(PadSampling, DigitalModeLeftStickDrivesTheDpadRightStickNothing) {
    VirtualPad pad;
    use_gamepad(2);
    pad.axis(0, 3277);  // at the deadzone: not past it
    sample_pad_into_sio();
    EXPECT_EQ(sio_word(), 0xFFFF);
    // One step past the deadzone is enough. The pair 3277 and 3278 pins a strict comparison: with
    // "at least" the Right bit would already clear at 3277.
    pad.axis(0, 3278);
    sample_pad_into_sio();
    EXPECT_EQ(sio_word(), 0xFFDF) << "Right (0x0020) cleared";
    EXPECT_EQ(sio_sticks(), kCentred);
    pad.axis(0, 0);
    pad.axis(2, 32767);
    pad.axis(3, -32768);
    sample_pad_into_sio();
    EXPECT_EQ(sio_word(), 0xFFFF);
    EXPECT_EQ(sio_sticks(), kCentred);
}

TEST_F(PadSampling, AnalogModeSticksGoToTheStickBytesTriggersStillPress) {
    VirtualPad pad;
    use_gamepad(1);
    pad.axis(0, 32767);
    pad.axis(3, -32768);
    // Full deflection maps to the ends of the byte range: 32767 gives 255 and -32768 gives 0,
    // while the untouched axes stay at 128.
    sample_pad_into_sio();
    EXPECT_EQ(sio_word(), 0xFFFF) << "no d-pad bit from the stick";
    EXPECT_EQ(sio_sticks(), (std::vector<int>{255, 128, 128, 0}));
    pad.axis(4, 32767);
    pad.axis(5, 32767);
    pad.button(0, true);
    sample_pad_into_sio();
    // Both triggers and button 0 clear one bit each, which gives 0xBCFF. The sticks are still
    // deflected here and add no d-pad bit.
    EXPECT_EQ(sio_word(), 0xFFFF & ~0x0100 & ~0x0200 & ~0x4000);
}

TEST_F(PadSampling, TwoSourcesOnLsUpMakeTheLeftStickEmulated) {
    apply_sources_to_map("ls_up", "lefty-, dpup");
    VirtualPad pad;
    use_gamepad(1);
    pad.axis(0, 20000);
    pad.axis(1, -5000);
    sample_pad_into_sio();
    // An emulated stick knows only centre and full deflection. 20000 would be a partial push on a
    // real axis but gives 255, and -5000, just past the deadzone, gives 0.
    EXPECT_EQ(sio_sticks(), (std::vector<int>{255, 0, 128, 128}));
    pad.axis(0, 0);
    pad.axis(1, 0);
    pad.button(11, true);  // dpup also pushes the emulated stick up
    sample_pad_into_sio();
    EXPECT_EQ(sio_sticks(), (std::vector<int>{128, 0, 128, 128}));
    // The button keeps its own meaning as well: d-pad Up (0x0010) is cleared in the word while the
    // stick byte goes to 0.
    EXPECT_EQ(sio_word(), 0xFFEF);
}

TEST_F(PadSampling, KeyboardWordIsAndedIntoTheGamepadWord) {
    VirtualPad pad;
    use_gamepad(2);
    pad.button(6, true);                // start
    g_keybinds_fake.pad_word = 0xBFFF;  // cross on the keyboard
    sample_pad_into_sio();
    // With active-low words, AND merges the presses: 0xFFF7 from the gamepad and 0xBFFF from the
    // keyboard give 0xBFF7.
    EXPECT_EQ(sio_word(), 0xBFF7);

    // A keyboard source takes the keyboard's word and stick keys.
    pad_input_state().g_players[0].source = 1;
    pad_input_state().g_players[0].mode = 1;
    g_keybinds_fake.stick_bytes[2] = 255;
    sample_pad_into_sio();
    // Start is still held on the gamepad, so its bit staying set shows that a keyboard source
    // takes no gamepad buttons.
    EXPECT_EQ(sio_word(), 0xBFFF);
    EXPECT_EQ(sio_sticks(), (std::vector<int>{128, 128, 255, 128}));
}

TEST_F(PadSampling, PerDeviceMapIsUsedForThatGamepad) {
    VirtualPad pad;
    // The device map starts as a copy of the shared one, and only the copy is changed below. The
    // shared map has cross on button 0, so cross from button 1 proves that the entry under the
    // GUID was used.
    pad_input_state().controller_maps_by_guid.emplace(pad.guid(), pad_input_state().controller_map);
    auto& device = pad_input_state().controller_maps_by_guid.at(pad.guid());
    device[4].sources = {{1, 1}};  // cross on east, circle on nothing
    device[5].sources.clear();
    use_gamepad(2);
    pad.button(1, true);
    sample_pad_into_sio();
    EXPECT_EQ(sio_word(), 0xBFFF);
}

// The clock handed over in st.ticks reads this variable, so a test moves time by assigning it.
uint32_t fake_ticks_now;
uint32_t fake_ticks() { return fake_ticks_now; }

TEST_F(PadSampling, InputGuardAfterAStateLoad) {
    VirtualPad pad;
    use_gamepad(2);
    PadInputState& st = pad_input_state();
    st.ticks = fake_ticks;
    // Arms the guard as two deadlines. Before the first (90 ms) no input passes; from there to the
    // second (700 ms) input stays blocked only while something is still held.
    auto arm = [&st](uint32_t now) {
        fake_ticks_now = now;
        st.g_savestate_input_guard_min_until = now + 90;
        st.g_savestate_input_guard_max_until = now + 700;
    };
    auto at = [](uint32_t t) {
        fake_ticks_now = t;
        sample_pad_into_sio();
        return sio_word();
    };

    // Released at 50 ms: still released until 90 ms, even when pressed again.
    arm(1000);
    pad.button(0, true);
    EXPECT_EQ(at(1010), 0xFFFF);
    pad.button(0, false);
    EXPECT_EQ(at(1050), 0xFFFF);
    pad.button(0, true);
    EXPECT_EQ(at(1080), 0xFFFF);
    pad.button(0, false);
    // At exactly 90 ms with nothing held the guard ends early and zeroes its deadline, so the
    // press at 1091 passes at once instead of waiting for 1700.
    EXPECT_EQ(at(1090), 0xFFFF);
    EXPECT_EQ(st.g_savestate_input_guard_max_until, 0u) << "nothing held at 90 ms";
    pad.button(0, true);
    EXPECT_EQ(at(1091), 0xBFFF);

    // Held throughout: reaches the game at 700 ms.
    pad.button(0, true);
    // The second deadline wraps to 0x1BC, numerically below the current time. A plain "now >=
    // deadline" would end the guard at +95, so the comparison has to work on the difference.
    arm(0xFFFFFF00u);  // across the wrap of the 32-bit clock
    EXPECT_EQ(at(0xFFFFFF00u + 95), 0xFFFF);
    EXPECT_EQ(at(0xFFFFFF00u + 699), 0xFFFF);
    EXPECT_EQ(at(0xFFFFFF00u + 700), 0xBFFF);

    // A held keyboard pad key keeps the guard past the minimum too.
    pad.button(0, false);
    arm(5000);
    g_keybinds_fake.pad_word = 0xFFEF;
    // 5100 is past the minimum of 5090, so only the held key keeps the word at 0xFFFF; without the
    // guard it would be 0xFFEF.
    EXPECT_EQ(at(5100), 0xFFFF);
    g_keybinds_fake.pad_word = -1;
    EXPECT_EQ(at(5101), 0xFFFF);
    EXPECT_EQ(st.g_savestate_input_guard_max_until, 0u);
}

ControllerPolicyQuery g_last_query;
uint32_t g_policy_answer;
// Copies the query so the test can inspect it after sampling, and returns whatever mode the test
// has chosen.
uint32_t policy(const ControllerPolicyQuery* q) {
    g_last_query = *q;
    return g_policy_answer;
}

TEST_F(PadSampling, ModPolicyDecidesTheModeWithTheQuery) {
    VirtualPad pad;
    use_gamepad(1);
    pad_input_state().g_mod_controller_policy.callback = policy;
    pad.axis(0, 32767);
    pad.button(13, true);  // d-pad left
    g_policy_answer = 2;
    sample_pad_into_sio();
    EXPECT_EQ(g_last_query.size, 48u);
    EXPECT_EQ(g_last_query.version, 1u);
    EXPECT_EQ(g_last_query.mode, 1u);
    EXPECT_EQ(g_last_query.mode_again, 1u);
    EXPECT_EQ(g_last_query.left_stick_moved, 1u);
    EXPECT_EQ(g_last_query.dpad_active, 1u);
    // Only d-pad left (0x0080) is cleared. The stick's Right bit is absent because the query is
    // filled before the answer turns the stick into a d-pad.
    EXPECT_EQ(g_last_query.buttons, 0xFF7Fu) << "pre-sampled in analog mode";
    EXPECT_EQ(g_last_query.sticks[0], 255u);
    // Digital now: the stick is the d-pad and the stick bytes are centred.
    EXPECT_EQ(sio_word(), 0xFF7F & 0xFFDF);
    EXPECT_EQ(sio_sticks(), kCentred);

    // 7 is not a mode, so the answer is reported and dropped, and player 1's own analog mode
    // brings the stick byte back.
    g_policy_answer = 7;
    testing::internal::CaptureStderr();
    sample_pad_into_sio();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brantovex: mod controller policy returned invalid mode 7 (player 1)\n");
    EXPECT_EQ(sio_sticks()[0], 255) << "the player's analog mode stays";
}

TEST_F(PadSampling, DeveloperSwitchLetsEveryGamepadDriveThePad) {
    VirtualPad first(0x1111, 0x0001), second(0x2222, 0x0002);
    pad_input_state().dev_any_input_cached = 1;
    pad_input_state().g_players[0].mode = 1;
    first.button(0, true);
    second.button(6, true);
    first.axis(0, -32768);
    second.axis(2, 32767);
    sample_pad_into_sio();  // player 1 has no source
    EXPECT_EQ(sio_word(), 0xBFF7);
    // The second gamepad's centred left stick does not erase the first one's push to 0; it takes
    // over only once it is moved, as below.
    EXPECT_EQ(sio_sticks(), (std::vector<int>{0, 128, 255, 128}));
    second.axis(0, 32767);
    sample_pad_into_sio();
    EXPECT_EQ(sio_sticks()[0], 255) << "a later gamepad overrides an earlier one";

    refresh_player_devices();
    // The connection state follows the switch at the next refresh_player_devices, which is why
    // each change of the flag is followed by a call.
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "connected without a source";
    pad_input_state().dev_any_input_cached = 0;
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_connected(0), 0);
}

TEST(DeveloperSwitch, ReadOnceTrimmedAndCaseFolded) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{" Yes ", true}, {"ON", true}, {"1", true},  {"true\n", true},
                 {"2", false},    {"", false},  {"y", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("PSX_DEV_INPUT", c.value, 1);
        else
            unsetenv("PSX_DEV_INPUT");
        // -1 means "not read yet" and makes the next call look at the environment again.
        pad_input_state().dev_any_input_cached = -1;
        EXPECT_EQ(dev_any_input_enabled(), c.on) << (c.value ? c.value : "(unset)");
        // The variable now says the opposite, so an implementation that read it on every call
        // would fail the second check.
        setenv("PSX_DEV_INPUT", c.on ? "0" : "1", 1);
        EXPECT_EQ(dev_any_input_enabled(), c.on) << "cached";
    }
    unsetenv("PSX_DEV_INPUT");
    pad_input_state().dev_any_input_cached = 0;
}

TEST_F(PadSampling, ForcedInputDrivesTheLeftStickFromTheDpadInAnalogMode) {
    pad_input_state().g_players[0].source = 1;
    pad_input_state().g_players[0].mode = 1;
    apply_input_override_to_sio(0xFFFF & ~0x0020 & ~0x0080 & ~0x0010);  // right, left, up
    EXPECT_EQ(sio_word(), 0xFF4F);
    // Left and right are both pressed and right wins, giving 255; up gives 0 for y.
    EXPECT_EQ(sio_sticks(), (std::vector<int>{255, 0, 128, 128}));
    pad_input_state().g_players[0].mode = 2;
    apply_input_override_to_sio(0xFFBF);
    EXPECT_EQ(sio_sticks(), kCentred);
}

}  // namespace

// Counts the program's C++ allocations, to show the per-frame path makes none.
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// Replaces the allocator for the whole program; array new is counted too, as its default form
// calls this one, but direct malloc calls are not. Size 0 is raised to 1 because malloc(0) may
// return null, which would wrongly throw.
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must use free, since the memory comes from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST_F(PadSampling, SamplingAllocatesNothing) {
    VirtualPad first(0x1111, 0x0001), second(0x2222, 0x0002);
    // Gives the second pad its own map and makes it player 1's device, so the measured loop also
    // covers a gamepad with a per-device map.
    pad_input_state().controller_maps_by_guid.emplace(second.guid(),
                                                      pad_input_state().controller_map);
    std::snprintf(pad_input_state().g_players[0].device_guid,
                  sizeof pad_input_state().g_players[0].device_guid, "%s", second.guid().c_str());
    pad_input_state().dev_any_input_cached = 1;
    use_gamepad(1);
    first.button(0, true);
    second.axis(0, 20000);
    sample_pad_into_sio();  // the gamepads of the developer switch open here
    const long before = g_allocations.load();
    for (int i = 0; i < 10; i++) {
        sample_pad_into_sio();
        update_controller_rumble();
    }
    EXPECT_EQ(g_allocations.load(), before);
    // Button 0 is held on the other gamepad, so this also shows that the loop really sampled and
    // did not return early.
    EXPECT_EQ(sio_word(), 0xBFFF);
}

}  // namespace
