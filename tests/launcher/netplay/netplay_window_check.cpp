// The network-play mode page and a lobby room drawn from the fake table in
// the real launcher loop, in a shown window under a virtual X server (Mesa's
// llvmpipe), each compared with its expected picture. Exit 0 passes, 1
// fails, 77 skips (no display or no OpenGL 3.3).
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes/netplay_table_fake.h"
#include "golden_shot.h"
#include "launcher/launcher_options.h"
#include "launcher/tarvo_moderation.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_theme.h"
#include "settings/settings_model.h"

namespace {

void shoot(LauncherPlatform& p, LauncherModel& m, const LauncherTheme& theme, int view,
           const std::string& shot, const std::string& fixtures, const char* name) {
    // A modal's dimmed backdrop fades in by the frame clock: thirty frames
    // (each waits up to 16 ms for events) let it settle whatever the load.
    setenv("ZIR_SCRIPT", ("wait:30;shot:" + shot + ";quit").c_str(), 1);
    m.action = 0;
    launcher_model_set_view(&m, view);
    check(launcher_backend_run(&p, &m, &theme) == 2, "the script did not end the run");
    std::string why;
    check(golden_shot_matches(shot, fixtures + "/" + name, &why), why.c_str());
    std::printf("%s: %s\n", name, why.c_str());
}

NetplayMember member(int slot, const char* name, int host, int you, int latency) {
    NetplayMember m = netplay_fake_member(slot, name, host, you);
    m.latency_ms = latency;
    m.bios_known = 1;
    m.bios_openbios = 1;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    const std::string fixtures = argc > 2 ? argv[2] : ".";
    LauncherPlatform p{};
    launcher_platform_set_quit_sdl(0);
    if (!launcher_platform_open(&p, "Launcher", 1100, 800)) return 77;
    PsxSettingsModel fx;
    LauncherModel& m = fx.m();
    NetplayTableFake fake;
    TarvoLauncherCNetplayCallbacks table{};
    netplay_table_fake_fill(&table, &fake);
    m.host.netplay_enabled = 1;
    m.host.netplay = &table;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");

    fake.signin_offered = 0;
    fake.in_lobby = 0;
    shoot(p, m, theme, 8, out + "/netplay_mode_page.png", fixtures, "netplay_mode_page.png");

    fake.signin_offered = 1;
    fake.signin_error = "The sign-in was cancelled.";
    shoot(p, m, theme, 9, out + "/netplay_signin_page.png", fixtures, "netplay_signin_page.png");

    // "Ignored & Blocked" over the mode page, from a list in the scratch folder.
    std::remove((out + "/moderation.ini").c_str());
    tarvo_moderation_load(out.c_str());
    tarvo_moderation_set("acct-ann", "Ann", 1);
    tarvo_moderation_set("acct-x", "", 2);
    m.np.moderation_open = 1;
    shoot(p, m, theme, 8, out + "/netplay_moderation.png", fixtures, "netplay_moderation.png");
    m.np.moderation_open = 0;

    // The LAN page with its footer, and Join Direct over it.
    NetplayLobbyRow row{};
    std::snprintf(row.id, sizeof row.id, "lan:192.168.1.20:7777");
    std::snprintf(row.name, sizeof row.name, "Bob's Lobby");
    row.players = 1;
    row.max_players = 2;
    row.latency_ms = 3;
    fake.rows = {row};
    fake.connected = 1;
    m.np.mode = 1;
    std::snprintf(m.settings.player_name, sizeof m.settings.player_name, "Ann");
    m.np.join_direct_open = 1;
    std::snprintf(m.np.direct_host, sizeof m.np.direct_host, "192.168.1.20");
    std::snprintf(m.np.direct_port, sizeof m.np.direct_port, "7777");
    shoot(p, m, theme, 3, out + "/netplay_join_direct.png", fixtures, "netplay_join_direct.png");
    m.np.join_direct_open = 0;
    m.settings.player_name[0] = '\0';
    fake.rows.clear();
    fake.connected = 0;
    fake.in_lobby = 1;

    fake.is_host = 1;
    fake.room_max_players = 4;
    fake.members = {member(0, "Ann", 1, 1, -1), member(1, "Bob", 0, 0, 42)};
    NetplayChatMessage line{};
    std::snprintf(line.sender, sizeof line.sender, "Bob");
    std::snprintf(line.text, sizeof line.text, "ready when you are");
    line.seq = 1;
    NetplayChatMessage notice{};
    std::snprintf(notice.text, sizeof notice.text, "Bob joined the lobby.");
    notice.system = 1;
    notice.seq = 2;
    fake.chat = {notice, line};
    shoot(p, m, theme, 7, out + "/netplay_lobby_room.png", fixtures, "netplay_lobby_room.png");
    launcher_platform_close(&p);
    SDL_Quit();
    return failures ? 1 : 0;
}
