// Pick requests through a stand-in zenity and through the built-in browser:
// routing and the fallback after a failed desktop dialog, the media request's
// start, and a new memory card made over an existing one in both pickers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "browser_fixture.h"
#include "fakes/launcher_host_fake.h"
#include "fakes/zenity_fake.h"
#include "launcher/launcher_memcards.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/ui/launcher_pick.h"

namespace {

namespace fs = std::filesystem;

// Both fixtures: the browser's scratch folder and a zenity alone on PATH.
class PickRouting : public ZenityFake {
protected:
    void SetUp() override {
        ZenityFake::SetUp();
        browser.SetUp();
        // The old value is read before it is replaced, and kept as an optional so that TearDown
        // can tell an unset variable from an empty one.
        old_display = BrowserFixture::env("DISPLAY");
        setenv("DISPLAY", ":99", 1);
        // This flag is global and remembers a failed desktop dialog, so one left over from another
        // test would change the routing here. TearDown clears it again for the same reason.
        g_native_picker_failed = false;
        launcher_host_fake_reset();
        model = std::make_unique<LauncherModel>();
        std::memset(model.get(), 0, sizeof *model);
        launcher_host_fake_fill_psx(&config, "Game");
        config.config_ini_path = (browser.root / "config.ini").c_str();
        config.keybinds_ini_path = (browser.root / "keybinds.ini").c_str();
        launcher_model_init(model.get(), &settings, &config, nullptr);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, with the variable removed if it was not set
        // before.
        old_display ? setenv("DISPLAY", old_display->c_str(), 1) : unsetenv("DISPLAY");
        g_native_picker_failed = false;
        browser.TearDown();
        ZenityFake::TearDown();
    }
    PickCallback record() {
        // A cancelled pick is stored as "(null)", which keeps it apart from a callback that never
        // ran. The callback holds this fixture, so it must not be called after the test ends.
        return [this](const char* p) { answers.push_back(p ? p : "(null)"); };
    }

    // GoogleTest runs SetUp and TearDown only on the test object itself, so this member's are
    // called by hand, and the using lines make them reachable. TestBody is pure virtual in the
    // base and needs a body before the struct can be a member.
    struct Browser : BrowserFixture {
        void TestBody() override {}
        using BrowserFixture::SetUp;
        using BrowserFixture::TearDown;
    } browser;
    std::optional<std::string> old_display;
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    std::unique_ptr<LauncherModel> model;
    std::vector<std::string> answers;
};

TEST_F(PickRouting, DesktopDialogFirstThenTheBuiltInBrowser) {
    fake_zenity("echo /games/Game.cue\n");
    ui_pick_file(model.get(), "", {}, nullptr, record());
    EXPECT_EQ(answers, std::vector<std::string>{"/games/Game.cue"});
    // An empty title and pattern list reach the dialog as its defaults.
    EXPECT_NE(args().find("--title=Select file\n"), std::string::npos);
    fake_zenity("exit 1\n");  // cancelled
    // Exit status 1 is an answer, not a failure: the callback gets null, and neither the browser
    // nor the failure flag is touched.
    ui_pick_folder(model.get(), "Select MSU-1 music folder", record());
    EXPECT_EQ(answers.back(), "(null)");
    EXPECT_FALSE(g_picker.open);
    EXPECT_FALSE(g_native_picker_failed);

    // A dialog that cannot be started: the same request is asked again in
    // the launcher, and the failure is remembered.
    fake_zenity("");
    // Writing over the file keeps its permissions, so zenity is still found on PATH, but it cannot
    // be executed because its interpreter does not exist.
    std::ofstream(dir / "zenity") << "#!/nonexistent/interpreter\n";
    ui_pick_file(model.get(), "Select memory card image", {"*.mcd"}, "PS1 memory card", record());
    EXPECT_TRUE(g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select memory card image");
    EXPECT_EQ(g_picker.filter_desc, "PS1 memory card");
    // Finishing the browser calls the callback that was first given to ui_pick_file, so the caller
    // gets one answer and need not know which picker gave it.
    builtin_picker_finish("/cards/a.mcd");
    EXPECT_EQ(answers.back(), "/cards/a.mcd");

    // No desktop dialogs at all: the browser, without a failure.
    g_native_picker_failed = false;
    fs::remove(dir / "zenity");
    ui_pick_folder(model.get(), "Pick", record());
    EXPECT_TRUE(g_picker.open);
    // Kind 2 is the folder request, so the browser was opened to choose a folder and not a file.
    EXPECT_EQ(g_picker.kind, 2);
    EXPECT_FALSE(g_native_picker_failed);
}

TEST_F(PickRouting, MediaRequestStartsAtAnExistingDisc) {
    const std::string remembered = browser.file("a/Game.cue");
    const std::string hint = browser.file("b/Hint.cue");
    const std::string folder = browser.folder("c");
    // The null sits in the middle to show that it is skipped and does not end the list: "*.bin"
    // after it is kept, because the count of 3 sets the length.
    const char* const pats[] = {"*.cue", nullptr, "*.bin"};
    PickRequest r = rom_pick_request(model.get(), "", pats, 3, nullptr, false);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.cue", "*.bin"}));
    // A count of 0 gives no patterns even with a list, and a null list gives none even with a
    // count of 3.
    EXPECT_TRUE(rom_pick_request(model.get(), "T", pats, 0, "d", true).patterns.empty());
    EXPECT_TRUE(rom_pick_request(model.get(), "T", nullptr, 3, "d", true).patterns.empty());
    const struct {
        const char* what;
        std::string rom_path;
        std::optional<std::string> hint;
        std::string start;
    } cases[] = {
        {"remembered disc", remembered, hint, remembered},
        {"deleted disc, hint", (browser.root / "gone.cue").string(), hint, hint},
        {"hint naming a folder", "", folder, ""},
        {"hint naming nothing", "", (browser.root / "none.cue").string(), ""},
        {"no hint", "", std::nullopt, ""},
    };
    // A remembered disc that still exists comes before the hint, and the hint counts only if it
    // names an existing file. Otherwise the start path stays empty.
    for (const auto& c : cases) {
        std::snprintf(model->rom_path, sizeof model->rom_path, "%s", c.rom_path.c_str());
        // Each row sets or removes the variable itself, so no hint carries over from the row
        // before, and the last row leaves it unset.
        c.hint ? setenv("TARVO_DISC_HINT", c.hint->c_str(), 1) : unsetenv("TARVO_DISC_HINT");
        EXPECT_EQ(rom_pick_request(model.get(), "T", pats, 3, nullptr, false).start_path, c.start)
            << c.what;
    }
}

TEST_F(PickRouting, BiosRequestPatternsAndStart) {
    fake_zenity("exit 1\n");
    // A null title takes the default one, and the host's patterns appear both in the filter's
    // label and as its globs.
    request_bios_picker(model.get(), nullptr, false);
    std::string a = args();
    EXPECT_NE(a.find("--title=Select BIOS file\n"), std::string::npos);
    EXPECT_NE(a.find("--file-filter=BIOS image (.bin .rom) | *.bin *.rom"), std::string::npos) << a;
    // The host's list with only null entries offers every file.
    const char* const nulls[] = {nullptr, nullptr};
    model->host.bios_patterns = nulls;
    model->host.bios_pattern_count = 2;
    // Without zenity the request goes to the built-in browser, whose state can be read directly
    // from g_picker.
    fs::remove(dir / "zenity");
    std::snprintf(model->settings.bios_path, sizeof model->settings.bios_path, "%s",
                  browser.file("bios/scph.bin").c_str());
    request_bios_picker(model.get(), "Select scph.bin", true);
    EXPECT_TRUE(g_picker.patterns.empty());
    EXPECT_EQ(g_picker.filter_desc, "BIOS image");
    EXPECT_TRUE(g_picker.embedded);
    EXPECT_EQ(fs::path(g_picker.dir), browser.root / "bios");
    // The browser opens in the current BIOS's folder, but the name field holds the whole path and
    // not just scph.bin.
    EXPECT_EQ(std::string(g_picker.name), model->settings.bios_path);
}

// "New" over an existing card asks before replacing it, in both pickers,
// and the card is written blank.
TEST_F(PickRouting, NewMemoryCardOverAnExistingOne) {
    const std::string card = browser.file("cards/slot1.mcd", "old card");
    // Each call builds a new request, because ui_pick is given it by move.
    auto new_card = [&] {
        PickRequest r;
        r.kind = 1;
        r.title = "Create new memory card";
        r.patterns = {"*.mcd", "*.mcr", "*.mc"};
        r.filter_desc = "PS1 memory card (.mcd)";
        LauncherModel* m = model.get();
        // The model pointer is captured by value because the built-in browser calls this only
        // after new_card has returned, when its locals are gone. A null path means cancelled and
        // leaves the card alone.
        r.on_pick = [m](const char* path) {
            if (path) launcher_model_new_memcard(m, 0, path);
        };
        ui_pick(m, std::move(r));
    };
    fake_zenity("echo " + card + "\n");
    new_card();
    // The desktop dialog is told to ask about overwriting itself, so a path it returns is written
    // at once.
    EXPECT_NE(args().find("--save\n--confirm-overwrite\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(card), 131072u);
    EXPECT_EQ(std::string(model->settings.memcard_path[0]), card);

    // The 8 bytes of old text are put back so that the file size tells whether the card was
    // replaced: 8 before, 131072 (128 * 1024) after.
    browser.file("cards/slot1.mcd", "old card");
    fs::remove(dir / "zenity");
    new_card();
    ASSERT_TRUE(g_picker.open);
    // The folder and name are filled in as a user would leave them, so that the confirm below
    // lands on the existing card.
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", (browser.root / "cards").c_str());
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", "slot1.mcd");
    builtin_picker_confirm(false);
    EXPECT_TRUE(g_picker.overwrite_armed);
    EXPECT_EQ(fs::file_size(card), 8u);  // not yet
    // The first confirm only armed the overwrite. The second, with the same name, writes the card
    // and closes the browser.
    builtin_picker_confirm(false);
    EXPECT_FALSE(g_picker.open);
    EXPECT_EQ(fs::file_size(card), 131072u);
}

}  // namespace
