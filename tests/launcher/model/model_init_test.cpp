// Construction of the launcher model from the host's records: defaults
// without records, the settings checks, the disc set, the remembered media,
// pad modes, the profile choice, card summaries, the BIOS, the wizard and
// the tool chain, and the dormant title-password file.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_model_init.h"
#include "launcher/launcher_options.h"
#include "setup_fixture.h"

namespace {

// Tests change single fields of settings_ and config_ and build again. Changes stay in force for
// the later builds of the same test, so the order of the blocks in a test matters.
class ModelInit : public SetupFixture {
protected:
    // The model is not cleared between builds. A second call therefore also shows that
    // launcher_model_init replaces what the previous one left behind.
    void build(const char* initial = nullptr) {
        launcher_model_init(&m(), &settings_, &config_, initial);
    }
    // Starts as all zeros, so a field a test does not set reaches the checks as 0.
    TarvoLauncherCSettings settings_{};
};

TEST_F(ModelInit, NoRecordsAtAll) {
    // Settings, configuration and initial path are all null; the model must still come out
    // complete, with each value below supplied by the initialiser itself.
    launcher_model_init(&m(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(m().host.title, "Unknown Game");
    EXPECT_STREQ(m().host.subtitle, "");
    EXPECT_STREQ(m().host.media_noun, "ROM");
    EXPECT_EQ(m().player_count, 2);
    EXPECT_EQ(m().profile, &kSystemProfileSnes);
    EXPECT_EQ(m().settings.rewind_depth, 50);
    EXPECT_EQ(m().settings.rewind_interval, 15);
    // No selection and a null disc pointer go together, so either one tells a reader that there is
    // no disc set.
    EXPECT_EQ(m().disc_selected, -1);
    EXPECT_EQ(m().host.discs, nullptr);
    EXPECT_EQ(m().settings.fast_forward_speed, 2);
    EXPECT_EQ(m().toolchain_step, 1);
    EXPECT_FLOAT_EQ(m().job_progress, -1.0f);
    EXPECT_FALSE(m().setup_wizard_open);
    EXPECT_STREQ(m().rom_size_label, "--");
    EXPECT_STREQ(m().key_label[0][0], "Up");
    EXPECT_STREQ(m().key_label[0][11], "RShift");
    EXPECT_STREQ(m().pad_label[0][0], "(unbound)");
    EXPECT_STREQ(m().key_label[0][12], "");  // the profile has 12 inputs
}

// The whole-number fields of the host's record: the flags, which the views
// read as 0 or 1, and the counts and values, which have checks of their own.
// The same list normalise() reads.
#define FLAG(name) {#name, &TarvoLauncherCConfig::name},
// Pairs a field's name with a pointer to member, so one loop can write the field in the
// configuration, read it in the model's host copy and name it in a failure.
struct HostFlag {
    const char* name;
    int32_t TarvoLauncherCConfig::*field;
};
// Each FLAG(name) expands to a braced entry with its own trailing comma, which is why the list
// macro needs no separators.
const HostFlag kHostFlags[] = {TARVO_LAUNCHER_HOST_FLAGS(FLAG)};
#undef FLAG
// netplay_enabled holds only with the session's callbacks (NetplayStartValues).
const std::set<std::string> kHostValues = {
    "max_players",        "default_pad_mode",    "aspect_mask",        "language_count",
    "view_mode_count",    "audio_device_count",  "renderer_count",     "tpak_count",
    "password_save_size", "password_offset",     "netplay_enabled",    "display_layout_count",
    "shortcut_count",     "fast_forward_min",    "fast_forward_max",   "disc_count",
    "netplay_mode_count", "media_pattern_count", "bios_pattern_count", "internal_resolution_count",
};

TEST_F(ModelInit, EveryFlagOfTheHostRecordReadsZeroOrOne) {
    // 7 is neither 0 nor 1, so a flag that was merely copied, not normalised, fails the check
    // below.
    for (const HostFlag& f : kHostFlags) config_.*f.field = 7;
    build();
    for (const HostFlag& f : kHostFlags) EXPECT_EQ(m().host.*f.field, 1) << f.name;

    // A field added to the record is one or the other.
    std::ifstream header(BRANTOVEX_LAUNCHER_RECORDS);
    // The record's header is read as text while the test runs, because C++ of this kind cannot
    // list a struct's fields. The path is printed if the file cannot be opened.
    ASSERT_TRUE(header) << BRANTOVEX_LAUNCHER_RECORDS;
    std::stringstream text;
    text << header.rdbuf();
    const std::string all = text.str();
    const size_t from = all.find("typedef struct TarvoLauncherCConfig {");
    const size_t to = all.find("} TarvoLauncherCConfig;", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // Only the text of this one struct is searched, so that int32_t fields of other records in the
    // header are not counted.
    const std::string record = all.substr(from, to - from);
    std::set<std::string> flags;
    for (const HostFlag& f : kHostFlags) flags.insert(f.name);
    // Matches a single plain field such as "int32_t name;". Pointers, arrays and several names in
    // one declaration do not match, and the start-or-space in front keeps uint32_t out.
    const std::regex field(R"((?:^|\s)int32_t\s+(\w+);)");
    size_t seen = 0;
    for (std::sregex_iterator it(record.begin(), record.end(), field), end; it != end; ++it) {
        const std::string name = (*it)[1];
        ++seen;
        // The sum is 0 for a field in neither list and 2 for a field in both, so comparing with 1
        // catches either mistake.
        EXPECT_TRUE(flags.count(name) + kHostValues.count(name) == 1)
            << name << " is neither a flag nor a value of the test's lists";
    }
    // Covers the other direction: a name left in kHostValues after its field has gone from the
    // header makes the lists longer than the count of fields seen.
    EXPECT_EQ(seen, flags.size() + kHostValues.size());
}

TEST_F(ModelInit, SettingsChecksKeepChosenRewindIntervals) {
    struct Case {
        int32_t depth, interval, dz1, dz2;
        int32_t want_depth, want_interval, want_dz;
    };
    // Depth 75 and interval 20 are not among the choices and become 50 and 15, while values such
    // as 150 and 30 are kept. The dead zone follows player 1 alone: 37 is cut to a step of 5,
    // giving 35, 73 is held at 50 and -3 at 0, and player 2's own 80, 0 or 9 is dropped.
    for (const Case c : std::vector<Case>{{75, 20, 37, 80, 50, 15, 35},
                                          {150, 30, 73, 0, 150, 30, 50},
                                          {200, 1, -3, 9, 200, 1, 0},
                                          {100, 12, 50, 50, 100, 12, 50}}) {
        settings_.rewind_depth = c.depth;
        settings_.rewind_interval = c.interval;
        settings_.deadzone[0] = c.dz1;
        settings_.deadzone[1] = c.dz2;
        build();
        EXPECT_EQ(m().settings.rewind_depth, c.want_depth) << c.depth;
        EXPECT_EQ(m().settings.rewind_interval, c.want_interval) << c.interval;
        EXPECT_EQ(m().settings.deadzone[0], c.want_dz) << c.dz1;
        EXPECT_EQ(m().settings.deadzone[1], c.want_dz) << c.dz1;
    }
}

TEST_F(ModelInit, ValueChecksOfThePlayStationHost) {
    // Nearly every value here is outside what the host offers or differs from what it allows, so
    // one build runs many separate checks. A new check can be added as one line here and one
    // expectation below.
    settings_.window_width = 1000;
    settings_.renderer_index = 7;
    settings_.internal_resolution = 720;
    settings_.supersampling = 9;
    settings_.vsync = 0;
    settings_.fmv_filter = 0;
    settings_.screen_kind = 6;
    settings_.texture_filter = 5;
    settings_.interp_fps = 100;  // interpolation is not offered: kept
    settings_.language_index = 4;
    settings_.memcard_enabled[0] = -1;
    settings_.memcard_enabled[1] = 3;
    settings_.fast_forward_speed = 99;
    settings_.netplay_launch.ready = 1;
    build();
    const TarvoLauncherCSettings& s = m().settings;
    EXPECT_EQ(s.window_width, 960);
    EXPECT_EQ(s.renderer_index, 1);  // "OpenGL (Recommended)"
    EXPECT_EQ(s.internal_resolution, 240);
    EXPECT_EQ(s.supersampling, 4);
    // vsync and fmv_filter were both stored as 0 and come back as 1 and 4, so on this host a
    // stored 0 does not survive for either.
    EXPECT_EQ(s.vsync, 1);
    EXPECT_EQ(s.fmv_filter, 4);
    EXPECT_EQ(s.screen_kind, 3);
    EXPECT_EQ(s.texture_filter, 1);
    EXPECT_EQ(s.interp_fps, 100);
    EXPECT_EQ(s.language_index, 0);
    // Card switches are brought to 0 or 1: the negative value reads as off and the 3 as on.
    EXPECT_EQ(s.memcard_enabled[0], 0);
    EXPECT_EQ(s.memcard_enabled[1], 1);
    // 99 is not cut to an upper limit but goes back to 2, the same speed the model has without any
    // records.
    EXPECT_EQ(s.fast_forward_speed, 2);
    // A ready mark that arrives with the settings must not outlive construction, or the model
    // would start with a network launch already pending.
    EXPECT_EQ(s.netplay_launch.ready, 0);
    EXPECT_EQ(m().profile, &kSystemProfilePsx);
    EXPECT_EQ(m().player_count, 8);
}

TEST_F(ModelInit, AspectAgainstTheMask) {
    struct Case {
        int32_t mask, stored, want;
    };
    // Bit n of the mask offers aspect n, and 0 is accepted even without its bit. The result is the
    // highest accepted value not above the stored one: mask 4 with 1 stored gives 0, and with 5
    // stored gives 2. An empty mask leaves the value alone, as 7 shows.
    for (const Case c : std::vector<Case>{
             {0, 7, 7}, {2, -1, 0}, {2, 1, 1}, {2, 2, 1}, {4, 1, 0}, {4, 5, 2}, {6, 9, 2}}) {
        config_.aspect_mask = c.mask;
        settings_.display_aspect = c.stored;
        build();
        EXPECT_EQ(m().settings.display_aspect, c.want) << c.mask << " " << c.stored;
    }
}

TEST_F(ModelInit, DiscSetCountsLeadingEntriesWithAPath) {
    const TarvoLauncherCDisc set[3] = {
        {1, nullptr, "/d/1.cue"}, {2, nullptr, ""}, {3, nullptr, "/d/3.cue"}};
    config_.discs = set;
    config_.disc_count = 3;
    // Disc 3 has a path, but the count stops at the empty second entry, so the set has one disc
    // and the selection falls back to index 0.
    settings_.disc_number = 3;
    build();
    EXPECT_EQ(m().host.disc_count, 1);
    // The model keeps the caller's pointer and does not copy the entries, so the array has to live
    // as long as the model uses it.
    EXPECT_EQ(m().host.discs, set);
    EXPECT_EQ(m().disc_selected, 0);
    settings_.disc_number = INT32_MIN;  // a foreign value: no overflow on the way
    build();
    EXPECT_EQ(m().disc_selected, 0);

    // With no usable entry the pointer is dropped as well, though the configuration gave a
    // non-null array and a count of 1.
    const TarvoLauncherCDisc none[1] = {{1, nullptr, nullptr}};
    config_.discs = none;
    config_.disc_count = 1;
    build();
    EXPECT_EQ(m().host.discs, nullptr);
    EXPECT_EQ(m().disc_selected, -1);
}

TEST_F(ModelInit, RememberedMediaFallsBackThroughTheSidecars) {
    // These files really exist in the scratch folder, which is what sets them apart from the
    // gone.cue and missing.cue paths used below.
    const std::string from_rom_cfg = file("a.cue"), from_disc_cfg = file("b.cue");
    const std::string given = file("given.cue");
    // Writes a one-line file holding a path. The paths expected later have no line end, so the
    // reader has to strip it.
    auto sidecar = [&](const std::string& name, const std::string& line) {
        FILE* f = fopen((work_ + "/" + name).c_str(), "w");
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    };
    sidecar("disc.cfg", from_disc_cfg);
    // rom.cfg is present but names a file that does not exist, so the search must go on to
    // disc.cfg instead of stopping at the first sidecar found.
    sidecar("rom.cfg", dir_ + "/gone.cue");
    build((dir_ + "/missing.cue").c_str());
    EXPECT_EQ(std::string(m().rom_path), from_disc_cfg);
    // Now both sidecars name existing files, and rom.cfg wins over disc.cfg.
    sidecar("rom.cfg", from_rom_cfg);
    build((dir_ + "/missing.cue").c_str());
    EXPECT_EQ(std::string(m().rom_path), from_rom_cfg);
    // A given path that exists beats both sidecars.
    build(given.c_str());
    EXPECT_EQ(std::string(m().rom_path), given);

    // The host's own name comes first; rom.cfg still follows it.
    config_.rom_cfg_name = "game.cfg";
    // game.cfg deliberately holds the path that disc.cfg also holds. rom.cfg names another file,
    // so the result shows that game.cfg was read before it.
    sidecar("game.cfg", from_disc_cfg);
    build(nullptr);
    EXPECT_EQ(std::string(m().rom_path), from_disc_cfg);
    remove((work_ + "/game.cfg").c_str());
    build(nullptr);
    EXPECT_EQ(std::string(m().rom_path), from_rom_cfg);

    // Nothing remembered: the host's path as given, even when missing.
    remove((work_ + "/rom.cfg").c_str());
    remove((work_ + "/disc.cfg").c_str());
    build((dir_ + "/missing.cue").c_str());
    EXPECT_EQ(std::string(m().rom_path), dir_ + "/missing.cue");
    // The path is kept for display although there is no file to measure, hence the placeholder
    // size.
    EXPECT_STREQ(m().rom_size_label, "--");
}

TEST_F(ModelInit, PadModesOfKeyboardAndGamepadPlayers) {
    // Three pairs of source and mode: source 1 with mode 1 is moved to 2, source 2 with mode 0 is
    // moved to 1, and source 2 with mode 2 is kept.
    settings_.source[0] = 1;
    settings_.pad_mode[0] = 1;
    settings_.source[1] = 2;
    settings_.pad_mode[1] = 0;
    settings_.source[2] = 2;
    settings_.pad_mode[2] = 2;
    build();
    EXPECT_EQ(m().settings.pad_mode[0], 2);
    EXPECT_EQ(m().settings.pad_mode[1], 1);
    EXPECT_EQ(m().settings.pad_mode[2], 2);

    // Once the host offers no choice, its default applies to all eight players whatever their
    // source; a default of 7 is itself out of range and becomes 2.
    config_.pad_modes_offered = 0;
    config_.default_pad_mode = 7;
    build();
    for (int p = 0; p < 8; ++p) EXPECT_EQ(m().settings.pad_mode[p], 2) << p;
}

TEST_F(ModelInit, ProfileByConsoleName) {
    struct Case {
        const char* name;
        int32_t bios_offered;
        const LauncherSystemProfile* profile;
        int32_t players;
    };
    // These four offers are switched off so that the BIOS offer is the only one that changes from
    // row to row.
    config_.player_sources_offered = config_.window_size_offered = config_.renderer_offered =
        config_.internal_resolution_offered = 0;
    // Names match in any letter case. An unknown name falls back on the offers, so the two ATARI
    // LYNX rows differ only in the BIOS offer and get different profiles. With no name at all the
    // BIOS offer is ignored and the SNES profile is used.
    for (const Case c : std::vector<Case>{{"playstation", 0, &kSystemProfilePsx, 8},
                                          {"Sega Genesis", 0, &kSystemProfileGenesis, 4},
                                          {"Famicom", 0, &kSystemProfileNes, 4},
                                          {"GAME BOY", 0, &kSystemProfileGb, 1},
                                          {"ATARI LYNX", 1, &kSystemProfilePsx, 8},
                                          {"ATARI LYNX", 0, &kSystemProfileSnes, 2},
                                          {nullptr, 1, &kSystemProfileSnes, 2}}) {
        config_.console_name = c.name;
        config_.bios_offered = c.bios_offered;
        build();
        EXPECT_EQ(m().profile, c.profile) << (c.name ? c.name : "(none)");
        EXPECT_EQ(m().player_count, c.players) << (c.name ? c.name : "(none)");
    }
}

// The network-play pages start from the sign-in name the host gives (only
// while network play is on), its lobby server, the lobby's title, the
// default port and addresses, and a room as large as the players.
TEST_F(ModelInit, NetplayStartValues) {
    // All other callbacks stay null, so building the model must not depend on any of them.
    TarvoLauncherCNetplayCallbacks table{};
    // A lambda without captures converts to the plain function pointer the table needs.
    table.lobby_url = [](void*) { return "wss://lobby.example/ws"; };
    config_.netplay = &table;
    config_.netplay_player_name = "Ada";
    config_.console_name = "NINTENDO 64";
    config_.max_players = 3;
    config_.netplay_enabled = 1;
    build();
    const LauncherNetplayState& np = m().np;
    EXPECT_STREQ(m().settings.player_name, "Ada");
    EXPECT_STREQ(np.name_edit, "Ada");
    EXPECT_STREQ(np.lobby_url, "wss://lobby.example/ws");
    EXPECT_STREQ(np.host_lobby_name, "Ada's Lobby");
    EXPECT_STREQ(np.port, "7777");
    EXPECT_STREQ(np.advertised_ip, "Detecting...");
    EXPECT_STREQ(np.direct_host, "127.0.0.1");
    EXPECT_EQ(np.host_room_size, 3);

    // A stored name wins; without network play the host's name and server
    // are not taken and a nameless player gets no lobby title.
    std::snprintf(settings_.player_name, sizeof settings_.player_name, "%s", "Grace");
    build();
    EXPECT_STREQ(m().np.host_lobby_name, "Grace's Lobby");
    // The name is cleared in the test's own record; the model must not hold on to "Grace" from the
    // build before.
    settings_.player_name[0] = 0;
    config_.netplay_enabled = 0;
    config_.max_players = 1;
    build();
    EXPECT_STREQ(m().settings.player_name, "");
    EXPECT_STREQ(m().np.lobby_url, "");
    EXPECT_STREQ(m().np.host_lobby_name, "");
    EXPECT_STREQ(m().np.port, "7777");
    EXPECT_EQ(m().np.host_room_size, 2);  // a room seats two at least
}

TEST_F(ModelInit, CardSummariesAndShortcutDefaults) {
    // Has to be set before build(), because the summaries are taken while the model is being
    // constructed.
    snprintf(settings_.memcard_path[0], 512, "%s", "/cards/one.mcd");
    TarvoLauncherCMemcard& reply = g_launcher_host_fake.memcard_record;
    reply.formatted = 1;
    reply.block_used[0] = 1;
    reply.block_used[1] = 0;
    reply.block_used[2] = 5;
    reply.block_used[3] = 0;
    const uint32_t keys[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    const uint32_t pads[8] = {21, 22, 23, 24, 25, 26, 27, 28};
    // The field points to the whole array of eight, not to its first element, hence the address
    // operator.
    config_.shortcut_default_keys = &keys;
    config_.shortcut_default_pads = &pads;
    // A binding the player already has. The default for this place is 12, so finding 99 afterwards
    // shows that it was not overwritten.
    settings_.shortcut_keys[1] = 99;
    build();
    EXPECT_EQ(g_launcher_host_fake.memcard_calls, std::vector<std::string>{"/cards/one.mcd"});
    EXPECT_TRUE(m().memcard_inspected[0]);
    EXPECT_TRUE(m().memcard_formatted[0]);
    EXPECT_EQ(m().memcard_used_mask[0], 0b101);
    EXPECT_FALSE(m().memcard_inspected[1]);  // no path: not asked

    // The four shortcuts of the host take the defaults where nothing is bound.
    EXPECT_EQ(m().settings.shortcut_keys[0], 11u);
    EXPECT_EQ(m().settings.shortcut_keys[1], 99u);
    EXPECT_EQ(m().settings.shortcut_pads[3], 24u);
    // Place 4 lies beyond the host's four shortcuts and stays unbound, although the model's copy
    // of the defaults holds all eight entries.
    EXPECT_EQ(m().settings.shortcut_keys[4], 0u);
    EXPECT_EQ(m().shortcut_default_keys[7], 18u);
}

TEST_F(ModelInit, WizardAndToolChain) {
    // A present disc, a usable BIOS and a ready tool chain: no wizard.
    const std::string disc = file("game.bin", 2352);
    // The first argument is whether the BIOS is usable, the second whether it can be prepared.
    script_bios(1, 0);
    build(disc.c_str());
    EXPECT_FALSE(m().setup_wizard_open);
    EXPECT_EQ(m().toolchain_step, 1);
    EXPECT_TRUE(m().toolchain_is_ready);
    EXPECT_FALSE(g_launcher_host_fake.bios_calls.empty());
    EXPECT_TRUE(m().bios_usable);

    // A BIOS that is neither usable nor preparable opens the wizard.
    script_bios(0, 0, "Unknown BIOS.");
    build(disc.c_str());
    EXPECT_TRUE(m().setup_wizard_open);
    snprintf(settings_.bios_path, 512, "%s", "/bios/retail.bin");
    script_bios(0, 1);  // preparable: the host can prepare it
    build(disc.c_str());
    EXPECT_FALSE(m().setup_wizard_open);
    // Puts the path and the reply back, so that the disc and the tool chain alone decide the cases
    // that follow.
    settings_.bios_path[0] = 0;
    script_bios(1, 0);

    // No disc: the wizard opens and waits at a missing tool chain.
    g_launcher_host_fake.toolchain_ready = 0;
    build(nullptr);
    EXPECT_TRUE(m().setup_wizard_open);
    // Step 0 means the wizard is still waiting at the tool chain, and step 1 that it has passed
    // it.
    EXPECT_EQ(m().toolchain_step, 0);
    EXPECT_STREQ(m().job_status, "Repair the tool chain.");

    // The tool chain is ready this time, yet a pending update is enough to hold the wizard at step
    // 0.
    g_launcher_host_fake.toolchain_ready = 1;
    g_launcher_host_fake.toolchain_update = 1;
    build(nullptr);
    EXPECT_EQ(m().toolchain_step, 0);
    EXPECT_STREQ(m().toolchain_installed, "v1");
    EXPECT_STREQ(m().toolchain_latest, "v2");
    build(disc.c_str());  // the update waits only inside the wizard
    EXPECT_EQ(m().toolchain_step, 1);

    // With the disc, the BIOS and the tool chain all in order, this flag alone opens the wizard.
    config_.force_setup = 1;
    build(disc.c_str());
    EXPECT_TRUE(m().setup_wizard_open);

    // Without the tool-chain offer it counts as ready and is never asked.
    config_.toolchain_offered = 0;
    // The fake would answer "not ready" if it were asked, so a ready result shows that the
    // question was skipped.
    g_launcher_host_fake.toolchain_ready = 0;
    build(nullptr);
    EXPECT_TRUE(m().toolchain_is_ready);
    EXPECT_EQ(m().toolchain_step, 1);
    EXPECT_EQ(m().host.toolchain_ready, nullptr);
}

TEST_F(ModelInit, SetupFieldsOnlyWithTheSetupOffer) {
    // Without the offer the callbacks themselves are nulled in the model's copy, so code that
    // tests the pointer sees that there is nothing to call.
    config_.setup_offered = 0;
    build();
    EXPECT_EQ(m().host.generate, nullptr);
    EXPECT_EQ(m().host.prepare_disc, nullptr);
    EXPECT_EQ(m().host.bios_prepare, nullptr);
    EXPECT_FALSE(m().host.toolchain_offered);
    EXPECT_FALSE(m().setup_wizard_open);
    EXPECT_NE(m().host.persist_setup, nullptr);  // not a setup field
}

class TitlePassword : public ModelInit {};

TEST_F(TitlePassword, RecordRoundTripAndDamage) {
    // The configuration keeps only the raw pointer from c_str(), so this string has to stay alive
    // and unchanged through every call below.
    const std::string save = dir_ + "/game.sav";
    config_.password_save_path = save.c_str();
    config_.password_offset = 100;
    // No size is given, and the file written further down is then 2048 bytes long.
    config_.password_save_size = 0;
    build();
    EXPECT_STREQ(m().password_text, "");

    // Outer white space is trimmed and the inner tab is taken as a separator, so the text is
    // stored in its dashed form.
    launcher_model_password_commit(&m(), " 1234-5678\t8765\n");
    EXPECT_STREQ(m().password_text, "1234-5678-8765");
    const std::string bytes = read(save);
    ASSERT_EQ(bytes.size(), 2048u);
    // The explicit length of 8 keeps the closing zero byte in the comparison. The record starts at
    // offset 100 with this mark, followed by a 1 at 108 and the digits from 109 on.
    EXPECT_EQ(bytes.substr(100, 8), std::string("ZQVPASS\0", 8));
    EXPECT_EQ(bytes[108], 1);

    // Refused texts leave the file as it is.
    for (const char* bad :
         {"1234-5678-876", "1234-5678-87651", "1234-5678-8769", "1234x5678-8765"}) {
        // The texts have 11 digits, 13 digits, a final 9 in place of the 5, and an x where a dash
        // belongs. Comparing the whole file shows that not even part of a record was written.
        launcher_model_password_commit(&m(), bad);
        EXPECT_EQ(read(save), bytes) << bad;
    }

    // A damaged digit fails the check byte.
    std::string damaged = bytes;
    // Changes the first digit without renewing the check byte.
    damaged[109] = 2;
    FILE* f = fopen(save.c_str(), "wb");
    fwrite(damaged.data(), 1, damaged.size(), f);
    fclose(f);
    // The text from the earlier commit is still in the model, so reload has to clear it and not
    // just leave it when the record is rejected.
    launcher_model_password_reload(&m());
    EXPECT_STREQ(m().password_text, "");
}

TEST_F(TitlePassword, TextFile) {
    const std::string text = dir_ + "/password.txt";
    // With a text path and no save path the twelve-digit form does not apply, so a word is
    // accepted as it is.
    config_.password_text_path = text.c_str();
    build();
    launcher_model_password_commit(&m(), "SECRET");
    // The line end belongs to the file only; the model's text stays without it.
    EXPECT_EQ(read(text), "SECRET\n");
    EXPECT_STREQ(m().password_text, "SECRET");
}

}  // namespace
