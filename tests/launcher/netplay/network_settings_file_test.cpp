// "saves/netplay/network settings": what a read takes from each line, the
// once-per-run read, and the three lines written back through a temporary
// file.
#include <fstream>
#include <sstream>

#include "fakes/rename_fake.h"
#include "launcher/ui/netplay_pages.h"
#include "netplay_model.h"

namespace {

using NetworkSettingsFile = NetplayModel;

// The path is relative, so the working directory decides where the file lands. Binary mode keeps
// "\r\n" as given, which the carriage-return case needs. The temporary stream is destroyed at the
// end of the statement, so the text is flushed and closed before a load reads it.
void write_file(const std::string& text) {
    std::filesystem::create_directories("saves/netplay");
    std::ofstream("saves/netplay/network settings", std::ios::binary) << text;
}

std::string read_file() {
    std::ifstream f("saves/netplay/network settings", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(NetworkSettingsFile, ReadTakesExactKeysWithValuesOnly) {
    struct Case {
        std::string text;
        const char* url;
        const char* ip;
        const char* port;
        const char* url_sent;
    } cases[] = {
        {"lobby_url=wss://lobby.example\npreferred_ip=10.0.0.7\npreferred_port=7790\n",
         "wss://lobby.example", "10.0.0.7", "7790", "wss://lobby.example"},
        // An empty port keeps the previous one; a blank before '=' is another key.
        {"preferred_port=\nlobby_url =wss://other\n", "", "", "7000", ""},
        // Carriage returns are cut; the first '=' splits.
        {"lobby_url=a=b\r\npreferred_port=12345678901234567890\r\n", "a=b", "", "123456789012345",
         "a=b"},
        {"LOBBY_URL=x\nno equals here\n=7\n", "", "", "7000", ""},
    };
    for (const Case& c : cases) {
        // A fresh state makes the load read the file again; with the old one, the once-per-run
        // read would skip the files of the later cases.
        np() = LauncherNetplayState{};
        // The seeded port shows which files leave it alone: an empty value or no matching key must
        // still give "7000".
        std::snprintf(np().port, sizeof np().port, "7000");
        fake.lobby_url_sent.clear();
        write_file(c.text);
        np_load_network_settings(model.get());
        EXPECT_STREQ(np().lobby_url, c.url) << c.text;
        EXPECT_STREQ(np().preferred_ip, c.ip) << c.text;
        // Twenty digits come back as the first fifteen, which is what a 16-byte field holds beside
        // its terminator.
        EXPECT_STREQ(np().port, c.port) << c.text;
        EXPECT_EQ(fake.lobby_url_sent, c.url_sent) << c.text;
    }
}

TEST_F(NetworkSettingsFile, ReadOnceThenTheAddressesAreRefreshed) {
    fake.host_addresses = {"10.0.0.1", "10.0.0.7"};
    write_file("preferred_ip=10.0.0.7\n");
    np_load_network_settings(model.get());
    EXPECT_EQ(np().host_ip_count, 2);
    // The file's address is picked although it stands second in the host's list.
    EXPECT_STREQ(np().advertised_ip, "10.0.0.7");
    write_file("preferred_port=9999\n");
    np_load_network_settings(model.get());
    // The port stays empty because the second load did not take the rewritten file.
    EXPECT_STREQ(np().port, "");
}

TEST_F(NetworkSettingsFile, WritesThreeLinesAndKeepsTheOldFileWhenTheWriteFails) {
    std::snprintf(np().lobby_url, 256, "wss://lobby.example");
    std::snprintf(np().advertised_ip, 64, "10.0.0.3");
    std::snprintf(np().port, 16, "7777");
    ASSERT_EQ(np_save_network_settings(model.get()), 0);
    const std::string first =
        "lobby_url=wss://lobby.example\npreferred_ip=10.0.0.3\npreferred_port=7777\n";
    EXPECT_EQ(read_file(), first);
    std::snprintf(np().preferred_ip, 64, "10.0.0.9");
    // A failed rename must leave the old file's text intact, return -1 and remove the ".tmp" file.
    g_fail_rename = true;
    EXPECT_EQ(np_save_network_settings(model.get()), -1);
    g_fail_rename = false;
    EXPECT_EQ(read_file(), first);
    EXPECT_FALSE(std::filesystem::exists("saves/netplay/network settings.tmp"));
    ASSERT_EQ(np_save_network_settings(model.get()), 0);
    // Clearing the state proves that the values checked next come from the file and not from
    // memory.
    np() = LauncherNetplayState{};
    np_load_network_settings(model.get());
    EXPECT_STREQ(np().preferred_ip, "10.0.0.9");
    EXPECT_STREQ(np().lobby_url, "wss://lobby.example");
    EXPECT_STREQ(np().port, "7777");
}

}  // namespace
