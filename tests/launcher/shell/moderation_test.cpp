// moderation.ini: loading hand-edited files, the set rules, the blocked
// list, and names and ids from the lobby that must not break the file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "disc/disc_test_util.h"
#include "launcher/tarvo_moderation.h"

namespace {

using disc_test::TempDir;
using disc_test::write_text;

// The expected start of a saved file, compared byte for byte, so a change to the launcher's
// wording has to be made here as well. It ends after its last comment line; the tests add the
// blank line before the first section themselves.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// One row of the list as the tests compare it. The level is 1 for [ignored] and 2 for [blocked]; 0
// is the answer for an id that is not listed.
struct Entry {
    std::string id, name;
    int level;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (int i = 0; i < tarvo_moderation_count(); ++i) {
        // Room for an id of 39 characters and a name of 63, plus terminators. The level starts at
        // -1 so that a call which leaves it unwritten shows up as a mismatch.
        char id[40], name[64];
        int level = -1;
        EXPECT_EQ(tarvo_moderation_get(i, id, sizeof id, name, sizeof name, &level), 1);
        out.push_back({id, name, level});
    }
    return out;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The list is state shared by the tests, and a load replaces it. Later tarvo_moderation_set calls
// write to the folder loaded here, so the TempDir has to outlive them.
std::vector<Entry> load_text(const TempDir& dir, const std::string& text) {
    write_text(dir.file("moderation.ini"), text);
    tarvo_moderation_load(dir.path.c_str());
    return entries();
}

TEST(Moderation, LoadsHandEditedFiles) {
    // Both sides of the id limit. An id that is too long in the file is dropped, not cut, because
    // a cut id would name another account; a long name is cut.
    const std::string id39(39, 'a'), id40(40, 'b');
    struct Case {
        const char* what;
        std::string text;
        std::vector<Entry> want;
    } cases[] = {
        {"entries before any section are skipped",
         "x = y\n[ignored]\nA = Ann\n",
         {{"A", "Ann", 1}}},
        {"a section in other letter case holds nothing",
         "[Ignored]\nA = Ann\n[blocked]\nB = Bob\n",
         {{"B", "Bob", 2}}},
        {"blanks around = do not matter",
         "[ignored]\n  A=Ann \r\nB   =   Bob\t\n",
         {{"A", "Ann", 1}, {"B", "Bob", 1}}},
        {"no = gives the whole line as the id",
         "[blocked]\nsome id here\n",
         {{"some id here", "", 2}}},
        {"39 characters load, 40 are skipped",
         "[ignored]\n" + id39 + " = ok\n" + id40 + " = no\n",
         {{id39, "ok", 1}}},
        {"comments, empty keys and unknown sections",
         "[blocked]\n# A = x\n; B = y\n = nameless\n[other]\nC = z\n",
         {}},
        {"a long name is cut to 63",
         "[ignored]\nA = " + std::string(70, 'n') + "\n",
         {{"A", std::string(63, 'n'), 1}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_EQ(load_text(dir, c.text), c.want) << c.what;
    }
}

TEST(Moderation, MissingFileGivesAnEmptyLoadedList) {
    TempDir dir;
    tarvo_moderation_set("A", "Ann", 1);  // a list left from an earlier load
    // A missing file still counts as a load: it clears the old entry and fixes the folder, which
    // is why the next set can create the file.
    tarvo_moderation_load(dir.path.c_str());
    EXPECT_EQ(tarvo_moderation_count(), 0);
    // The set saves at once, without a call to tarvo_moderation_save, and the empty [blocked]
    // section is left out.
    tarvo_moderation_set("A", "Ann", 1);
    EXPECT_EQ(read_all(dir.file("moderation.ini")),
              std::string(kHeader) + "\n[ignored]\nA = Ann\n");
}

TEST(Moderation, SetChangesAddsAndRemoves) {
    TempDir dir;
    load_text(dir, "[ignored]\nA = Ann\n[blocked]\nB = Bob\nC = Cy\n");
    // The level changes in place, so B keeps index 1 in the list but moves to the other section of
    // the file.
    tarvo_moderation_set("B", "", 1);  // empty name keeps the old one
    EXPECT_EQ(tarvo_moderation_level("B"), 1);
    EXPECT_EQ(tarvo_moderation_is_ignored("B"), 1);
    EXPECT_EQ(tarvo_moderation_is_blocked("B"), 0);
    EXPECT_EQ(read_all(dir.file("moderation.ini")),
              std::string(kHeader) + "\n[ignored]\nA = Ann\nB = Bob\n\n[blocked]\nC = Cy\n");

    tarvo_moderation_set("A", "x", 0);  // the last entry takes the freed place
    // Removing index 0 of A, B, C gives C, B, so an index taken before a removal may name another
    // entry afterwards.
    EXPECT_EQ(entries(), (std::vector<Entry>{{"C", "Cy", 2}, {"B", "Bob", 1}}));
    // Level 0 for an unknown id adds nothing, and a null or empty id is ignored, so the count
    // stays at 2.
    tarvo_moderation_set("Z", "nobody", 0);
    tarvo_moderation_set(nullptr, "n", 1);
    tarvo_moderation_set("", "n", 1);
    EXPECT_EQ(tarvo_moderation_count(), 2);
    EXPECT_EQ(tarvo_moderation_level(nullptr), 0);
    EXPECT_EQ(tarvo_moderation_level(""), 0);

    tarvo_moderation_set(std::string(50, 'd').c_str(), "Dee", 2);  // the id is cut to 39
    EXPECT_EQ(tarvo_moderation_level(std::string(39, 'd').c_str()), 2);

    char small[4];
    int level = 0;
    // The name may be skipped with a null buffer of size 0. With three entries held, index 3 is
    // the first one out of range.
    EXPECT_EQ(tarvo_moderation_get(0, small, sizeof small, nullptr, 0, &level), 1);
    EXPECT_STREQ(small, "C");
    EXPECT_EQ(tarvo_moderation_get(3, small, sizeof small, nullptr, 0, &level), 0);
    EXPECT_EQ(tarvo_moderation_get(-1, small, sizeof small, nullptr, 0, &level), 0);
}

TEST(Moderation, RefusesAdditionsWhenFull) {
    TempDir dir;
    std::string text = "[ignored]\n";
    // Lines without "=" are ids with empty names; 520 distinct ones are eight more than the list
    // holds.
    for (int i = 0; i < 520; ++i) text += "id" + std::to_string(i) + "\n";
    load_text(dir, text);
    EXPECT_EQ(tarvo_moderation_count(), 512);
    tarvo_moderation_set("new", "n", 2);
    EXPECT_EQ(tarvo_moderation_count(), 512);
    EXPECT_EQ(tarvo_moderation_level("new"), 0);
    tarvo_moderation_set("id3", "n", 2);  // a change still works
    EXPECT_EQ(tarvo_moderation_level("id3"), 2);
}

TEST(Moderation, BlockedListJoinsWholeIds) {
    TempDir dir;
    // The second [blocked] section continues the first, and the ignored x is left out. The result
    // is the full length without terminator: 1 + 1 + 2 + 1 + 3 = 8.
    load_text(dir, "[blocked]\na\n[ignored]\nx\n[blocked]\nbb\nccc\n");
    char out[32];
    EXPECT_EQ(tarvo_moderation_blocked_list(out, sizeof out), 8u);
    EXPECT_STREQ(out, "a;bb;ccc");
    std::memset(out, '#', sizeof out);
    // Five bytes hold "a;bb" and its terminator. The next id does not fit and is dropped together
    // with its separator, while the result still reports the 8 characters needed.
    EXPECT_EQ(tarvo_moderation_blocked_list(out, 5), 8u);
    EXPECT_STREQ(out, "a;bb");
    EXPECT_EQ(tarvo_moderation_blocked_list(out, 1), 8u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tarvo_moderation_blocked_list(nullptr, 0), 8u);
    load_text(dir, "");
    EXPECT_EQ(tarvo_moderation_blocked_list(out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
}

// Names and ids come from the lobby server: a line break in a name would add
// entries to the file, and an id that reads back as another key could never
// be removed or matched again.
TEST(Moderation, LobbyTextCannotBreakTheFile) {
    TempDir dir;
    load_text(dir, "");
    // The line breaks and the tab each become one blank, so the name stays on one line and the
    // \r\t at its end leaves two blanks.
    tarvo_moderation_set("P1", "Eve\n[blocked]\nvictim = x\r\t", 1);
    const std::vector<Entry> want = {{"P1", "Eve [blocked] victim = x  ", 1}};
    EXPECT_EQ(entries(), want);
    // Reading the saved file back trims those blanks and splits at the first "=", so the second
    // one stays in the name.
    tarvo_moderation_load(dir.path.c_str());
    EXPECT_EQ(entries(), (std::vector<Entry>{{"P1", "Eve [blocked] victim = x", 1}}));

    // Ids that would read back differently: cut at "=", taken for a section or a comment, split
    // over lines, or trimmed at the ends. They are refused, not altered.
    for (const char* bad : {"a=b", "[blocked]", "#x", ";x", "a\nb", "a\tb", " a", "a "}) {
        tarvo_moderation_set(bad, "n", 2);
        EXPECT_EQ(tarvo_moderation_level(bad), 0) << bad;
    }
    EXPECT_EQ(tarvo_moderation_count(), 1);
    // The bracket, "#" and ";" matter at the start of a line, so inside an id they are accepted.
    tarvo_moderation_set("a[b#;", "fine", 2);
    EXPECT_EQ(tarvo_moderation_is_blocked("a[b#;"), 1);
}

TEST(Moderation, SaveNeedsALoadAndAWritableFolder) {
    TempDir dir;
    // The folder does not exist, so the load finds no file and the save cannot create one.
    tarvo_moderation_load((dir.path / "missing").c_str());
    EXPECT_EQ(tarvo_moderation_save(), -1);
    tarvo_moderation_set("A", "Ann", 1);  // kept in memory although not written
    EXPECT_EQ(tarvo_moderation_level("A"), 1);
}

}  // namespace
