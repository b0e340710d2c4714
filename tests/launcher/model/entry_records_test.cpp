// The entry's records as C and C++ see them, the entry calls, and the
// console profiles.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "entry_layout.h"
#include "fakes/launcher_host_fake.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

// Compares the launcher's records as laid out by a C and a C++ compiler, then checks copying the
// settings, the stored relaunch path and the console profiles. The two functions declared here are
// defined in a C source that expands the same layout macro, so a difference between the two lists
// means the compilers disagree. The relaunch test writes a global path directly and then shows
// that even a run that fails to open a window clears it.
extern "C" size_t launcher_entry_c_layout(size_t* out, size_t count);
extern "C" void launcher_entry_c_fill(TarvoLauncherCConfig* config, const TarvoLauncherCDisc* discs,
                                      int count);

namespace {

TEST(LauncherEntry, RecordsHaveOneLayoutInCAndCxx) {
    size_t c[16] = {};
    // The function returns the smaller of its own count and the room offered, so 9 means that all
    // values of the macro fitted into the 16.
    ASSERT_EQ(launcher_entry_c_layout(c, 16), 9u);
    const size_t cxx[] = {LAUNCHER_ENTRY_LAYOUT};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(c[i], cxx[i]) << i;
    // Fixed numbers catch a change that both compilers would follow alike. The last field starts
    // at 240 and ends the record at 244.
    EXPECT_EQ(sizeof(TarvoLauncherCNetplayLaunch), 244u);
    EXPECT_EQ(offsetof(TarvoLauncherCNetplayLaunch, session_id), 140u);
    EXPECT_EQ(offsetof(TarvoLauncherCNetplayLaunch, aux_flag_3), 240u);

    const TarvoLauncherCDisc discs[2] = {{1, "Disc A", "/a.cue"}, {2, nullptr, "/b.cue"}};
    TarvoLauncherCConfig config;
    // Filled with junk first, so the null pointers checked at the end can only come from the C
    // side clearing the record.
    memset(&config, 0xAB, sizeof config);
    launcher_entry_c_fill(&config, discs, 2);
    EXPECT_STREQ(config.console_name, "PLAYSTATION");
    EXPECT_EQ(config.bios_offered, 1);
    // Compares addresses: the record points at the caller's array, which therefore has to stay
    // alive as long as the record is used.
    EXPECT_EQ(config.discs, discs);
    EXPECT_EQ(config.disc_count, 2);
    EXPECT_EQ(config.disc_verify, nullptr);  // zero-filled by the host
    EXPECT_EQ(config.bios_prepare_done, nullptr);
}

// The model's working copy carries every byte of the host's settings, floats
// and the hand-off block included.
TEST(LauncherEntry, SettingsCopyInAndOutByteForByte) {
    TarvoLauncherCSettings host;
    auto* bytes = reinterpret_cast<uint8_t*>(&host);
    // Starts 7, 38, 69 and wraps at 256. Neighbouring bytes differ, so a shifted or skipped byte
    // would show in the comparison.
    for (size_t i = 0; i < sizeof host; ++i) bytes[i] = uint8_t(i * 31 + 7);
    host.mouse_sensitivity = 0.06f;
    host.netplay_launch.session_id = 0xDEADBEEFu;
    auto model = std::make_unique<LauncherModel>();
    memset(model.get(), 0, sizeof *model);
    model->settings = host;
    TarvoLauncherCSettings back;
    memset(&back, 0, sizeof back);
    back = model->settings;
    EXPECT_EQ(memcmp(&back, &host, sizeof host), 0);
}

TEST(LauncherEntry, RelaunchExecutableOfTheLastRun) {
    char buf[16];
    // Set directly, in place of a run that would have left it.
    strcpy(g_last_relaunch_exe, "/opt/game/brantovex-rebuilt");
    // A null buffer or a size of 0 gives 0 and writes nothing.
    EXPECT_EQ(tarvo_launcher_relaunch_exe(nullptr, 16), 0);
    EXPECT_EQ(tarvo_launcher_relaunch_exe(buf, 0), 0);
    // The result is 1 even when the path is cut: 15 characters and the terminator fill the 16
    // bytes.
    EXPECT_EQ(tarvo_launcher_relaunch_exe(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/opt/game/brant");  // cut to the buffer
    char full[512];
    EXPECT_EQ(tarvo_launcher_relaunch_exe(full, sizeof full), 1);
    EXPECT_STREQ(full, "/opt/game/brantovex-rebuilt");

    // Every run starts by forgetting it; without a window the run ends at once.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    launcher_host_fake_fill_psx(&config, "Game");
    char out[64] = "untouched";
    EXPECT_EQ(tarvo_launcher_run_window("Game - Launcher", &settings, &config, nullptr, "/d.cue",
                                        out, sizeof out),
              2);
    // The environment belongs to the whole process; left in place, it would stop later tests from
    // opening a window.
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_STREQ(out, "untouched");
    strcpy(full, "kept");
    // With the path forgotten the call returns 0 and leaves the caller's buffer alone.
    EXPECT_EQ(tarvo_launcher_relaunch_exe(full, sizeof full), 0);
    EXPECT_STREQ(full, "kept");
    tarvo_launcher_set_preserve_sdl(1);
}

TEST(LauncherProfiles, PlayStationProfile) {
    const LauncherSystemProfile& p = kSystemProfilePsx;
    EXPECT_STREQ(p.console_name, "PLAYSTATION");
    EXPECT_STREQ(p.media_noun, "Disc");
    EXPECT_EQ(p.media_kind, 1);
    EXPECT_EQ(p.disc_check, nullptr);
    // Asserted, not just expected, because the lines below index into the button list.
    ASSERT_EQ(p.button_count, 24);
    EXPECT_STREQ(p.buttons[4], "Triangle");
    EXPECT_STREQ(p.buttons[6], "Cross");
    EXPECT_STREQ(p.buttons[15], "Select");
    EXPECT_STREQ(p.buttons[23], "R-Stick Right");
    EXPECT_STREQ(p.pad_image_analog, "pad_analog.tga");
    EXPECT_STREQ(p.pad_image_digital, "pad_digital.tga");
    EXPECT_EQ(p.max_players, 8);
    EXPECT_EQ(p.pad_mode_count, 0);
    std::set<int> listed;
    // Bit i of the mask lists hotkey i; collecting the set bits makes a failure print the hotkeys
    // instead of one large number.
    for (int i = 0; i < 32; ++i)
        if (p.hotkey_mask >> i & 1) listed.insert(i);
    EXPECT_EQ(listed, (std::set<int>{0, 4, 7, 8, 9, 14, 15, 17}));
    std::string panels;
    // Each list ends with a null pointer. Joining all three into one string checks names, order
    // and length together.
    for (const char* const* l : {p.dashboard_panels, p.settings_panels, p.controller_panels})
        for (; *l; ++l) panels += std::string(*l) + " ";
    EXPECT_EQ(panels, "game controller save video audio input system hotkeys controller_config ");
    ASSERT_EQ(p.media_pattern_count, 4);
    EXPECT_STREQ(p.media_patterns[3], "*.chd");
    EXPECT_STREQ(p.brand_image, "brand_psx.tga");
}

TEST(LauncherProfiles, OtherConsolesAreCartridgeData) {
    const struct {
        const LauncherSystemProfile* p;
        int players;
    } others[] = {{&kSystemProfileSnes, 2}, {&kSystemProfileN64, 4}, {&kSystemProfileGenesis, 4},
                  {&kSystemProfileNes, 4},  {&kSystemProfileGba, 1}, {&kSystemProfileGb, 1},
                  {&kSystemProfileGbc, 1},  {&kSystemProfileNds, 1}, {&kSystemProfile_smsgg, 2},
                  {&kSystemProfile_vb, 2}};
    std::set<std::string> names;
    for (const auto& o : others) {
        SCOPED_TRACE(o.p->console_name);
        names.insert(o.p->console_name);
        EXPECT_EQ(o.p->media_kind, 0);
        EXPECT_EQ(o.p->max_players, o.players);
        EXPECT_GT(o.p->button_count, 0);
        EXPECT_LE(o.p->button_count, 24);
        // Only the first button_count names have to be present.
        for (int i = 0; i < o.p->button_count; ++i) EXPECT_NE(o.p->buttons[i], nullptr);
        EXPECT_GT(o.p->media_pattern_count, 0);
        // A pad mode can use some of the console's buttons but never more than it has.
        for (int i = 0; i < o.p->pad_mode_count; ++i)
            EXPECT_LE(o.p->pad_modes[i].input_count, o.p->button_count);
    }
    // The set drops duplicates, so ten names mean that no two profiles share one.
    EXPECT_EQ(names.size(), 10u);
}

}  // namespace
