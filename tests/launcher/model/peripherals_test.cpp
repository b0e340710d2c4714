// Multitap, player slots and pak ports of the PlayStation profile, and the
// other consoles' stylus, battery save and solar options.
#include <fstream>
#include <string>
#include <vector>

#include "fakes/rename_fake.h"
#include "launcher/launcher_peripherals.h"
#include "media_fixture.h"

namespace {

// Runs peripheral calls against the fixture's model and checks the settings and files they leave
// behind. The two file helpers serve the battery save test, which compares whole file contents.
// That test also switches on a global rename fault, so the teardown resets it.
class Peripherals : public MediaFixture {
protected:
    void TearDown() override {
        // The flag is global, so a test that ended early with it set would make renames fail in
        // the tests after it.
        g_fail_rename = false;
        MediaFixture::TearDown();
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<none>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next model call reads it.
    void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(Peripherals, MultitapDecidesThePlayersShown) {
    struct Case {
        int32_t players;
        int32_t multitap;
        int visible;
        bool available;
        int pak_ports;
    };
    // Two players don't need a multitap, so the setting of 1 is ignored. Eight players show as 2
    // with it off and 8 with it on, 12 are capped at 8, and a count of 0 still shows one player.
    // This profile has no pak ports in any row.
    for (const Case c : std::vector<Case>{{2, 1, 2, false, 0},
                                          {8, 0, 2, true, 0},
                                          {8, 1, 8, true, 0},
                                          {12, 1, 8, true, 0},
                                          {0, 0, 1, false, 0}}) {
        m().player_count = c.players;
        m().settings.multitap = c.multitap;
        EXPECT_EQ(launcher_model_visible_player_count(&m()), c.visible) << c.players;
        EXPECT_EQ(launcher_model_multitap_available(&m()), c.available) << c.players;
        EXPECT_EQ(launcher_model_pak_ports(&m()), c.pak_ports);
    }
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);

    // config_player counts from 0, so 5 is the sixth player. Turning the multitap off leaves two
    // players visible, and the index is pulled back to 1, the last one shown.
    m().player_count = 8;
    m().settings.multitap = 0;
    m().config_player = 5;
    launcher_model_toggle_multitap(&m());  // on: the view's player stays
    EXPECT_EQ(m().config_player, 5);
    EXPECT_TRUE(launcher_model_multitap_enabled(&m()));
    launcher_model_toggle_multitap(&m());  // off: player 6 moves to player 2
    EXPECT_EQ(m().config_player, 1);

    // With two players the multitap is unavailable, so both toggles must leave their settings at
    // 0.
    m().player_count = 2;
    launcher_model_toggle_multitap(&m());
    EXPECT_EQ(m().settings.multitap, 0);
    launcher_model_toggle_multitap_analog(&m());
    EXPECT_EQ(m().settings.multitap_analog, 0);
}

TEST_F(Peripherals, MultitapAnalogNeedsAnalogPads) {
    m().player_count = 4;
    // With no pad modes offered, the host's default mode decides alone: 2 rules analog out and 1
    // allows it. Once modes are offered, a default of 2 no longer blocks it.
    m().host.pad_modes_offered = 0;
    m().host.default_pad_mode = 2;
    EXPECT_FALSE(launcher_model_multitap_analog_available(&m()));
    m().host.default_pad_mode = 1;
    launcher_model_toggle_multitap_analog(&m());
    EXPECT_TRUE(launcher_model_multitap_analog_enabled(&m()));
    m().host.pad_modes_offered = 1;
    m().host.default_pad_mode = 2;
    EXPECT_TRUE(launcher_model_multitap_analog_available(&m()));
}

TEST_F(Peripherals, PakPortsOfACartridgeProfile) {
    m().profile = &kSystemProfileN64;
    m().player_count = 4;
    // Four players but three paks: the port count follows the host's number, so the valid port
    // indexes are 0 to 2.
    m().host.tpak_count = 3;
    EXPECT_EQ(launcher_model_pak_ports(&m()), 3);
    EXPECT_FALSE(launcher_model_tpak_enabled(&m(), 0));
    snprintf(m().settings.tpak_rom[0], 512, "%s", "/games/red.gb");
    EXPECT_TRUE(launcher_model_tpak_enabled(&m(), 0));  // flag 0 with a cartridge
    // The flag has three states: 0 follows the cartridge, 1 is on and -1 is off. The toggle flips
    // the effective state, so 0 with a cartridge goes to -1, then to 1, and doesn't return to 0.
    launcher_model_toggle_tpak(&m(), 0);
    EXPECT_EQ(m().settings.tpak_enabled[0], -1);  // off although the cartridge stays
    launcher_model_toggle_tpak(&m(), 0);
    EXPECT_EQ(m().settings.tpak_enabled[0], 1);
    launcher_model_toggle_tpak(&m(), 3);  // outside the ports
    EXPECT_EQ(m().settings.tpak_enabled[3], 0);

    // The host's summary follows every change of cartridge or save.
    m().host.tpak_inspect = launcher_fake_tpak_inspect;
    snprintf(g_launcher_host_fake.tpak_record.title, 64, "%s", "POCKET MONSTERS");
    // Start from an explicit off, so the 1 below can only come from choosing a cartridge.
    m().settings.tpak_enabled[1] = -1;
    launcher_model_set_tpak_rom(&m(), 1, "/games/blue.gb");
    EXPECT_EQ(m().settings.tpak_enabled[1], 1);
    EXPECT_TRUE(m().tpak_inspected[1]);
    EXPECT_STREQ(m().tpak_info[1].title, "POCKET MONSTERS");
    // The inspection now fails. The earlier title must go along with the flag, or the view would
    // describe a cartridge and save that were not read.
    g_launcher_host_fake.tpak_result = 0;
    launcher_model_set_tpak_save(&m(), 1, "/saves/blue.sav");
    EXPECT_FALSE(m().tpak_inspected[1]);
    EXPECT_STREQ(m().tpak_info[1].title, "");
    launcher_model_clear_tpak(&m(), 1);
    EXPECT_STREQ(m().settings.tpak_rom[1], "");
    EXPECT_EQ(m().settings.tpak_enabled[1], 0);
    launcher_model_set_tpak_rom(&m(), 3, "/games/red.gb");  // outside the ports
    EXPECT_STREQ(m().settings.tpak_rom[3], "");
    // Two inspections only: clearing port 1 and the refused choice for port 3 don't reach the
    // host. The first entry has no save yet, hence "(null)".
    EXPECT_EQ(
        g_launcher_host_fake.tpak_calls,
        (std::vector<std::string>{"/games/blue.gb|(null)", "/games/blue.gb|/saves/blue.sav"}));
    EXPECT_EQ(launcher_model_netplay_room_max_players(&m(), 1), 4);
    // A single-player count still gives a room for two.
    m().player_count = 1;
    EXPECT_EQ(launcher_model_netplay_room_max_players(&m(), 0), 2);
}

TEST_F(Peripherals, VirtualStylusAndSolarSettings) {
    launcher_model_toggle_virtual_stylus(&m());
    EXPECT_EQ(m().settings.virtual_stylus, 0);  // not offered
    m().host.virtual_stylus_offered = 1;
    EXPECT_TRUE(launcher_model_virtual_stylus_enabled(&m()));  // 0 reads as on
    launcher_model_toggle_virtual_stylus(&m());
    EXPECT_EQ(m().settings.virtual_stylus, -1);
    launcher_model_toggle_virtual_stylus(&m());
    EXPECT_EQ(m().settings.virtual_stylus, 1);

    launcher_model_set_solar_zip(&m(), "12345");
    EXPECT_STREQ(m().settings.solar_zip, "");  // not offered
    m().host.solar_offered = 1;
    // Spaces and tabs are trimmed from both ends.
    launcher_model_set_solar_zip(&m(), "  90210\t ");
    EXPECT_STREQ(m().settings.solar_zip, "90210");
    // Twenty letters are cut to the first 15.
    launcher_model_set_solar_zip(&m(), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(m().settings.solar_zip, "ABCDEFGHIJKLMNO");
    // Trimming comes before cutting: "Deutschland" is cut to its first 7 letters. Cutting first
    // would have spent one of the seven on the leading space and left "Deutsc".
    launcher_model_set_solar_country(&m(), " Deutschland ");
    EXPECT_STREQ(m().settings.solar_country, "Deutsch");
    // Out-of-range values are pulled to a limit instead of refused: step 12 becomes 8 and full sun
    // 100 becomes 300. Source 7 ends as 1.
    launcher_model_set_solar_manual_step(&m(), 12);
    launcher_model_set_solar_full_sun(&m(), 100);
    launcher_model_set_solar_source(&m(), 7);
    EXPECT_EQ(m().settings.solar_manual_step, 8);
    EXPECT_EQ(m().settings.solar_full_sun, 300);
    EXPECT_EQ(m().settings.solar_source, 1);
}

// Import and clear both move the old save to ".bak" before touching it, and give up if that fails.
// Each stage writes different text, so the contents show which file went where.
TEST_F(Peripherals, BatterySaveImportKeepsABackupFirst) {
    const std::string save = dir_ + "/game.srm", incoming = dir_ + "/other.srm";
    m().host.save_ram_path = save.c_str();
    write(incoming, "NEW");

    launcher_model_import_sram(&m(), incoming.c_str());  // no save yet: no backup
    EXPECT_EQ(read(save), "NEW");
    EXPECT_EQ(read(save + ".bak"), "<none>");

    write(save, "OLD");
    launcher_model_import_sram(&m(), incoming.c_str());
    EXPECT_EQ(read(save), "NEW");
    EXPECT_EQ(read(save + ".bak"), "OLD");

    // A backup that cannot be written (a folder stands in its place) leaves
    // the save as it was, though the save itself could be replaced.
    write(save, "KEEP");
    // The backup file from the previous stage has to go first, because a folder can't be created
    // over it.
    std::filesystem::remove(save + ".bak");
    std::filesystem::create_directory(save + ".bak");
    launcher_model_import_sram(&m(), incoming.c_str());
    // Clearing needs the backup as well. One check after both calls is enough, since either one
    // going ahead would lose "KEEP".
    launcher_model_clear_sram(&m());
    EXPECT_EQ(read(save), "KEEP");
    // Removes the empty folder, so that the next import can fail only through the rename.
    std::filesystem::remove(save + ".bak");

    // A copy that fails half way leaves the old save whole.
    g_fail_rename = true;
    launcher_model_import_sram(&m(), incoming.c_str());
    g_fail_rename = false;
    EXPECT_EQ(read(save), "KEEP");

    launcher_model_clear_sram(&m());
    EXPECT_EQ(read(save), "<none>");
    EXPECT_EQ(read(save + ".bak"), "KEEP");
    // Clearing again must not replace the good backup with an empty one.
    launcher_model_clear_sram(&m());  // nothing there: nothing changes
    EXPECT_EQ(read(save + ".bak"), "KEEP");
}

}  // namespace
