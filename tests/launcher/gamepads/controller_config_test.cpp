// A player's input settings and the binding capture state machine, on a
// bare model of the PlayStation profile (and the Genesis profile where a
// pad-mode list matters).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_model.h"

namespace {

// 32 hex digits, the text form of an SDL joystick GUID, short enough to fit the 39 characters that
// a stored GUID may have.
constexpr const char* kGuid = "03000000de280000ff11000001000000";

// Gives each test a fresh model with the PlayStation profile and with player sources and pad modes
// offered, since the setters for offered features do nothing without the offer. Tests change the
// model's fields directly to build a state, call the launcher_model functions and read the fields
// back.
class ControllerConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // make_unique value-initialises the model, and the tests count on flags, rows and codes
        // starting at 0. Calling SetUp again inside a test frees the old model, so pointers taken
        // before that must not be used any more.
        model = std::make_unique<LauncherModel>();
        m = model.get();
        m->profile = &kSystemProfilePsx;
        m->host.player_sources_offered = 1;
        m->host.pad_modes_offered = 1;
    }
    std::unique_ptr<LauncherModel> model;
    LauncherModel* m = nullptr;
};

TEST_F(ControllerConfig, SourceTiesOrForgetsThePad) {
    // Sources are 0 none, 1 keyboard and 2 gamepad, and others are clamped, so 7 becomes 2 and -1
    // becomes 0. The stored device is the instance id plus one: pad 3 gives 4, pad 0 gives 1, and
    // a remembered pad with id -1 gives 0. A gamepad sets mode 1, a keyboard mode 2, and none
    // leaves the mode alone.
    struct Case {
        int src;
        int32_t id;
        const char* name;
        const char* guid;
        int source, instance, device, mode;
        std::string pad_name, pad_guid;
    } cases[] = {
        {2, 3, "Pad", kGuid, 2, 3, 4, 1, "Pad", kGuid},
        {7, 0, nullptr, nullptr, 2, 0, 1, 1, "Gamepad", ""},     // id 0 is a pad
        {2, -1, "Stored", kGuid, 2, -1, 0, 1, "Stored", kGuid},  // remembered, not connected
        {1, 3, "Pad", kGuid, 1, -1, 0, 2, "", ""},
        {0, 3, "Pad", kGuid, 0, -1, 0, 9, "", ""},
        {-1, 3, "Pad", kGuid, 0, -1, 0, 9, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        // Ties another pad first, so that keyboard and none have a name, a GUID and a device to
        // forget.
        launcher_model_set_source(m, 4, 2, 5, "Old", "old-guid");
        // 9 is a mode no source sets, so it shows whether the call wrote one.
        m->settings.pad_mode[4] = 9;
        launcher_model_set_source(m, 4, c.src, c.id, c.name, c.guid);
        EXPECT_EQ(m->settings.source[4], c.source);
        EXPECT_EQ(m->pad_instance[4], c.instance);
        EXPECT_EQ(m->settings.pad_device[4], c.device);
        EXPECT_EQ(m->settings.pad_mode[4], c.mode);
        EXPECT_EQ(m->pad_name[4], c.pad_name);
        EXPECT_EQ(m->settings.pad_guid[4], c.pad_guid);
    }
    // Long texts are cut; players clamp to 0..7; without both offers the
    // mode stays.
    const std::string long_name(100, 'n'), long_guid(60, 'g');
    m->host.pad_modes_offered = 0;
    // A gamepad would set mode 1, so a 2 that survives proves that the mode was not written.
    m->settings.pad_mode[7] = 2;
    // Player 12 becomes 7. The name keeps 63 characters and the GUID 39, which leaves room for the
    // terminator in fields of 64 and 40 bytes.
    launcher_model_set_source(m, 12, 2, 1, long_name.c_str(), long_guid.c_str());
    EXPECT_EQ(m->pad_name[7], long_name.substr(0, 63));
    EXPECT_EQ(m->settings.pad_guid[7], long_guid.substr(0, 39));
    EXPECT_EQ(m->settings.pad_mode[7], 2);
    launcher_model_set_source(nullptr, 0, 2, 0, nullptr, nullptr);

    // Cycling goes none, keyboard, gamepad, none.
    m->host.pad_modes_offered = 1;
    m->settings.source[0] = 0;
    // The last step, to none, leaves the mode at the gamepad's 1. Player -3 is clamped to 0.
    const int want_source[] = {1, 2, 0}, want_mode[] = {2, 1, 1};
    for (int i = 0; i < 3; i++) {
        launcher_model_cycle_player_src(m, -3);
        EXPECT_EQ(m->settings.source[0], want_source[i]);
        EXPECT_EQ(m->settings.pad_mode[0], want_mode[i]);
    }
}

TEST_F(ControllerConfig, PadModesKeepKeyboardPlayersDigital) {
    // A keyboard player accepts mode 2 but not 1, so the 7 stays. A gamepad player's mode is
    // clamped to 1..2: -4 and 0 become 1, and 9 becomes 2.
    struct Case {
        int source, player, mode, want;
    } cases[] = {
        {1, 0, 1, 7}, {1, 0, 2, 2}, {2, 0, -4, 1}, {2, 0, 0, 1},
        {2, 0, 9, 2}, {2, 1, 1, 1}, {2, 4, 2, 2},  // player 5 is player 2's mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.player << " " << c.mode);
        // 7 is outside the valid modes, so a call that was refused can be told from one that
        // stored something.
        m->settings.pad_mode[0] = m->settings.pad_mode[1] = 7;
        m->settings.pad_mode[4] = 2;
        m->settings.source[0] = m->settings.source[1] = c.source;
        launcher_model_set_pad_mode(m, c.player, c.mode);
        // There are two modes to set, one for player 0 and one shared by the rest, so a call for
        // player 4 is looked for at index 1 and leaves its own entry as it was.
        EXPECT_EQ(m->settings.pad_mode[std::min(c.player, 1)], c.want);
        EXPECT_EQ(m->settings.pad_mode[4], 2);
    }
    m->settings.pad_mode[0] = 7;
    // Without the offer even a valid mode is dropped.
    m->host.pad_modes_offered = 0;
    launcher_model_set_pad_mode(m, 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 7);

    // A profile with its own modes takes only listed values, and its input
    // count follows the mode of player 1 (player 0) or player 2 (the rest).
    m->host.pad_modes_offered = 1;
    m->profile = &kSystemProfileGenesis;
    m->settings.pad_mode[0] = 3;
    m->settings.pad_mode[1] = 3;
    // 4 is not in this profile's list and is refused rather than moved to the nearest entry; 6 is
    // listed, and player 6 stores it in the shared second mode.
    launcher_model_set_pad_mode(m, 0, 4);
    launcher_model_set_pad_mode(m, 6, 6);
    EXPECT_EQ(m->settings.pad_mode[0], 3);
    EXPECT_EQ(m->settings.pad_mode[1], 6);
    // Mode 3 gives 8 inputs and mode 6 gives 12.
    EXPECT_EQ(launcher_model_active_button_count(m, 0), 8);
    EXPECT_EQ(launcher_model_active_button_count(m, 5), 12);
    // Under the PlayStation profile a keyboard source would set mode 2. Here 2 is not listed, so
    // the stored 3 must survive.
    launcher_model_set_source(m, 0, 1, -1, nullptr, nullptr);
    EXPECT_EQ(m->settings.pad_mode[0], 3) << "the list decides, not the source";
    EXPECT_EQ(launcher_model_active_button_count(m, 3), 12);
    m->profile = &kSystemProfilePsx;
    EXPECT_EQ(launcher_model_active_button_count(m, 3), 24);
    // Without a profile the count falls back to 12.
    m->profile = nullptr;
    EXPECT_EQ(launcher_model_active_button_count(m, 3), 12);
}

TEST_F(ControllerConfig, DeadzoneMouseAndGyroStayInRange) {
    // Both arguments are clamped: player 9 to 7 and the deadzone to 100. A delta goes through the
    // same range, so 100 - 130 stops at 0.
    launcher_model_set_deadzone(m, 9, 140);
    EXPECT_EQ(m->settings.deadzone[7], 100);
    launcher_model_deadzone_delta(m, 7, -130);
    EXPECT_EQ(m->settings.deadzone[7], 0);
    launcher_model_deadzone_delta(m, 7, 15);
    EXPECT_EQ(m->settings.deadzone[7], 15);

    // Pairs of the value given and the value stored; the range is 0.01 to 0.5.
    const float mouse[][2] = {{2.0f, 0.5f}, {0.0f, 0.01f}, {0.2f, 0.2f}};
    for (const auto& c : mouse) {
        launcher_model_set_mouse_sensitivity(m, c[0]);
        EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, c[1]);
    }
    launcher_model_toggle_mouse_invert_x(m);
    launcher_model_toggle_mouse_invert_y(m);
    launcher_model_toggle_mouse_invert_y(m);
    EXPECT_EQ(m->settings.mouse_invert_x, 1);
    EXPECT_EQ(m->settings.mouse_invert_y, 0);
    // Three binds exist, at 0 to 2. Negative codes are stored as -1, and index 3 is ignored
    // instead of being clamped to 2, which keeps its -1.
    launcher_model_set_mouse_bind(m, 2, -7);
    launcher_model_set_mouse_bind(m, 0, 5);
    launcher_model_set_mouse_bind(m, 3, 5);
    EXPECT_EQ(m->settings.mouse_binds[0], 5);
    EXPECT_EQ(m->settings.mouse_binds[1], 0);
    EXPECT_EQ(m->settings.mouse_binds[2], -1);

    // The offer is checked first, so the field keeps its initial 0, a value below the range of
    // 0.25 to 4 that the setter can store.
    launcher_model_set_gyro_sensitivity(m, 9.0f);
    EXPECT_EQ(m->settings.gyro_sensitivity, 0.0f) << "not offered";
    m->host.gyro_offered = 1;
    launcher_model_set_gyro_sensitivity(m, 9.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
    launcher_model_set_gyro_sensitivity(m, 0.1f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.25f);

    // The mouse source makes player 1 a keyboard player without a pad.
    launcher_model_set_source(m, 0, 2, 1, "Pad", kGuid);
    launcher_model_set_mouse_source(m, 1);
    EXPECT_EQ(m->settings.source[0], 2) << "not offered";
    m->host.mouse_source_offered = 1;
    // Any nonzero value switches the mouse on and is stored as 1. The call also does what choosing
    // the keyboard does: it drops the pad and sets mode 2.
    launcher_model_set_mouse_source(m, 5);
    EXPECT_EQ(m->settings.source[0], 1);
    EXPECT_EQ(m->settings.pad_guid[0][0], 0);
    EXPECT_EQ(m->pad_instance[0], -1);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    EXPECT_EQ(m->settings.mouse_enabled, 1);
}

TEST_F(ControllerConfig, SourceLabelNamesThePadOrItsGuid) {
    m->host.mouse_source_offered = 1;
    // The mouse belongs to player 0 alone, so player 1 with a keyboard is expected to read plain
    // "Keyboard" although the mouse is on.
    m->settings.mouse_enabled = 1;
    // "Gamepad" is also the name stored for a pad that reported none, so it says nothing about
    // which pad it is, and the label prefers the GUID. With neither a name nor a GUID, "Gamepad"
    // is what remains.
    struct Case {
        int player, source;
        const char* name;
        const char* guid;
        const char* want;
    } cases[] = {
        {0, 0, "", "", "None"},
        {0, -2, "", "", "None"},
        {0, 1, "", "", "Keyboard + Mouse"},
        {-1, 1, "", "", "Keyboard + Mouse"},
        {1, 1, "", "", "Keyboard"},
        {1, 2, "My pad", kGuid, "My pad"},
        {1, 2, "Gamepad", kGuid, kGuid},
        {1, 2, "", kGuid, kGuid},
        {1, 2, "", "", "Gamepad"},
    };
    for (const Case& c : cases) {
        // Mirrors the clamp in the label function, as the fields of player -1 would lie before the
        // arrays.
        const int p = c.player < 0 ? 0 : c.player;
        m->settings.source[p] = c.source;
        std::strcpy(m->pad_name[p], c.name);
        std::strcpy(m->settings.pad_guid[p], c.guid);
        EXPECT_STREQ(launcher_model_player_src_label(m, c.player), c.want) << c.player << c.name;
    }
    m->settings.source[0] = 1;
    m->settings.mouse_enabled = 0;
    EXPECT_STREQ(launcher_model_player_src_label(m, 0), "Keyboard");
}

// A copy of the model's capture fields, so that a case can state its whole end state in one row
// and a flag left behind by mistake fails the test.
struct CaptureState {
    int capturing, row, slot, pad, assist, mouse_ok, map_all, step, wait, hotkey, hotkey_row,
        camera, camera_row;
};

// Filled by position: the order here, in the struct, in text and in the table of cases must stay
// the same, because all are ints and a swap would compile.
CaptureState capture_state(const LauncherModel* m) {
    return {m->capturing,         m->capture_row,        m->capture_slot,
            m->capture_pad,       m->capture_assist,     m->capture_mouse_ok,
            m->capture_map_all,   m->map_all_step,       m->capture_wait_release,
            m->capture_hotkey,    m->capture_hotkey_row, m->capture_camera,
            m->capture_camera_row};
}

// Compares as text, so a failure prints all 13 values of both states next to each other.
std::string text(const CaptureState& s) {
    return testing::PrintToString(std::vector<int>{s.capturing, s.row, s.slot, s.pad, s.assist,
                                                   s.mouse_ok, s.map_all, s.step, s.wait, s.hotkey,
                                                   s.hotkey_row, s.camera, s.camera_row});
}

// Each case starts from a cleared capture state, runs its steps and names
// the state it must end in:
// capturing row slot pad assist mouse_ok map_all step wait hotkey hk_row camera cam_row.
TEST_F(ControllerConfig, CaptureTransitions) {
    using Steps = std::function<void(LauncherModel*)>;
    // With the GUID that set_source stores, map-all listens to the pad. The source alone is not
    // enough, as the case without a GUID shows.
    const auto gamepad_player = [](LauncherModel* m) {
        m->config_player = 2;
        launcher_model_set_source(m, 2, 2, 4, "Pad", kGuid);
    };
    const auto advance = [](LauncherModel* m, int times) {
        for (int i = 0; i < times; i++) launcher_model_map_all_advance(m);
    };
    // The steps receive the model as an argument because the loop replaces it before each case; a
    // captured pointer would be stale.
    struct Case {
        const char* what;
        Steps steps;
        CaptureState want;
    } cases[] = {
        {"key capture",
         [](LauncherModel* m) { launcher_model_begin_capture(m, 5); },
         {1, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"alternate slot",
         [](LauncherModel* m) { launcher_model_begin_capture_slot(m, 23, 1); },
         {1, 23, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"slot 7 is the primary",
         [](LauncherModel* m) { launcher_model_begin_capture_slot(m, 2, 7); },
         {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"index 24 refused",
         [](LauncherModel* m) { launcher_model_begin_capture(m, 24); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"index -1 refused",
         [](LauncherModel* m) { launcher_model_begin_capture(m, -1); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"pad capture",
         [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 9); },
         {1, 9, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"pad variant out of range switches a running capture",
         [](LauncherModel* m) {
             launcher_model_begin_capture_slot(m, 3, 1);
             // Index 30 is refused as a row, so row 3 and slot 1 stay, but the running capture now
             // listens to the pad.
             launcher_model_begin_pad_capture(m, 30);
         },
         {1, 3, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"pad variant out of range starts nothing",
         [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 30); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a capture ends camera, shortcut and hotkey captures",
         [](LauncherModel* m) {
             // Set by hand, since the begin functions end one another's captures and could not
             // leave all three on.
             m->capture_camera = m->capture_assist = m->capture_hotkey = 1;
             launcher_model_begin_capture(m, 0);
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"map-all of a keyboard player",
         [](LauncherModel* m) { launcher_model_begin_map_all(m); },
         {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"map-all of a gamepad player without a GUID captures keys",
         [](LauncherModel* m) {
             // Writes the source directly, which leaves the GUID empty.
             m->settings.source[0] = 2;
             launcher_model_begin_map_all(m);
             launcher_model_map_all_advance(m);
         },
         {1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"map-all of a gamepad player",
         [=](LauncherModel* m) {
             gamepad_player(m);
             launcher_model_begin_map_all(m);
         },
         {1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"map-all step 4 waits for the pad to rest, then L-Stick Up",
         [=](LauncherModel* m) {
             gamepad_player(m);
             launcher_model_begin_map_all(m);
             // Step 4 in the bind order is input 16. The wait flag is on after the advance, so a
             // control still held from the step before is not taken for the next input.
             advance(m, 4);
         },
         {1, 16, 0, 1, 0, 1, 1, 4, 1, 0, 0, 0, 0}},
        {"map-all keeps its place through a capture started inside it",
         [=](LauncherModel* m) {
             launcher_model_begin_map_all(m);
             advance(m, 8);
             // Step 8 would be input 6. The single capture moves the row to 11, but map_all and
             // the step stay.
             launcher_model_begin_capture(m, 11);
         },
         {1, 11, 0, 0, 0, 1, 1, 8, 0, 0, 0, 0, 0}},
        {"24 advances clear every flag",
         [=](LauncherModel* m) {
             gamepad_player(m);
             launcher_model_begin_map_all(m);
             // The row keeps input 13, the last in the bind order, and mouse_ok stays 1. They mean
             // nothing once capturing is 0.
             advance(m, 24);
         },
         {0, 13, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"advance outside map-all does nothing",
         [=](LauncherModel* m) {
             launcher_model_begin_capture(m, 6);
             advance(m, 3);
         },
         {1, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"map-all in another profile does nothing",
         [](LauncherModel* m) {
             m->profile = &kSystemProfileSnes;
             launcher_model_begin_map_all(m);
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"cancel ends capture and map-all, not hotkey or camera",
         [=](LauncherModel* m) {
             gamepad_player(m);
             launcher_model_begin_map_all(m);
             advance(m, 2);
             // Set after map-all has begun, as beginning a capture would clear them. Cancel must
             // leave both on.
             m->capture_hotkey = m->capture_camera = 1;
             m->capture_assist = 1;
             launcher_model_cancel_capture(m);
         },
         {0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0}},
        {"shortcut capture needs the offer",
         [](LauncherModel* m) {
             // A count without the offer is not enough to start the capture.
             m->host.shortcut_count = 4;
             launcher_model_begin_assist_capture(m, 1, 1);
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"shortcut capture",
         [](LauncherModel* m) {
             m->host.shortcuts_offered = 1;
             m->host.shortcut_count = 4;
             m->capture_hotkey = 1;
             launcher_model_begin_assist_capture(m, 3, 1);
             // With four shortcuts index 4 is one too many. The refused call must leave the
             // capture of shortcut 3 as it was, still listening to the pad.
             launcher_model_begin_assist_capture(m, 4, 0);
         },
         {1, 3, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"hotkey capture ends a button capture",
         [](LauncherModel* m) {
             launcher_model_begin_capture(m, 2);
             launcher_model_begin_hk_capture(m, 17);
             // Hotkeys end at 17; the refused 18 does not disturb the capture already running. The
             // button capture's row 2 is left behind, with capturing off.
             launcher_model_begin_hk_capture(m, 18);
         },
         {0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 17, 0, 0}},
        {"camera capture ends hotkey and pad",
         [](LauncherModel* m) {
             launcher_model_begin_pad_capture(m, 2);
             launcher_model_begin_hk_capture(m, 3);
             launcher_model_begin_camera_capture(m, 11);
             // Camera rows end at 11. The hotkey row 3 stays behind, though its flag is cleared.
             launcher_model_begin_camera_capture(m, 12);
         },
         {0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 3, 1, 11}},
        {"hotkey and camera cancels",
         [](LauncherModel* m) {
             // Each cancel clears its own flag and leaves the row, hence 3 and 4 in the expected
             // state.
             launcher_model_begin_hk_capture(m, 3);
             launcher_model_cancel_hk_capture(m);
             launcher_model_begin_camera_capture(m, 4);
             launcher_model_cancel_camera_capture(m);
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4}},
    };
    for (const Case& c : cases) {
        // A new model for each case, as the steps change flags, sources and even the profile.
        SetUp();
        c.steps(m);
        EXPECT_EQ(text(capture_state(m)), text(c.want)) << c.what;
    }
}

TEST_F(ControllerConfig, MapAllWalksTheInputsInBindOrder) {
    // The order is not the numbering: after the d-pad, 0 to 3, comes the left stick, 16 to 19, so
    // step 4 asks for input 16. Every input from 0 to 23 occurs once.
    const int want[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                          20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};
    launcher_model_begin_map_all(m);
    for (int step = 0; step < 24; step++) {
        EXPECT_EQ(m->capture_row, want[step]) << step;
        EXPECT_EQ(kPsxGamepadBindOrder[step], want[step]);
        launcher_model_map_all_advance(m);
    }
    // The 24th advance steps past the last input and ends the capture by itself.
    EXPECT_EQ(m->capturing, 0);
}

TEST_F(ControllerConfig, CapturedCodesGoWhereTheCaptureSays) {
    // Codes go to the player being configured, so they are looked for in row 3 of the tables.
    m->config_player = 3;
    m->host.shortcuts_offered = 1;
    m->host.shortcut_count = 2;
    launcher_model_set_captured_key(m, 40);  // no capture
    launcher_model_begin_capture(m, 7);
    // The wrong kind of code is dropped without ending the capture, so the key that follows is
    // still stored.
    launcher_model_set_captured_pad(m, 99);  // a key capture takes no pad code
    launcher_model_set_captured_key(m, 41);
    EXPECT_EQ(m->settings.player_keys[3][7], 41u);
    EXPECT_EQ(m->settings.player_pads[3][7], 0u);

    launcher_model_begin_pad_capture(m, 23);
    launcher_model_set_captured_key(m, 42);  // dropped while capture_pad is set
    // 1000 + 0x11 is 1017; the code is stored as given.
    launcher_model_set_captured_pad(m, 1000 + 0x11);
    EXPECT_EQ(m->settings.player_keys[3][23], 0u);
    EXPECT_EQ(m->settings.player_pads[3][23], 1017u);

    launcher_model_begin_assist_capture(m, 1, 0);
    launcher_model_set_captured_key(m, 0);
    m->settings.shortcut_keys[1] = 7;
    launcher_model_set_captured_key(m, 43);
    EXPECT_EQ(m->settings.shortcut_keys[1], 43u);
    // Storing key 43 has not closed the shortcut capture: once switched to the pad, the same row
    // takes a pad code too.
    m->capture_pad = 1;
    launcher_model_set_captured_pad(m, 101);
    EXPECT_EQ(m->settings.shortcut_pads[1], 101u);
    // The begin function would refuse this row, so it is set by hand to reach the check made when
    // the code is stored.
    m->capture_row = 2;  // beyond the shortcut count
    launcher_model_set_captured_pad(m, 102);
    EXPECT_EQ(m->settings.shortcut_pads[2], 0u);

    // A row beyond the player's inputs is not stored.
    m->capture_assist = 0;
    // Row 24 is one past the last input. If the table holds 24 codes a player, a write there would
    // land on the next player's first one, which is what the check looks at.
    m->capture_row = 24;
    launcher_model_set_captured_pad(m, 5);
    EXPECT_EQ(m->settings.player_pads[4][0], 0u);
}

TEST_F(ControllerConfig, ResetsComeFromTheFactoryCopy) {
    m->host.shortcuts_offered = 1;
    // Different values in the first and the last input show that the reset copies the whole range,
    // keys and pads. Player 5 is changed too, to show that his bindings are left alone.
    m->defaults.player_keys[6][0] = 4;
    m->defaults.player_pads[6][23] = 1001;
    m->settings.player_keys[6][0] = 9;
    m->settings.player_keys[5][0] = 9;
    launcher_model_reset_player_bindings(m, 6);
    EXPECT_EQ(m->settings.player_keys[6][0], 9u) << "no factory copy";
    // Until this flag is set the defaults are not used, so a reset cannot wipe the bindings with
    // an empty copy.
    m->has_defaults = 1;
    launcher_model_reset_player_bindings(m, 6);
    EXPECT_EQ(m->settings.player_keys[6][0], 4u);
    EXPECT_EQ(m->settings.player_pads[6][23], 1001u);
    EXPECT_EQ(m->settings.player_keys[5][0], 9u);

    // Shortcuts have their own defaults, apart from the factory copy. Distinct values for each
    // index, such as 10 + 7 = 17, would reveal a shifted copy.
    for (int i = 0; i < 8; i++) {
        m->shortcut_default_keys[i] = 10 + i;
        m->shortcut_default_pads[i] = 20 + i;
        m->settings.shortcut_keys[i] = m->settings.shortcut_pads[i] = 1;
    }
    launcher_model_reset_assist_bindings(m);
    EXPECT_EQ(m->settings.shortcut_keys[7], 17u);
    EXPECT_EQ(m->settings.shortcut_pads[0], 20u);
    // Without the offer the reset does nothing, and the 1 stays instead of becoming 17.
    m->host.shortcuts_offered = 0;
    m->settings.shortcut_keys[7] = 1;
    launcher_model_reset_assist_bindings(m);
    EXPECT_EQ(m->settings.shortcut_keys[7], 1u);
}

// Checks both ends of each list. The hotkey names end at 17, the same last index that the hotkey
// capture accepts, and an index outside a list gives "?" rather than null.
TEST(LauncherNames, ButtonAndHotkeyNames) {
    EXPECT_STREQ(launcher_button_name(0), "Up");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_button_name(-1), "?");
    EXPECT_STREQ(launcher_hotkey_name(3), "Pause (dimmed)");
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_hotkey_name(18), "?");
}

}  // namespace
