// input.ini: the default file, the reader's rules, and an existing file
// never being rewritten, whatever fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "fakes/keybinds_fake.h"
#include "host/input/input_config_calls.h"
#include "host/pad/pad_fixture.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk. A file that can't be opened reads as an
// empty string, so tests for a missing file ask the file system instead.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// text is on file before a loader opens it.
void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

using Sources = std::vector<std::pair<uint32_t, uint32_t>>;
// Reduces an entry to its (kind, code) pairs in list order, which EXPECT_EQ can compare. Kind 1 is
// a button, 2 the positive and 3 the negative side of an axis.
Sources sources_of(const PsxButtonMap& e) {
    Sources out;
    for (const MappedSource& s : e.sources) out.push_back({s.kind, s.code});
    return out;
}

// PadTest has already loaded once from an empty folder, so input.ini exists with its defaults when
// a test body starts. Tests that need it missing remove it first.
class InputConfig : public PadTest {
protected:
    fs::path ini() const { return dir_ / "input.ini"; }
    void TearDown() override {
        // Some tests end with a call table of their own, a local variable, still installed. It is
        // taken out before the base teardown so that neither that nor the next test goes through
        // it.
        input_config_set_calls(nullptr);
        PadTest::TearDown();
    }
    // Loads a file of the given text.
    void load(const std::string& text) {
        write_file(ini(), text);
        load_input_config(nullptr);
    }
    // This refers to the live map, which the next load changes; a test that compares across loads
    // has to take a copy.
    const ControllerMap& main_map() { return pad_input_state().controller_map; }
};

// Without the program's path the key bindings are read beside input.ini,
// never from the working folder.
TEST_F(InputConfig, WithoutAPathTheKeyBindingsLieBesideInputIni) {
    // With no program path the key bindings get the folder with a trailing slash; a given path is
    // handed on unchanged.
    load_input_config(nullptr);
    EXPECT_EQ(g_keybinds_fake.init_path, dir_.string() + "/");
    load_input_config("/opt/game/brantovex");
    EXPECT_EQ(g_keybinds_fake.init_path, "/opt/game/brantovex");
}

TEST_F(InputConfig, DefaultFileWrittenByteForByteWhenMissing) {
    // The fixture loaded once from an empty folder.
    const char* lines[] = {
        "; Brantovex input mapping. PSX buttons are active when any listed source is pressed.",
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,",
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),",
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.",
        "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.",
        "; Optional per-device overrides: [mapping.<sdl-guid>].",
        "",
        "[controller]",
        "enabled = true",
        "device = 0",
        "deadzone = 3277",
        "",
        "[mapping]",
        "up = dpup",
        "down = dpdown",
        "left = dpleft",
        "right = dpright",
        "cross = a",
        "circle = b",
        "square = x",
        "triangle = y",
        "l1 = leftshoulder",
        "r1 = rightshoulder",
        "l2 = lefttrigger",
        "r2 = righttrigger",
        "l3 = leftstick",
        "r3 = rightstick",
        "start = start",
        "select = back",
        "ls_up = lefty-",
        "ls_down = lefty+",
        "ls_left = leftx-",
        "ls_right = leftx+",
        "rs_up = righty-",
        "rs_down = righty+",
        "rs_left = rightx-",
        "rs_right = rightx+",
    };
    // The last line ends in a newline too, so a file without one at its end fails the comparison.
    std::string expected;
    for (const char* l : lines) expected += std::string(l) + "\n";
    // A comma lost from the table would silently join two neighbouring strings into one; the count
    // catches that.
    ASSERT_EQ(std::size(lines), 37u);
    EXPECT_EQ(read_file(ini()), expected);
    // This is mode 0644 exactly; the mask leaves out only the set-id and sticky bits.
    EXPECT_EQ(fs::status(ini()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no temporary file left";
    EXPECT_EQ(g_keybinds_fake.init_calls, 1);

    // The default file read back gives the built-in map.
    const ControllerMap built_in = main_map();
    // The copy above dates from the load that found no file, while this load parses the file it
    // wrote, so the loop compares built-in entries with parsed ones.
    load_input_config(nullptr);
    for (int i = 0; i < kPsxMapEntries; i++)
        EXPECT_EQ(sources_of(main_map()[size_t(i)]), sources_of(built_in[size_t(i)]))
            << built_in[size_t(i)].name;
    // Fixed values for ls_up (lefty-) and l2 (lefttrigger), since two maps that are equally wrong
    // or empty would pass the loop.
    EXPECT_EQ(sources_of(built_in[16]), (Sources{{3, 1}}));
    EXPECT_EQ(sources_of(built_in[10]), (Sources{{2, 4}}));
}

TEST_F(InputConfig, ReaderRules) {
    load(
        "cross = b\n"  // before any section: ignored
        "[Controller]\r\n"
        "  Deadzone = 12000abc ; comment\n"
        "[mapping.0300ABCD]\n"  // before [mapping]: copies the map as it stands
        "circle = x\n"
        "[ MAPPING ]\n"
        "Cross = a # cut mid-line\n"
        "triangle\n"  // no '=': skipped
        "l2 = lefttrigger-\n"
        "ls_left = leftx\n"
        "square = none\n"
        "unknown = a\n"
        "[mapping.0300abcd]\n"
        "deadzone = 40\n"
        "name = Pad\n"
        "r1 = b\n"
        "[gamepads]\n"
        "r1 = x\n"
        "[mapping.]\n"
        "r2 = a\n");
    // The number stops at the first non-digit, and the deadzone line in the device section does
    // not change this global value.
    EXPECT_EQ(controller_deadzone, 12000);
    EXPECT_EQ(sources_of(main_map()[4]), (Sources{{1, 0}}));
    EXPECT_EQ(sources_of(main_map()[10]), (Sources{{3, 4}})) << "a trigger's unreachable side";
    // A known key whose list yields no source empties its entry instead of keeping the default, as
    // "none" does for square below.
    EXPECT_TRUE(main_map()[18].sources.empty()) << "leftx without a sign";
    EXPECT_TRUE(main_map()[6].sources.empty());
    // Button 10 is the default right shoulder, so the device section's "r1 = b" stayed out of the
    // main map as well.
    EXPECT_EQ(sources_of(main_map()[9]), (Sources{{1, 10}})) << "[gamepads] ignored";
    EXPECT_EQ(sources_of(main_map()[11]), (Sources{{2, 5}})) << "an empty GUID is no device";

    const auto& maps = pad_input_state().controller_maps_by_guid;
    // The headers 0300ABCD and 0300abcd share one entry under the lower-case name, and the header
    // with no GUID adds none.
    ASSERT_EQ(maps.size(), 1u);
    const ControllerMap& device = maps.at("0300abcd");
    EXPECT_EQ(sources_of(device[5]), (Sources{{1, 2}}));
    EXPECT_EQ(sources_of(device[4]), (Sources{{1, 0}})) << "later [mapping] lines do not reach it";
    EXPECT_EQ(sources_of(device[9]), (Sources{{1, 1}})) << "the same section reopened";
    // The device copy still has leftx-, although the later [mapping] section emptied ls_left in
    // the main map.
    EXPECT_EQ(sources_of(device[18]), (Sources{{3, 0}}));

    // With the upper-case header the device map serves a pad of that GUID.
    PlayerInput p;
    std::snprintf(p.device_guid, sizeof p.device_guid, "0300abcd");
    // Comparing addresses shows that the device's own map is chosen, not another one with equal
    // contents.
    EXPECT_EQ(&controller_map_for(p), &device);
}

// Off, no and 0 in any case empty the main map and the device maps, even the entries the file
// sets. An unknown word such as "maybe" leaves the mapping on.
TEST_F(InputConfig, EnabledSwitch) {
    struct Case {
        const char* value;
        bool mapped;
    } cases[] = {{"off", false}, {"No", false}, {"0", false}, {"maybe", true}, {"YES", true}};
    for (const Case& c : cases) {
        load(std::string("[controller]\nenabled = ") + c.value +
             "\n[mapping.abc]\nup = a\n[mapping]\ndown = b\n");
        const auto& device = pad_input_state().controller_maps_by_guid.at("abc");
        EXPECT_EQ(!main_map()[1].sources.empty(), c.mapped) << c.value;
        EXPECT_EQ(!device[0].sources.empty(), c.mapped) << c.value;
        // Entry 12 is l3, which the file never mentions, so when mapped it can only come from the
        // defaults the device section copied.
        EXPECT_EQ(!device[12].sources.empty(), c.mapped) << c.value;
    }
    // A file of only [controller] keys keeps the default mapping.
    load("[controller]\ndevice = 3\n");
    EXPECT_EQ(sources_of(main_map()[0]), (Sources{{1, 11}}));
    // The last pass of the loop left a map for "abc"; a new load must drop device maps that its
    // file does not name.
    EXPECT_TRUE(pad_input_state().controller_maps_by_guid.empty());
}

// Stand-ins for the system calls.
int open_reads(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }
// EIO leaves open whether the file exists, whereas ENOENT would say plainly that it is missing.
int stat_fails_eio(const char*, struct stat*) {
    errno = EIO;
    return -1;
}
int open_fails(const char*) {
    errno = EIO;
    return -1;
}
// Acts as a full disk: nothing is written, and the caller sees -1 with ENOSPC.
ssize_t write_fails_enospc(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
int g_link_calls;
// Makes the real link and counts the attempt, so a count of 0 shows that no new file was put in
// place under the final name. Tests reset the counter before they load.
int link_counting(const char* from, const char* to) {
    g_link_calls++;
    return ::link(from, to);
}

TEST_F(InputConfig, AnExistingFileIsNeverRewritten) {
    const std::string mine = "[mapping]\ncross = y\n";
    struct Case {
        const char* what;
        InputIniCalls calls;
    } cases[] = {
        {"status unknown", {stat_fails_eio, open_reads, ::write, link_counting}},
        {"unreadable", {::stat, open_fails, ::write, link_counting}},
    };
    for (Case& c : cases) {
        write_file(ini(), mine);
        // Three values tell the outcomes apart: y would mean the file was read, b that the map was
        // left alone, and a, button 0, that the defaults were restored.
        apply_sources_to_map("cross", "b");
        g_link_calls = 0;
        input_config_set_calls(&c.calls);
        load_input_config(nullptr);
        input_config_set_calls(nullptr);
        EXPECT_EQ(read_file(ini()), mine) << c.what;
        EXPECT_EQ(g_link_calls, 0) << c.what;
        EXPECT_EQ(sources_of(main_map()[4]), (Sources{{1, 0}})) << c.what << ": defaults";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    }
    // A status error with no file there does not create one either.
    fs::remove(ini());
    // Here the file really is gone, but the failed status query can't prove it, so the loader must
    // not take the path that creates one.
    InputIniCalls calls{stat_fails_eio, open_reads, ::write, link_counting};
    input_config_set_calls(&calls);
    load_input_config(nullptr);
    EXPECT_FALSE(fs::exists(ini()));
}

TEST_F(InputConfig, AFailedDefaultWriteLeavesNoFile) {
    // The fixture's first load wrote the file; without this the load would read it and never reach
    // the failing write.
    fs::remove(ini());
    InputIniCalls calls{::stat, open_reads, write_fails_enospc, link_counting};
    g_link_calls = 0;
    input_config_set_calls(&calls);
    load_input_config(nullptr);
    EXPECT_EQ(g_link_calls, 0);
    EXPECT_TRUE(fs::is_empty(dir_)) << "neither input.ini nor a temporary file";
    EXPECT_EQ(sources_of(main_map()[4]), (Sources{{1, 0}}));
    // One call comes from the fixture's load and one from this load, whose failed write must not
    // skip the key bindings.
    EXPECT_EQ(g_keybinds_fake.init_calls, 2) << "keyboard bindings start in every case";
}

TEST_F(InputConfig, AFileAppearingMeanwhileIsKept) {
    // The launcher writes input.ini between the status query and the link:
    // the link fails and the launcher's file stays.
    fs::remove(ini());
    // The lambda below must convert to a plain function pointer, so it can't capture; a static is
    // reachable without that. It is assigned separately so that a repeated run gets its own
    // folder.
    static fs::path s_path;
    s_path = ini();
    // The real link refuses a name that already exists, where a rename would replace the file, so
    // the launcher's text survives.
    InputIniCalls calls{::stat, open_reads, ::write, [](const char* from, const char* to) {
                            write_file(s_path, "[mapping]\nup = a\n");
                            return ::link(from, to);
                        }};
    input_config_set_calls(&calls);
    load_input_config(nullptr);
    EXPECT_EQ(read_file(ini()), "[mapping]\nup = a\n");
    // The temporary file has to go even when the link fails, leaving input.ini alone in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
