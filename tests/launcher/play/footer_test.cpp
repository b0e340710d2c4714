// PLAY and the footer: when PLAY is enabled, what a press does (the BIOS
// prompt, the mod commit and its error, the launch), the disabled tooltips
// in their order, and the resume-mode buttons clicked on a windowless ImGui
// context.
#include "launcher/ui/launcher_footer.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "../imgui_frame.h"
#include "launcher/launcher_options.h"
#include "launcher/ui/launcher_backend.h"
#include "model_fixture.h"

namespace {

// A provider table read by slot position: 30 slots, then the flag.
struct FakeMods {
    void* slots[30] = {};
    uint32_t hide_hidden_features = 0;
    int result = 0;
    const char* error = "";
    std::vector<std::string> commits;
};
FakeMods* g_mods;

int fake_commit(void* user, const char* path) {
    auto* f = static_cast<FakeMods*>(user);
    f->commits.push_back(path ? path : "(null)");
    return f->result;
}
const char* fake_error(void* user) { return static_cast<FakeMods*>(user)->error; }

class Footer : public PlayModel {};

std::string tooltip(const LauncherModel* m) {
    char buf[256];
    launcher_play_tooltip(m, buf, sizeof buf);
    return buf;
}

TEST_F(Footer, PlayNeedsAnAcceptedDiscAndSaysWhy) {
    LauncherModel& m = *model;
    EXPECT_FALSE(launcher_play_enabled(&m));
    EXPECT_EQ(tooltip(&m), "Select a valid Disc first");
    choose_disc();
    EXPECT_TRUE(launcher_play_enabled(&m));

    // The first condition that holds names the tooltip.
    const struct {
        const char* what;
        void (*change)(LauncherModel&);
        const char* tip;
    } cases[] = {
        {"unreadable disc", [](LauncherModel& x) { std::snprintf(x.rom_size_label, 48, "--"); },
         "Select a valid Disc first"},
        {"refused disc", [](LauncherModel& x) { x.disc_verdict.verdict = 3; },
         "Select a verified Disc first"},
        {"unchecked disc", [](LauncherModel& x) { x.disc_verdict.verdict = 0; },
         "Select a verified Disc first"},
        {"job running", [](LauncherModel& x) { x.job_running = 1; },
         "Wait for the current setup job to finish"},
        {"BIOS unusable",
         [](LauncherModel& x) {
             x.job_running = 1;
             x.bios_usable = 0;
         },
         "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {"named BIOS missing",
         [](LauncherModel& x) {
             x.bios_usable = 0;
             x.host.bios_file_name = "scph1001.bin";
         },
         "Select the scph1001.bin first"},
        {"no noun from the host",
         [](LauncherModel& x) {
             x.host.media_noun = nullptr;
             x.rom_selected = 0;
         },
         "Select a valid ROM first"},
    };
    for (const auto& c : cases) {
        choose_disc();
        LauncherModel saved = m;
        c.change(m);
        EXPECT_FALSE(launcher_play_enabled(&m)) << c.what;
        EXPECT_EQ(tooltip(&m), c.tip) << c.what;
        m = saved;
    }
}

TEST_F(Footer, ABiosThatNeedsPreparingPromptsInsteadOfLaunching) {
    choose_disc();
    LauncherModel& m = *model;
    std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "%s", "/bios/retail.bin");
    m.bios_needs_prepare = 1;
    m.bios_usable = 0;
    EXPECT_TRUE(launcher_play_enabled(&m));
    launcher_play_pressed(&m);
    EXPECT_EQ(m.bios_play_prompt, 1);
    EXPECT_EQ(m.action, 0);
}

TEST_F(Footer, AFailedModCommitKeepsTheLauncherOpen) {
    choose_disc();
    LauncherModel& m = *model;
    FakeMods mods;
    mods.slots[0] = &mods;
    mods.slots[12] = reinterpret_cast<void*>(&fake_commit);
    mods.slots[13] = reinterpret_cast<void*>(&fake_error);
    m.host.mods = reinterpret_cast<TarvoLauncherCModProvider*>(&mods);
    const struct {
        const char* error;
        const char* status;
    } failures[] = {{"Package mismatch", "Package mismatch"},
                    {"", "The mod operation failed."},
                    {nullptr, "The mod operation failed."}};
    for (const auto& f : failures) {
        mods.error = f.error;
        launcher_play_pressed(&m);
        EXPECT_EQ(m.action, 0);
        EXPECT_STREQ(m.mod_status, f.status);
    }
    mods.slots[13] = nullptr;  // no error slot at all
    launcher_play_pressed(&m);
    EXPECT_STREQ(m.mod_status, "The mod operation failed.");
    mods.result = 1;
    launcher_play_pressed(&m);
    EXPECT_EQ(m.action, 1);
    EXPECT_EQ(mods.commits.back(), launcher_model_effective_rom_path(&m));
    EXPECT_EQ(mods.commits.size(), 5u);
    // A provider without a commit slot launches at once.
    m.action = 0;
    mods.slots[12] = nullptr;
    launcher_play_pressed(&m);
    EXPECT_EQ(m.action, 1);
}

// A patch that cannot be prepared keeps the launcher open on the Mods page,
// where the patch block shows why.
TEST_F(Footer, AFailedRomPatchOpensTheModsPage) {
    choose_disc();
    LauncherModel& m = *model;
    m.host.rom_patch_offered = 1;
    std::snprintf(m.settings.rom_patch_path, 512, "%s", "/patches/hack.ips");
    m.settings.rom_patch_enabled = 1;
    launcher_play_pressed(&m);
    EXPECT_EQ(m.action, 0);
    EXPECT_EQ(m.view, 4);
    EXPECT_STREQ(m.rom_patch_message, "The source ROM must verify before applying a patch.");
    m.settings.rom_patch_enabled = 0;
    launcher_play_pressed(&m);
    EXPECT_EQ(m.action, 1);
}

// One click at (x, y): pressed in one frame, released in the next.
void click_footer(LauncherModel* m, float x, float y) {
    ImGuiFrame f;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    ImGuiIO& io = ImGui::GetIO();
    for (int frame = 0; frame < 4 && m->action == 0; ++frame) {
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = frame == 2;
        f.begin();
        draw_footer(m, &theme);
        f.end();
    }
}

TEST_F(Footer, ResumeModeQuitsOrResumes) {
    // The host window's content starts at (8, 8) and is 1264 wide: PLAY is
    // the last 210, the secondary button 170 left of it after a 12 gap; the
    // row starts 23.75 under the top.
    const float row_mid = 8 + 1.5f + 22.25f + 23, play_mid = 8 + 1264 - 105;
    const float second_mid = 8 + 1264 - 210 - 12 - 85;
    choose_disc();
    const struct {
        const char* what;
        bool resume, disc;
        float x;
        int action;
    } cases[] = {
        {"QUIT GAME", true, true, second_mid, 2},
        {"RESUME", true, true, play_mid, 1},
        {"no secondary button outside resume mode", false, true, second_mid, 0},
        {"a disabled PLAY", false, false, play_mid, 0},
    };
    for (const auto& c : cases) {
        model->action = 0;
        model->host.resume_mode = c.resume;
        model->rom_selected = c.disc;
        click_footer(model.get(), c.x, row_mid);
        EXPECT_EQ(model->action, c.action) << c.what;
    }
}

TEST_F(Footer, SkipBoxAndRestoreDefaults) {
    LauncherModel& m = *model;
    const float box_y = 8 + 1.5f + 22.25f + 23;
    click_footer(&m, 16, box_y);
    EXPECT_EQ(m.confirm_skip_launcher, 1);  // turning it on asks first
    launcher_model_set_view(&m, 1);
    m.has_defaults = 1;
    click_footer(&m, 20, 8 + 1.5f + 22.25f + 6 + 17);
    EXPECT_EQ(m.confirm_restore_defaults, 1);
}

}  // namespace

namespace {

// Backspace with nothing focused puts the keyboard focus on PLAY, or on
// QUIT GAME in resume mode.
TEST_F(Footer, BackspaceRecoversTheFocus) {
    choose_disc();
    for (bool resume : {false, true}) {
        model->host.resume_mode = resume;
        ImGuiFrame f;
        LauncherTheme theme;
        launcher_theme_by_name(&theme, "psx");
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Backspace] = 8;
        ImGuiID target = 0;
        for (int frame = 0; frame < 3; ++frame) {
            io.KeysDown[8] = frame == 1;
            f.begin();
            target = ImGui::GetID(resume ? "##quit_game" : "##play");
            draw_footer(model.get(), &theme);
            f.end();
            if (frame == 0) EXPECT_NE(ImGui::GetFocusID(), target);
        }
        EXPECT_EQ(ImGui::GetFocusID(), target) << resume;
    }
}

}  // namespace
