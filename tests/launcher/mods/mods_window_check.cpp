// The Mods view in the real launcher window under a virtual X server (Mesa's
// llvmpipe), over the fake provider: the dashboard's "Mods" button opens it,
// the features page and the installed-packages page (with and without
// feature pages) are shot and compared with their expected pictures. Exit 0
// passes, 1 fails, 77 skips (no display).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../golden_shot.h"
#include "fakes/launcher_host_fake.h"
#include "fakes/mod_provider_fake.h"
#include "launcher/launcher_entry.h"

namespace {

template <size_t N>
void put(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text);
}

FakeModOption& option(std::vector<FakeModOption>& to, const char* id, const char* label, int kind,
                      const char* value, const char* group, const char* description = "") {
    FakeModOption& o = ModProviderFake::add_option(to, id, kind, value, group);
    put(o.record.label, label);
    put(o.record.description, description);
    return o;
}

// Two packages: one with three features (files, validation, options and the
// two stages), one with a single feature; options on both levels.
void fill(ModProviderFake& fake) {
    FakeModPackage& ws = fake.add_package("ws.pack", "Widescreen Pack", "1.2.0");
    ws.versions = {"1.1.0", "1.2.0"};
    ws.record.removable = 1;
    put(ws.record.author, "Ada Lovelace and Bo Diddley");
    ws.record.author_link_count = 2;
    ws.record.author_links[0] = {"Bo Diddley", "https://bo.example"};
    ws.record.author_links[1] = {"Ada Lovelace", "https://ada.example"};
    put(ws.record.description, "Widens the view and frames the picture with artwork.");
    put(ws.record.source_name, "Source repository");
    put(ws.record.source_url, "https://example.org/ws");
    put(ws.record.license, "MIT");
    option(ws.options, "scale", "Scale", 2, "96", "", "Zoom of the wide view in percent.")
        .record.step = 8;
    FakeModOption& ratio = option(ws.options, "ratio", "Picture ratio", 1, "21:9", "Display");
    ratio.choices = {{"16:9", "16:9 (common)"}, {"21:9", "21:9 (ultra-wide)"}};
    ratio.record.choice_count = 2;
    option(ws.options, "hud", "Keep the HUD centred", 0, "true", "Display");
    option(ws.options, "title", "Window title", 3, "Wide", "");

    FakeModFeature& bezel = fake.add_feature(ws, "bezel", "Bezel artwork", "Video");
    bezel.record.channel = 1;
    bezel.record.enabled = 1;
    bezel.record.author_link_count = 2;
    put(bezel.record.author, "Ada Lovelace and Bo Diddley");
    bezel.record.author_links[0] = ws.record.author_links[0];
    bezel.record.author_links[1] = ws.record.author_links[1];
    put(bezel.record.source_url, "file:///etc/passwd");
    put(bezel.record.description, "Draws a picture frame around the 4:3 image.");
    put(bezel.record.diagnostic, "The frame picture is missing.");
    bezel.record.has_diagnostic = 1;
    TarvoLauncherCModResource& frame = bezel.add_resource("frame", "Frame picture", "file");
    put(frame.description, "A 1920 x 1080 PNG with a transparent middle.");
    put(frame.file_patterns, "*.png");
    frame.required = 1;
    TarvoLauncherCModResource& extra = bezel.add_resource("extra", "Extra art", "folder");
    put(extra.path, "/home/player/art/extra");
    put(extra.status, "Selected");
    extra.path_ok = 1;
    TarvoLauncherCModDiagnostic d{};
    d.severity = 2;
    put(d.resource, "frame");
    put(d.message, "The frame picture is missing.");
    put(d.other_package, "ws.pack");
    put(d.other_feature, "wide");
    bezel.diagnostics = {d};
    option(bezel.options, "opacity", "Opacity", 2, "80", "");
    option(bezel.options, "blend", "Blend edges", 0, "false", "Look");
    option(bezel.options, "tint", "Tint", 3, "none", "");

    fake.add_feature(ws, "wide", "Wide view", "Video").record.enabled = 1;
    fake.add_feature(ws, "probe", "Timing probe", "Developer").record.channel = 2;
    FakeModPackage& snd = fake.add_package("snd", "Sound Tweaks", "0.3");
    fake.add_feature(snd, "reverb", "Reverb", "Audio");
    TarvoLauncherCModDiagnostic broken{};
    put(broken.resource, "Broken Pack");
    put(broken.message, "manifest.toml: the id is missing");
    fake.load_failures = {broken};
}

// One launcher run with the script; 2 when no window opened.
int run(TarvoLauncherCModProvider* mods, const std::filesystem::path& dir,
        const std::string& script) {
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    launcher_host_fake_fill_psx(&config, "Game");
    const std::string config_ini = (dir / "config.ini").string();
    const std::string keybinds = (dir / "keybinds.ini").string();
    config.config_ini_path = config_ini.c_str();
    config.keybinds_ini_path = keybinds.c_str();
    config.mods = mods;
    setenv("ZIR_SCRIPT", script.c_str(), 1);
    char out[64] = "";
    return tarvo_launcher_run_window("Game - Launcher", &settings, &config, nullptr, "/d.cue", out,
                                     sizeof out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    const std::filesystem::path shots = argv[1], goldens = argv[2];
    char tmpl[] = "/tmp/bx-mods-window-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    std::filesystem::create_directories(shots);
    // The dashboard's "Mods" button (the second of two header buttons, at the
    // right edge of the 1100-wide window), then the page switch.
    const std::string open_mods = "wait:3;click:1021,53;wait:4;";
    const std::string features = (shots / "mods_features.png").string();
    const std::string packages = (shots / "mods_packages.png").string();
    const std::string plain = (shots / "mods_packages_only.png").string();

    ModProviderFake fake;
    fill(fake);
    int result =
        run(&fake.table, dir,
            open_mods + "shot:" + features + ";click:175,260;wait:4;shot:" + packages + ";quit");
    if (result == 2) {
        std::fprintf(stderr, "skipped: no launcher window\n");
        std::filesystem::remove_all(dir);
        return 77;
    }
    check(result == 1, "the scripted run did not end as a quit");
    // Without feature pages: the package switch and the package options.
    ModProviderFake plain_fake;
    fill(plain_fake);
    plain_fake.table.feature_option_get = nullptr;
    plain_fake.load_failures.clear();
    // The older version picked in the version list, then removed and
    // confirmed in the dialog: the selection stays at index 0 and shows the
    // package that follows. The dialog's dimmed backdrop fades in
    // for a sixth of a second: the shot waits until it has.
    const std::string modal = (shots / "mods_remove_modal.png").string();
    const std::string removed = (shots / "mods_removed.png").string();
    result = run(&plain_fake.table, dir,
                 open_mods + "shot:" + plain + ";click:570,336;wait:3;click:525,386;wait:3;" +
                     "click:716,336;wait:30;shot:" + modal +
                     ";click:477,470;wait:3;shot:" + removed + ";quit");
    check(result == 1, "the second scripted run did not end as a quit");
    check(plain_fake.calls ==
              std::vector<std::string>{"select ws.pack 1.1.0", "remove ws.pack 1.1.0"},
          "the version list and the dialog did not select and remove once each");
    check(fake.calls.empty(), "the first run changed something");
    for (const std::string& shot : {features, packages, plain, modal, removed}) {
        const std::string name = std::filesystem::path(shot).filename().string();
        const std::string why = golden_shot_mismatch(shot, (goldens / name).string());
        check(why.empty(), why);
    }
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
