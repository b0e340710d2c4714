// PlayStation gamepad sources with virtual pads and a temporary input.ini:
// which pad each gamepad player gets, the names it shows, and what reaches
// input.ini (through the gamepad store) while the launcher runs and at PLAY.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/bindings/binding_test_text.h"
#include "disc/disc_test_util.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_pad_sources.h"
#include "virtual_pads.h"

namespace {

using disc_test::write_text;

constexpr const char* kGuidA = "0300000000aa0000000000000000aaaa";
constexpr const char* kGuidB = "0300000000bb0000000000000000bbbb";

class PadSources : public VirtualPadTest {
protected:
    void SetUp() override {
        model = std::make_unique<LauncherModel>();
        m = model.get();
        m->profile = &kSystemProfilePsx;
        m->player_count = 2;
        for (int p = 0; p < 8; p++) m->pad_instance[p] = -1;
    }
    void load() { launcher_binds_load(m, dir.file("config.ini").c_str(), keybinds.c_str()); }
    void gamepad(int p) { m->settings.source[p] = 2; }
    void hold(int p, const char* guid, const char* name = "") {
        gamepad(p);
        std::strcpy(m->settings.pad_guid[p], guid);
        std::strcpy(m->pad_name[p], name);
    }
    void sync() { launcher_binds_sync_psx_pad_sources(m, list, count); }
    // The file's inode: every write replaces the file, so an unchanged inode
    // means no write.
    ino_t inode() const {
        struct stat st {};
        return ::stat(input.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::string guid(int p) const { return m->settings.pad_guid[p]; }
    std::string name(int p) const { return m->pad_name[p]; }
    static LauncherGamepadInfo pad(int32_t id, const char* name, const char* guid) {
        LauncherGamepadInfo info{};
        info.instance_id = id;
        std::strcpy(info.name, name);
        std::strcpy(info.guid, guid);
        return info;
    }

    disc_test::TempDir dir;
    std::string keybinds = dir.file("keybinds.ini");
    std::string input = dir.file("input.ini");
    std::unique_ptr<LauncherModel> model;
    LauncherModel* m = nullptr;
};

// Two players without pads and two pads: one each, in list order; with one
// pad both share it. Taking a pad writes nothing.
TEST_F(PadSources, PlayersWithoutPadsTakeConnectedPads) {
    VirtualPad& first = plug(0x1111);
    VirtualPad& second = plug(0x2222);
    load();
    ASSERT_EQ(poll(), 2);
    gamepad(0);
    gamepad(1);
    const ino_t before = inode();
    sync();
    EXPECT_EQ(guid(0), first.guid());
    EXPECT_EQ(guid(1), second.guid());
    EXPECT_EQ(m->pad_instance[0], first.id);
    EXPECT_EQ(m->pad_instance[1], second.id);
    EXPECT_EQ(m->settings.pad_device[1], second.id + 1);
    EXPECT_EQ(name(0), "Virtual pad");
    sync();
    EXPECT_EQ(inode(), before);

    const std::string gone_guid = second.guid();
    second.detach();
    ASSERT_EQ(poll(), 1);
    hold(0, "");
    hold(1, "");
    sync();
    EXPECT_EQ(guid(0), first.guid());
    EXPECT_EQ(guid(1), first.guid());

    // The pad that went away: its player keeps the GUID, shows the generated
    // name and has no instance.
    hold(1, gone_guid.c_str(), "");
    sync();
    EXPECT_EQ(m->pad_instance[1], -1);
    EXPECT_EQ(name(1), "Controller \xE2\x80\xA6" + gone_guid.substr(24));
}

// No pad connected: players without pads take remembered pads in slot
// order that no other player holds, with no instance.
TEST_F(PadSources, PlayersWithoutPadsTakeRememberedPadsWhenNoneIsConnected) {
    load();
    tui_psx_pad_binds_remember(input.c_str(), kGuidA, "Pad A", -1);
    tui_psx_pad_binds_remember(input.c_str(), kGuidB, "", -1);
    gamepad(0);
    gamepad(1);
    sync();
    EXPECT_EQ(guid(0), kGuidA);
    EXPECT_EQ(name(0), "Pad A");
    EXPECT_EQ(guid(1), kGuidB);
    EXPECT_EQ(name(1),
              "Controller \xE2\x80\xA6"
              "0000bbbb");
    EXPECT_EQ(m->pad_instance[0], -1);
    EXPECT_EQ(m->pad_instance[1], -1);
    EXPECT_EQ(m->settings.pad_device[0], 0);

    // A pad held by a hidden player (5) is taken too; nothing left: no pad.
    hold(0, "");
    hold(1, "");
    hold(4, kGuidA, "Pad A");
    sync();
    EXPECT_EQ(guid(0), kGuidB);
    EXPECT_EQ(guid(1), "");
    EXPECT_EQ(m->settings.source[1], 2);
}

// The name a player shows follows the pad: the reported name (stored when
// it changes), never "Gamepad", and never over a name the user chose.
TEST_F(PadSources, NamesFollowTheConnectedPad) {
    load();
    tui_psx_pad_binds_remember(input.c_str(), kGuidA, "Pad A", -1);
    tui_psx_pad_binds_rename(input.c_str(), kGuidB, "My pad");
    LauncherGamepadInfo pads[2] = {pad(0, "Gamepad", kGuidA), pad(4, "Other name", kGuidB)};
    hold(0, kGuidA, "Pad A");
    hold(1, kGuidB, "Pad B");
    const ino_t before = inode();
    launcher_binds_sync_psx_pad_sources(m, pads, 2);
    EXPECT_EQ(name(0), "Pad A");
    EXPECT_EQ(m->pad_instance[0], 0);
    EXPECT_EQ(name(1), "My pad");
    EXPECT_EQ(m->pad_instance[1], 4);
    EXPECT_EQ(inode(), before);

    std::strcpy(pads[0].name, "New name");
    launcher_binds_sync_psx_pad_sources(m, pads, 2);
    EXPECT_EQ(name(0), "New name");
    EXPECT_NE(read_text(input).find(std::string(kGuidA) + " = New name\n"), std::string::npos);
    const ino_t after = inode();
    EXPECT_NE(after, before);
    launcher_binds_sync_psx_pad_sources(m, pads, 2);
    EXPECT_EQ(inode(), after) << "the steady state writes nothing";

    // Pads not connected: the stored name, else the generated one.
    hold(0, "abc", "");
    hold(1, kGuidB, "");
    launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
    EXPECT_EQ(name(0), "Controller abc");
    EXPECT_EQ(name(1), "My pad");
    EXPECT_EQ(m->pad_instance[1], -1);
}

TEST_F(PadSources, LoadFillsMissingPadNames) {
    write_text(input, std::string("[gamepads]\n") + kGuidA + " = Pad A\n");
    hold(0, kGuidA, "Gamepad");
    hold(1, kGuidB, "");
    hold(6, kGuidA, "Kept");
    hold(2, "", "");
    load();
    EXPECT_EQ(name(0), "Pad A");
    EXPECT_EQ(name(1),
              "Controller \xE2\x80\xA6"
              "0000bbbb");
    EXPECT_EQ(name(6), "Kept");
    EXPECT_EQ(name(2), "");
}

// Naming, storing, applying and forgetting a pad from the controller page.
TEST_F(PadSources, PadsAreNamedStoredAndForgotten) {
    load();
    hold(0, kGuidA, "Pad A");
    hold(2, kGuidA, "Pad A");
    m->settings.deadzone[0] = 140;
    launcher_binds_save_psx_gamepad(m, 1);
    EXPECT_EQ(tui_psx_pad_binds_deadzone(input.c_str(), kGuidA), 100);
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);

    launcher_binds_rename_psx_gamepad(m, 1, "Couch pad");
    launcher_binds_rename_psx_gamepad(m, 1, "");
    EXPECT_EQ(name(0), "Couch pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
    EXPECT_EQ(name(2), "Pad A") << "other players take the name at their next sync";
    m->player_count = 4;
    m->settings.multitap = 1;
    launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
    EXPECT_EQ(name(2), "Couch pad");

    m->settings.deadzone[2] = 3;
    std::strcpy(m->pad_name[2], "Gamepad");
    launcher_binds_apply_psx_pad_profile(m, 2);
    EXPECT_EQ(name(2), "Couch pad");
    EXPECT_EQ(m->settings.deadzone[2], 100);

    char g[40], n[64];
    ASSERT_EQ(launcher_binds_psx_known_at(0, g, sizeof g, n, sizeof n), 1);
    EXPECT_STREQ(g, kGuidA);
    EXPECT_STREQ(n, "Couch pad");

    // Deleting player 1's pad moves players 1 and 3 to the keyboard.
    tui_psx_pad_binds_set(input.c_str(), kGuidA, 6, 1, SDL_CONTROLLER_BUTTON_X, 0);
    reload_player_display(m, 3);
    EXPECT_STREQ(m->pad_label[2][6], "x");
    hold(1, kGuidB, "Pad B");
    launcher_binds_delete_psx_gamepad(m, 1);
    for (int p : {0, 2}) {
        EXPECT_EQ(m->settings.source[p], 1) << p;
        EXPECT_EQ(guid(p), "") << p;
        EXPECT_EQ(m->pad_instance[p], -1) << p;
    }
    EXPECT_EQ(guid(1), kGuidB);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
    EXPECT_STREQ(m->pad_label[2][6], "a") << "rows refilled from [mapping]";
}

// At PLAY every gamepad player of the eight gets a pad and each pad is
// stored with its name, custom flag and deadzone.
TEST_F(PadSources, LaunchStoresEveryGamepadPlayersPad) {
    VirtualPad& first = plug(0x1111);
    VirtualPad& second = plug(0x2222);
    load();
    tui_psx_pad_binds_rename(input.c_str(), kGuidB, "Mine");
    ASSERT_EQ(poll(), 2);
    hold(1, first.guid().c_str(), "Gamepad");
    m->settings.deadzone[1] = 35;
    gamepad(4);  // hidden: two players shown
    m->settings.deadzone[4] = 12;
    hold(5, kGuidB, "Shown");
    sync();
    EXPECT_EQ(guid(4), "") << "the sync leaves hidden players alone";

    launcher_binds_prepare_psx_launch(m, list, count);
    EXPECT_EQ(guid(4), second.guid()) << "the first pad no earlier player holds";
    EXPECT_EQ(name(1), "Virtual pad");
    EXPECT_EQ(m->pad_instance[1], first.id);
    EXPECT_EQ(name(5), "Shown") << "a user-named pad keeps the player's text";
    const std::string text = read_text(input);
    for (const std::string& want :
         {first.guid() + " = Virtual pad\n", second.guid() + " = Virtual pad\n",
          std::string(kGuidB) + " = Mine\n",
          "[mapping." + first.guid() + "]\ndeadzone  = 35\nname_custom = 0\n",
          "[mapping." + second.guid() + "]\ndeadzone  = 12\nname_custom = 0\n",
          "[mapping." + std::string(kGuidB) + "]\ndeadzone  = 0\nname_custom = 1\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    // Two players, one pad, both without a pad yet: the later one shares.
    hold(0, "");
    hold(1, "");
    second.detach();
    ASSERT_EQ(poll(), 1);
    launcher_binds_prepare_psx_launch(m, list, count);
    EXPECT_EQ(guid(0), first.guid());
    EXPECT_EQ(guid(1), first.guid());
}

TEST_F(PadSources, OtherConsolesAreLeftAlone) {
    load();
    m->profile = &kSystemProfileSnes;
    LauncherGamepadInfo pads[1] = {pad(3, "Pad", kGuidA)};
    gamepad(0);
    launcher_binds_sync_psx_pad_sources(m, pads, 1);
    launcher_binds_prepare_psx_launch(m, pads, 1);
    hold(1, kGuidB, "");
    launcher_binds_hydrate_psx_pad_names(m);
    launcher_binds_save_psx_gamepad(m, 2);
    EXPECT_EQ(guid(0), "");
    EXPECT_EQ(name(1), "");
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

}  // namespace
