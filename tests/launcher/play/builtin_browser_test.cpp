// The built-in file browser without drawing: pattern match, listing, start
// folder, confirm rules and their messages, navigation, a failed listing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "browser_fixture.h"
#include "launcher/launcher_model.h"

namespace {

namespace fs = std::filesystem;

// Drives the file browser through its functions and global state, with no drawing involved. Most
// tests open a request of kind 0 (open a file), 1 (save) or 2 (choose a folder), write into
// g_picker's name or dir as typing would, then confirm or navigate. An accepted answer reaches the
// request's callback and closes the browser; a refused one leaves it open with a message. Files,
// links, environment variables and a fake opendir failure supply the conditions.
TEST_F(BrowserFixture, PatternsMatchTheFileNameFoldedToLowerCase) {
    const struct {
        std::vector<std::string> patterns;
        const char* path;
        bool match;
    } cases[] = {
        {{"*.cue", "*.bin"}, "/d/Game.CUE", true},
        {{"*.cue", "*.bin"}, "/d/track 1.BIN", true},
        {{"*.cue", "*.bin"}, "/d/readme.txt", false},
        {{"*.cue"}, "/d/Game.CUE/readme.txt", false},  // only the last component
        {{"*.cue"}, "/d/cue", false},                  // shorter than ".cue"
        {{}, "/d/readme.txt", true},
        {{"*"}, "/d/readme.txt", true},
        {{"*.*"}, "/d/noext", true},
        {{""}, "/d/noext", true},
        {{"Game.CUE"}, "/d/game.cue", true},  // no "*": the whole name
        {{"Game.CUE"}, "/d/game.cue.bak", false},
        {{"?.cue"}, "/d/a.cue", false},  // "?" is an ordinary character
        {{"a*"}, "/d/ab", false},        // so is a "*" not in front
    };
    for (const auto& c : cases) {
        // Matching reads only the patterns, so they are set directly and no folder has to be
        // opened.
        g_picker.patterns = c.patterns;
        EXPECT_EQ(builtin_picker_matches(c.path), c.match) << c.path;
    }
}

TEST_F(BrowserFixture, ListsFoldersFirstThenFilesInFoldedOrder) {
    file("Game.CUE");
    file("track 1.BIN");
    file("readme.txt");
    file("b.cue");
    // The capital checks the sorting: by plain byte value "Zeta" would come before "alpha.txt",
    // but folded to lower case it comes last.
    folder("Zeta");
    folder("alpha.txt");  // folders are listed whatever their names
    fs::create_directory_symlink(root / "Zeta", root / "link");
    fs::create_symlink(root / "gone", root / "dangling.cue");  // status unreadable: left out
    open(0, root.string(), {"*.cue", "*.bin"});
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"[Folder] alpha.txt", "[Folder] link", "[Folder] Zeta",
                                        "b.cue", "Game.CUE", "track 1.BIN"}));
    EXPECT_EQ(g_picker.message[0], 0);
    // A folder request leaves files out altogether, even those that match its pattern.
    open(2, root.string(), {"*.cue"});
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"[Folder] alpha.txt", "[Folder] link", "[Folder] Zeta"}));
    open(0, root.string());
    // Three folders and four files: b.cue, Game.CUE, readme.txt and "track 1.BIN". The dangling
    // link is still left out.
    EXPECT_EQ(listed().size(), 7u);  // no patterns: every file
    // An empty folder lists nothing and says nothing.
    open(0, folder("empty"), {"*.cue"});
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(g_picker.message[0], 0);
}

TEST_F(BrowserFixture, AFolderThatCannotBeListedIsEmpty) {
    file("a/Game.cue");
    const std::string a = (root / "a").string();
    // Opened before the failure is switched on, so that only the listings below meet it.
    open(0, a);
    g_fail_opendir_path = a;
    g_fail_opendir_errno = EACCES;  // not permitted: empty, no message
    EXPECT_TRUE(listed().empty());
    EXPECT_STREQ(g_picker.message, "");
    g_fail_opendir_errno = EIO;  // any other failure says so, once
    EXPECT_TRUE(listed().empty());
    EXPECT_STREQ(g_picker.message, "Unable to open this folder.");
    // Stands in for a later message. Listing happens again and again, so a failure that has
    // already been reported must not overwrite what was said since.
    std::snprintf(g_picker.message, sizeof g_picker.message, "%s",
                  "Open an existing folder first.");
    listed();
    EXPECT_STREQ(g_picker.message, "Open an existing folder first.");
    g_fail_opendir_path.clear();
    // Once the folder can be read again its file reappears without reopening, so a failed listing
    // is not remembered as empty.
    EXPECT_EQ(listed(), std::vector<std::string>{"Game.cue"});
}

TEST_F(BrowserFixture, StartsBesideTheRequestedFileOrASearchedFolder) {
    const std::string disc = file("games/Game.cue");
    const std::string home = folder("home");
    const std::string app = file("apps/brantovex.AppImage");
    const std::string work = folder("work");
    fs::current_path(work);
    auto model = std::make_unique<LauncherModel>();
    // Clears rom_path along with everything else, so the first requests have no remembered disc to
    // fall back on.
    std::memset(model.get(), 0, sizeof *model);

    // A file to start from: its folder, and the File field filled in (open
    // and save requests only).
    open(0, disc);
    EXPECT_EQ(fs::path(g_picker.dir), root / "games");
    EXPECT_EQ(std::string(g_picker.name), disc);
    EXPECT_STREQ(g_picker.title, "Select file");
    EXPECT_TRUE(g_picker.focus_name);
    ASSERT_EQ(builtin_picker_list().size(), 1u);
    // The row's path and the File field have to be the same text, character for character, for the
    // row to count as selected.
    EXPECT_EQ(builtin_picker_list()[0].path, g_picker.name);  // the row shows as selected
    open(2, disc);
    EXPECT_STREQ(g_picker.name, "");
    EXPECT_STREQ(g_picker.title, "Select folder");

    // Then the remembered disc, the AppImage's folder, HOME, the working folder.
    std::snprintf(model->rom_path, sizeof model->rom_path, "%s", disc.c_str());
    setenv("TARVO_APPIMAGE_PATH", app.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    const struct {
        const char* what;
        std::function<void()> change;
        std::string dir;
    } steps[] = {
        {"remembered disc", [] {}, (root / "games").string()},
        {"AppImage folder", [&] { fs::remove(disc); }, (root / "apps").string()},
        {"HOME", [] { unsetenv("TARVO_APPIMAGE_PATH"); }, home},
        {"working folder", [] { unsetenv("HOME"); }, work},
    };
    for (const auto& s : steps) {
        s.change();
        PickRequest r;
        // A start path that does not exist is passed over completely: the browser does not settle
        // for its parent, although root is a real folder.
        r.start_path = (root / "missing").string();
        open_builtin_picker(model.get(), std::move(r));
        EXPECT_EQ(std::string(g_picker.dir), s.dir) << s.what;
    }
    // HOME naming no folder falls to the working folder.
    setenv("HOME", (root / "nowhere").c_str(), 1);
    // Also shows that a null model is accepted; the remembered disc is simply not available then.
    open_builtin_picker(nullptr, PickRequest{});
    EXPECT_EQ(std::string(g_picker.dir), work);
}

TEST_F(BrowserFixture, OpenConfirmTakesATypedNameFromTheListedFolder) {
    // The same name in the working folder and in the listed one: the file
    // on show is the one confirmed.
    file("work/game.cue", "elsewhere");
    const std::string shown = file("shown/game.cue");
    file("shown/readme.txt");
    folder("shown/folder.cue");
    // A bare "game.cue" would now name the wrong file if it were resolved against the working
    // folder, which is what the expected answer rules out.
    fs::current_path(root / "work");
    open(0, (root / "shown").string(), {"*.cue"}, "Disc image (.cue)");
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", "game.cue");
    builtin_picker_confirm(false);
    EXPECT_EQ(answers, std::vector<std::string>{shown});
    EXPECT_FALSE(g_picker.open);

    const struct {
        const char* name;
        const char* desc;
        const char* message;
    } refused[] = {
        {"readme.txt", "Disc image (.cue)", "Select an existing file matching: Disc image (.cue)"},
        {"folder.cue", "Disc image (.cue)", "Select an existing file matching: Disc image (.cue)"},
        {"missing.cue", "", "Select an existing file of the right type."},
        {"", "", "Select an existing file of the right type."},
    };
    for (const auto& c : refused) {
        open(0, (root / "shown").string(), {"*.cue"}, c.desc);
        std::snprintf(g_picker.name, sizeof g_picker.name, "%s", c.name);
        builtin_picker_confirm(false);
        // A refusal keeps the browser open, so the user can correct the name.
        EXPECT_TRUE(g_picker.open) << c.name;
        EXPECT_STREQ(g_picker.message, c.message) << c.name;
    }
    // Still only the answer from the first confirm: refusals do not call the callback.
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(BrowserFixture, SaveConfirmWarnsBeforeOverwriting) {
    const std::string cards = folder("cards");
    const std::string old = file("cards/card1.mcd", "old");
    const struct {
        const char* name;
        const char* message;
    } refused[] = {
        {"", "Type a file name to save as."},
        {"sub/", "Type a file name to save as."},
        {"missing/new.mcd", "That folder does not exist."},
    };
    for (const auto& c : refused) {
        open(1, cards);
        std::snprintf(g_picker.name, sizeof g_picker.name, "%s", c.name);
        builtin_picker_confirm(false);
        EXPECT_STREQ(g_picker.message, c.message) << c.name;
        EXPECT_FALSE(g_picker.overwrite_armed);
    }
    // A new name (relative to the listed folder) finishes at once.
    open(1, cards);
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", "card2.mcd");
    builtin_picker_confirm(false);
    // The answer is the full path in the listed folder, not the short name that was typed.
    EXPECT_EQ(answers, std::vector<std::string>{(fs::path(cards) / "card2.mcd").string()});
    // An existing one asks first; navigating keeps the warning armed.
    answers.clear();
    open(1, cards);
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", "card1.mcd");
    // The first confirm on an existing file only arms the overwrite and shows the warning; no
    // answer is sent yet.
    builtin_picker_confirm(false);
    EXPECT_TRUE(g_picker.overwrite_armed);
    EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(answers.empty());
    // Clicks the row of the very file that was typed, so the warning still refers to the right
    // file.
    builtin_picker_click(PickerEntry{old, false});
    EXPECT_TRUE(g_picker.overwrite_armed);
    // The second confirm, with the overwrite armed, sends the answer.
    builtin_picker_confirm(false);
    EXPECT_EQ(answers, std::vector<std::string>{old});
}

TEST_F(BrowserFixture, FolderRequestsAndNavigation) {
    const std::string a = folder("a");
    folder("a/b");
    open(2, a);
    EXPECT_EQ(listed(), std::vector<std::string>{"[Folder] b"});
    // Clicking a folder's row enters it at once, unlike a file's row.
    builtin_picker_click(builtin_picker_list()[0]);
    EXPECT_EQ(fs::path(g_picker.dir), root / "a" / "b");
    // Writes a path into the folder field as typing would. Entering it and confirming it are
    // refused with different messages, since they are separate actions.
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", (root / "nope").c_str());
    builtin_picker_enter_dir();
    EXPECT_STREQ(g_picker.message, "That folder does not exist or cannot be opened.");
    builtin_picker_confirm(false);
    EXPECT_STREQ(g_picker.message, "Open an existing folder first.");
    // Up: a trailing separator goes first, a root stays itself.
    const struct {
        const char* from;
        const char* to;
    } ups[] = {{"/a/b/", "/a/b"}, {"/a/b", "/a"}, {"/", "/"}, {"rel", "rel"}};
    // These folders need not exist, as going up works on the text. "/a/b/" loses only its
    // separator, and "/a/b" then becomes "/a".
    for (const auto& u : ups) {
        std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", u.from);
        std::snprintf(g_picker.message, sizeof g_picker.message, "%s", "x");
        builtin_picker_up();
        EXPECT_STREQ(g_picker.dir, u.to) << u.from;
        // The "x" put in the message shows whether going up cleared it. It is cleared for the
        // absolute paths, "/" included, but stays for "rel", which has no parent to go to.
        EXPECT_EQ(g_picker.message[0] == 0, std::strcmp(u.from, "rel") != 0) << u.from;
    }
    setenv("HOME", a.c_str(), 1);
    builtin_picker_home();
    EXPECT_EQ(std::string(g_picker.dir), a);
    unsetenv("HOME");
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", "/");
    builtin_picker_home();
    // Without HOME the button leaves the folder as it was.
    EXPECT_STREQ(g_picker.dir, "/");
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", a.c_str());
    // The request opened at the top of the test is still waiting after all the refusals and moves,
    // and now gets the folder as its answer.
    builtin_picker_confirm(false);
    EXPECT_EQ(answers, std::vector<std::string>{a});
}

TEST_F(BrowserFixture, AnAnswerClosesTheBrowserBeforeItsCallbackRuns) {
    int dropped = 0;
    PickRequest first;
    first.on_pick = [&](const char*) { ++dropped; };
    open_builtin_picker(nullptr, std::move(first));
    // Opening replaces the waiting request silently: its callback is not even told of a cancel, so
    // dropped stays 0 to the end.
    open(0, root.string());  // replaces the first without an answer
    EXPECT_EQ(dropped, 0);
    // A callback that opens the next request at once.
    PickRequest chained;
    chained.title = "Save file";
    chained.on_pick = [this](const char* p) {
        answers.push_back(p ? p : "(null)");
        PickRequest next;
        next.kind = 1;
        // Opens a new request from inside the callback. If the browser closed itself after the
        // callback instead of before it, this new request would be closed at once.
        open_builtin_picker(nullptr, std::move(next));
    };
    open_builtin_picker(nullptr, std::move(chained));
    // Null is the cancel answer, which the callback records as "(null)".
    builtin_picker_finish(nullptr);
    EXPECT_EQ(answers, std::vector<std::string>{"(null)"});
    EXPECT_TRUE(g_picker.open);
    // The state now belongs to the request of kind 1, although the one just answered had the
    // default kind.
    EXPECT_EQ(g_picker.kind, 1);
    EXPECT_STREQ(g_picker.title, "Save file");
    EXPECT_EQ(dropped, 0);
}

}  // namespace
