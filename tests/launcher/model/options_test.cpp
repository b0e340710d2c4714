// Options every page shares: cyclers and their repair of foreign values,
// restore defaults with the rewind choices, views, and the disc-set and
// media accessors.
#include <string>
#include <vector>

#include "launcher/launcher_options.h"
#include "media_fixture.h"

namespace {

class Options : public MediaFixture {};

struct CycleCase {
    int32_t before;
    int32_t after;
};

TEST_F(Options, CyclersStepThroughTheirChoicesAndRepairForeignValues) {
    for (const CycleCase c : std::vector<CycleCase>{
             {32000, 44100}, {44100, 48000}, {48000, 32040}, {32040, 32000}, {22050, 32000}}) {
        // The rates form a ring: 32000, 44100, 48000, 32040 and back to 32000. A rate outside it,
        // such as 22050, enters the ring at 32000.
        m().settings.audio_rate = c.before;
        launcher_model_cycle_freq(&m());
        EXPECT_EQ(m().settings.audio_rate, c.after) << c.before;
    }
    // The loop's last case left 32000 in the settings.
    EXPECT_STREQ(launcher_model_freq_label(&m()), "32000 Hz");

    // Both players take player 1's value, cut to a step of 5, plus 5.
    for (const CycleCase c : std::vector<CycleCase>{{0, 5}, {47, 50}, {50, 0}, {-3, 5}, {99, 0}}) {
        // 47 is first cut to 45 and becomes 50. From 50 the next step wraps to 0, and 99 is held
        // at 50 first, so it wraps too; -3 counts as 0 and becomes 5.
        m().settings.deadzone[0] = c.before;
        // Differs from every expected result, so the check shows that player 2 was overwritten.
        m().settings.deadzone[1] = 33;
        launcher_model_cycle_deadzone_pct(&m());
        EXPECT_EQ(m().settings.deadzone[0], c.after) << c.before;
        EXPECT_EQ(m().settings.deadzone[1], c.after) << c.before;
    }
    m().settings.deadzone[0] = 80;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(&m()), "50%");

    struct VolumeCase {
        int32_t before, delta, after;
    };
    for (const VolumeCase c : std::vector<VolumeCase>{
             {3, -5, 0}, {98, 5, 100}, {50, 5, 55}, {INT32_MAX, 5, 100}, {INT32_MIN, -5, 0}}) {
        // In the last two cases adding the step directly to the 32-bit value would overflow, so
        // the old volume must be limited, or widened, before the addition.
        m().settings.volume = c.before;
        launcher_model_volume_delta(&m(), c.delta);
        EXPECT_EQ(m().settings.volume, c.after);
    }
}

TEST_F(Options, LanguageLabelAndCycleStayInsideTheList) {
    const char* const languages[] = {"English", "Deutsch", "Nihongo"};
    // With no list from the host the label is empty, not null.
    EXPECT_STREQ(launcher_model_language_label(&m()), "");
    m().host.language_labels = languages;
    m().host.language_count = 3;
    m().settings.language_index = 9;
    EXPECT_STREQ(launcher_model_language_label(&m()), "Nihongo");
    // The label limits the index only for display. Had it written 0 back, the cycle below would
    // give 1 and not 0.
    m().settings.language_index = -4;
    EXPECT_STREQ(launcher_model_language_label(&m()), "English");
    launcher_model_cycle_language(&m());
    EXPECT_EQ(m().settings.language_index, 0);  // -4 is 2 modulo 3, and 2 + 1 wraps
    launcher_model_cycle_language(&m());
    EXPECT_STREQ(launcher_model_language_label(&m()), "Deutsch");
}

TEST_F(Options, RestoreDefaultsRepairsTheRewindAndRunAheadValues) {
    launcher_model_request_restore_defaults(&m());
    EXPECT_FALSE(m().confirm_restore_defaults);  // no factory copy: nothing to offer
    m().settings.volume = 7;
    // Called without the dialog and without a factory copy, it must leave the settings alone, or
    // they would all be overwritten with zeros.
    launcher_model_restore_defaults(&m());
    EXPECT_EQ(m().settings.volume, 7);

    m().has_defaults = 1;
    m().defaults.volume = 80;
    struct Case {
        int32_t depth, interval, run_ahead;
        int32_t want_depth, want_interval, want_run_ahead;
    };
    // Depth and interval go to 50 and 15 when they are not valid choices, and 0 is not one.
    // Run-ahead is instead cut to the range 0 to 4: 9 gives 4, -1 gives 0, and a plain 0 is kept.
    for (const Case c : std::vector<Case>{{75, 20, 9, 50, 15, 4},
                                          {200, 30, -1, 200, 30, 0},
                                          {100, 1, 2, 100, 1, 2},
                                          {0, 0, 0, 50, 15, 0}}) {
        m().defaults.rewind_depth = c.depth;
        m().defaults.rewind_interval = c.interval;
        m().defaults.run_ahead = c.run_ahead;
        launcher_model_request_restore_defaults(&m());
        EXPECT_TRUE(m().confirm_restore_defaults);
        launcher_model_restore_defaults(&m());
        EXPECT_FALSE(m().confirm_restore_defaults);
        // A field with no repair of its own shows that the rest of the factory copy was taken as
        // well.
        EXPECT_EQ(m().settings.volume, 80);
        EXPECT_EQ(m().settings.rewind_depth, c.want_depth);
        EXPECT_EQ(m().settings.rewind_interval, c.want_interval) << c.interval;
        EXPECT_EQ(m().settings.run_ahead, c.want_run_ahead);
    }
}

TEST_F(Options, CommitHandsTheWorkingCopyBack) {
    m().settings.volume = 42;
    snprintf(m().settings.memcard_path[1], 512, "%s", "/cards/two.mcd");
    TarvoLauncherCSettings out{};
    launcher_model_commit(&m(), &out);
    // Compares the two records byte for byte, so a field added to the settings later is covered
    // too.
    EXPECT_EQ(memcmp(&out, &m().settings, sizeof out), 0);
    launcher_model_commit(&m(), nullptr);  // nothing to copy into
    launcher_model_commit(nullptr, &out);
}

// The notice is a plain function pointer with no context argument, so what it reports has to be
// gathered in a global.
std::vector<std::string> g_notes;
void note_view(int entering, int view) {
    g_notes.push_back(std::to_string(entering) + ":" + std::to_string(view));
}

TEST_F(Options, ViewsNamesAndTheNetworkPlayNotice) {
    // 10 and -1 are not views, so both calls are ignored and the view stays at 0.
    launcher_model_set_view(&m(), 10);
    launcher_model_set_view(&m(), -1);
    EXPECT_EQ(m().view, 0);
    m().host.netplay_query = 1;
    launcher_model_set_view(&m(), 3);
    EXPECT_EQ(m().view, 3);
    launcher_model_set_view(&m(), 1);
    EXPECT_FALSE(m().host.netplay_query);  // leaving the lobby view drops the query

    g_notes.clear();
    m().host.netplay_enabled = 1;
    m().host.view_notify = note_view;
    // Views 7 and 3 both belong to network play. Going from one to the other, or on to settings
    // view 1, sends nothing; only the first entry gives "1:7" and moving to view 0 gives "0:0".
    launcher_model_set_view(&m(), 7);
    launcher_model_set_view(&m(), 3);  // already active: no second notice
    launcher_model_set_view(&m(), 1);  // settings do not leave network play
    launcher_model_set_view(&m(), 0);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"1:7", "0:0"}));

    // Player 12 is cut to 7, the last of the eight.
    launcher_model_open_config(&m(), 12);
    EXPECT_EQ(m().view, 2);
    EXPECT_EQ(m().config_player, 7);
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    EXPECT_STREQ(launcher_view_name(7), "Lobby");
    EXPECT_STREQ(launcher_view_name(8), "?");
}

TEST_F(Options, DiscSetAccessors) {
    const std::string present = file("Game (Disc 2).cue");
    // A number of 0 and a null label ask for fallbacks: the index plus one, and "Disc" followed by
    // that number. The mixed slashes check that the suggested name starts after the last separator
    // of either kind.
    const TarvoLauncherCDisc discs[3] = {{0, nullptr, "C:/games/old\\Game (Disc 1).cue"},
                                         {5, "Bonus", present.c_str()},
                                         {0, nullptr, "bare.cue"}};
    EXPECT_EQ(launcher_model_disc_selected(&m()), -1);
    EXPECT_STREQ(launcher_model_disc_label(&m(), 0), "");
    m().host.discs = discs;
    m().host.disc_count = 3;
    // Past the end on purpose; the accessor answers with the last index, 2.
    m().disc_selected = 9;
    EXPECT_EQ(launcher_model_disc_count(&m()), 3);
    EXPECT_EQ(launcher_model_disc_selected(&m()), 2);
    EXPECT_EQ(launcher_model_disc_number(&m(), 0), 1);
    EXPECT_EQ(launcher_model_disc_number(&m(), 1), 5);
    // One past the last disc: 0 stands for no disc, since the numbers start at 1.
    EXPECT_EQ(launcher_model_disc_number(&m(), 3), 0);
    EXPECT_STREQ(launcher_model_disc_label(&m(), 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(&m(), 1), "Bonus");
    EXPECT_STREQ(launcher_model_disc_label(&m(), 2), "Disc 3");
    EXPECT_STREQ(launcher_model_disc_suggested_name(&m(), 0), "Game (Disc 1).cue");
    EXPECT_STREQ(launcher_model_disc_suggested_name(&m(), 2), "bare.cue");
    EXPECT_STREQ(launcher_model_disc_suggested_name(&m(), -1), "");
    // Readiness depends on the file being there: the first path does not exist, while the second
    // was created above.
    EXPECT_FALSE(launcher_model_disc_ready(&m(), 0));
    EXPECT_TRUE(launcher_model_disc_ready(&m(), 1));
    // A path chosen by the player replaces the default of that disc only; disc 2 still answers
    // with its own.
    snprintf(m().disc_paths[0], 512, "%s", present.c_str());
    EXPECT_EQ(std::string(launcher_model_disc_path(&m(), 0)), present);
    EXPECT_STREQ(launcher_model_disc_path(&m(), 2), "bare.cue");
    EXPECT_STREQ(launcher_model_disc_path(&m(), 3), "");
}

TEST_F(Options, MediaPathsAndCartridgeVerification) {
    snprintf(m().rom_path, 512, "%s", "/games/game.cue");
    m().rom_selected = 1;
    EXPECT_STREQ(launcher_model_effective_rom_path(&m()), "/games/game.cue");
    // A patched copy takes the place of the chosen file when the game is started, while the plain
    // accessor keeps giving the player's own choice.
    snprintf(m().patched_rom_path, 512, "%s", "/cache/patched.sfc");
    EXPECT_STREQ(launcher_model_effective_rom_path(&m()), "/cache/patched.sfc");
    EXPECT_STREQ(launcher_model_rom_path(&m()), "/games/game.cue");
    EXPECT_FALSE(launcher_model_rom_verified(&m()));  // a disc: the host gives no hashes

    m().host.has_expected_crc32 = 1;
    m().host.expected_sha1_count = 1;
    m().rom_crc_ok = 1;
    EXPECT_FALSE(launcher_model_rom_verified(&m()));  // every kind given must match
    m().rom_sha1_ok = 1;
    EXPECT_TRUE(launcher_model_rom_verified(&m()));
    // The hash results are still set, but without a selected file they count for nothing.
    m().rom_selected = 0;
    EXPECT_FALSE(launcher_model_rom_verified(&m()));
}

TEST_F(Options, SkipLauncherAsksOnlyWhenTurningOn) {
    launcher_model_request_skip_toggle(&m());
    EXPECT_TRUE(m().confirm_skip_launcher);
    EXPECT_EQ(m().settings.skip_launcher, 0);
    // Cancelling closes the question and leaves the setting off, so the next request asks again.
    launcher_model_skip_cancel(&m());
    EXPECT_FALSE(m().confirm_skip_launcher);
    launcher_model_request_skip_toggle(&m());
    launcher_model_skip_confirm(&m());
    EXPECT_EQ(m().settings.skip_launcher, 1);
    EXPECT_FALSE(m().confirm_skip_launcher);
    // Turning the option off takes effect at once, with no question in between.
    launcher_model_request_skip_toggle(&m());
    EXPECT_EQ(m().settings.skip_launcher, 0);
    EXPECT_FALSE(m().confirm_skip_launcher);
}

TEST_F(Options, AudioDeviceAndGatedToggles) {
    EXPECT_STREQ(launcher_model_audio_device_label(&m()), "(system default)");
    const std::string long_name(300, 'd');
    launcher_model_set_audio_device(&m(), long_name.c_str());
    // The name is cut to 127 characters, which leaves room for the closing zero in a field of 128.
    EXPECT_EQ(std::string(launcher_model_audio_device_label(&m())), long_name.substr(0, 127));
    launcher_model_set_audio_device(&m(), nullptr);
    EXPECT_STREQ(m().settings.audio_device, "");
    launcher_model_toggle_msu1(&m());  // not offered on the PlayStation
    EXPECT_EQ(m().settings.msu1_enabled, 0);
    // A foreign 5 counts as on, so the first toggle gives 0 and not 1.
    m().settings.spu_hq = 5;
    launcher_model_toggle_spu_hq(&m());
    EXPECT_EQ(m().settings.spu_hq, 0);
    launcher_model_toggle_spu_hq(&m());
    EXPECT_EQ(m().settings.spu_hq, 1);
}

}  // namespace
