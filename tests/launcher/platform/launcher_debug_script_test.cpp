// The automation script without a window: parsing, pacing and the model
// commands (the window commands are checked under Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/platform/launcher_debug_script.h"

namespace {

// Stands in for the launcher's model: the script writes the two integers through pointers and its
// calls are logged as text in order, so a test can compare the whole sequence at once.
struct FakeModel {
    int32_t action = 0;
    int32_t config_player = 0;
    std::vector<std::string> calls;
    // The hooks point into this object, so it must outlive them and stay where it is. The lambdas
    // capture nothing, as plain function pointers require, and get the model back through the void
    // pointer.
    LauncherDebugModel hooks() {
        LauncherDebugModel m{};
        m.model = this;
        m.action = &action;
        m.config_player = &config_player;
        m.set_view = [](void* s, int v) {
            static_cast<FakeModel*>(s)->calls.push_back("view " + std::to_string(v));
        };
        m.clear_lobby_connected = [](void* s) {
            static_cast<FakeModel*>(s)->calls.push_back("lobby cleared");
        };
        m.begin_capture = [](void* s, int b) {
            static_cast<FakeModel*>(s)->calls.push_back("capbtn " + std::to_string(b));
        };
        m.begin_hk_capture = [](void* s, int h) {
            static_cast<FakeModel*>(s)->calls.push_back("caphk " + std::to_string(h));
        };
        return m;
    }
};

// Null removes the variable, which is a different case from an empty script. The init call then
// reads the variable anew, so every load starts a script from its first command.
void load(const char* script) {
    if (script)
        setenv("ZIR_SCRIPT", script, 1);
    else
        unsetenv("ZIR_SCRIPT");
    launcher_debug_init();
}

// Steps until the model quits; the number of steps taken.
int steps_to_quit(FakeModel& model, int limit = 200) {
    const LauncherDebugModel hooks = model.hooks();
    LauncherPlatform p{};
    // The limit ends the loop for a script that never quits, which is reported as -1.
    for (int i = 1; i <= limit; ++i) {
        launcher_debug_step(&p, &hooks);
        if (model.action == 2) return i;
    }
    return -1;
}

TEST(LauncherDebugScript, ActiveOnlyWithCommands) {
    const struct {
        const char* script;
        int active;
    } cases[] = {{nullptr, 0}, {"", 0}, {";;;", 0}, {" ; ;", 0}, {"quit", 1}, {";;  quit;", 1}};
    for (const auto& c : cases) {
        load(c.script);
        EXPECT_EQ(launcher_debug_active(), c.active) << (c.script ? c.script : "(unset)");
    }
    FakeModel idle;
    load(";;;");
    EXPECT_EQ(steps_to_quit(idle, 5), -1);  // an inactive script never quits
}

TEST(LauncherDebugScript, WaitPacesTheSteps) {
    FakeModel model;
    testing::internal::CaptureStderr();
    load("wait:3;quit");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 2 commands\n");
    EXPECT_EQ(steps_to_quit(model), 5);  // wait, three frames, quit

    FakeModel ends;
    load("wait:1");
    // One step runs the wait, one is the waited frame, and the third finds no command left and
    // quits.
    EXPECT_EQ(steps_to_quit(ends), 3);  // the run ends after the last command
}

TEST(LauncherDebugScript, ModelCommands) {
    FakeModel model;
    // The script has nine commands, one per step. "view:netplay" clears the lobby before it
    // changes the view, "view:lobby" does not, and "view:nowhere" leaves no call.
    load(
        "view:settings;view:nowhere;view:netplay;view:lobby;player:12;capbtn:5;caphk:3;"
        "player:-4;player:x");
    const LauncherDebugModel hooks = model.hooks();
    LauncherPlatform p{};
    // The fifth step runs "player:12", which is held to the top value 7. Three more steps reach
    // "player:-4", which is held to 0.
    for (int i = 0; i < 5; ++i) launcher_debug_step(&p, &hooks);
    EXPECT_EQ(model.config_player, 7);
    for (int i = 0; i < 3; ++i) launcher_debug_step(&p, &hooks);
    EXPECT_EQ(model.config_player, 0);
    // Moves the value off 0, so that the 0 written by "player:x" can be seen.
    model.config_player = 4;
    launcher_debug_step(&p, &hooks);  // no digits read as 0
    EXPECT_EQ(model.config_player, 0);
    const std::vector<std::string> want = {"view 1", "lobby cleared", "view 3",
                                           "view 7", "capbtn 5",      "caphk 3"};
    EXPECT_EQ(model.calls, want);
    // The tenth step finds the script finished and asks the model to quit.
    launcher_debug_step(&p, &hooks);
    EXPECT_EQ(model.action, 2);
    // A model that already acts is left alone.
    model.action = 1;
    launcher_debug_step(&p, &hooks);
    EXPECT_EQ(model.action, 1);
}

TEST(LauncherDebugScript, UnknownCommandsAndKeysAreReported) {
    FakeModel model;
    load("bogus;key:NoSuchKey;size:0x480;click:abc;shot:/tmp/never.png");
    testing::internal::CaptureStderr();
    // Five commands take a step each and the sixth ends the run: a bad command is passed over and
    // does not stop the script. Only the first two print a message.
    EXPECT_EQ(steps_to_quit(model), 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dbg] unknown command: bogus\n[dbg] unknown key: NoSuchKey\n");
}

TEST(LauncherDebugScript, KeepsTheFirst64Commands) {
    std::string script;
    // "wait:0" takes just its own step, so 64 kept commands and the closing step make 65.
    for (int i = 0; i < 70; ++i) script += "wait:0;";
    FakeModel model;
    testing::internal::CaptureStderr();
    load(script.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 64 commands\n");
    EXPECT_EQ(steps_to_quit(model), 65);
}

}  // namespace
