/*
 * Drives load_game_config with game.toml texts written to the scratch folder and checks either the
 * resulting GameConfig or the error message. The cases cover defaults, fallbacks between keys and
 * tables, addresses taken from a PS-X EXE header, the search for the project root, and the rules
 * for patches, netplay and draw-distance clamps. Many texts are the minimal file with lines
 * appended, which land in its last table, [recompiler], or inserted ahead of that table, which
 * puts them in [game]. A few helpers, such as parse_hex, are also called directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/config_values.h"
#include "config_fixture.h"

using namespace config_test;
using BrantovexV4::GameConfig;

namespace {

class GameToml : public ConfigFixture {
protected:
    // A PS-X EXE with the given header words and text size.
    void write_exe(const fs::path& p, uint32_t pc, uint32_t addr, uint32_t size, uint32_t saved_sp,
                   uint32_t stack_addr = 0) {
        // The header takes the first 2048 bytes and the text follows it. Bytes that are not set
        // below stay zero, the text included.
        std::vector<uint8_t> b(2048 + size, 0);
        std::memcpy(b.data(), "PS-X EXE", 8);
        // Copies the word in the host's byte order. The header is little-endian, so the helper
        // presumes a little-endian host.
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
        put(0x10, pc);
        put(0x18, addr);
        put(0x1C, size);
        // The stack address at 0x30 and the saved sp at 0x38 are separate words. Both can be set,
        // so that a test can tell which of them the loader uses.
        put(0x30, stack_addr);
        put(0x38, saved_sp);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
    }
};

TEST_F(GameToml, MinimalFileGivesTheDefaults) {
    GameConfig c = load(kMinimal);
    EXPECT_EQ(c.name, "Sample");
    EXPECT_EQ(c.config_path, dir / "game.toml");
    EXPECT_EQ(c.project_root, dir);
    // Relative paths are joined to the project root. That is the scratch folder here, because the
    // fixture's SetUp puts a .git folder in it.
    EXPECT_EQ(c.exe_path, dir / "bin/GAME.EXE");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.text_size, 0x1000u);
    EXPECT_EQ(c.players, 1);
    EXPECT_EQ(c.seeds, dir / "seeds.txt");
    EXPECT_EQ(c.out_dir, dir / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.discovery, "whole-image");
    EXPECT_EQ(c.out_stem, "GAME");
    EXPECT_TRUE(c.discs.empty());
    EXPECT_FALSE(c.widescreen_native_wide);
    EXPECT_FALSE(c.widescreen_offer);
    // The plain configuration test in config_hash_test.cpp spells out these two default lists in
    // its expected stream, so a change to them has to be made there as well.
    EXPECT_EQ(c.widescreen_cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(c.widescreen_cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
    EXPECT_EQ(c.widescreen_bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(c.widescreen_bg2d_packet_cap, 1000u);
    EXPECT_EQ(c.runtime.language, "en");
    EXPECT_TRUE(c.draw_distance_clamps.empty());
}

TEST_F(GameToml, ProgramTableStandsInForGame) {
    std::string program = kMinimal;
    program.replace(program.find("[game]"), 6, "[program]");
    EXPECT_EQ(load(program).name, "Sample");
    // With both tables present [game] wins, and the name in [program] is not used.
    GameConfig both = load(std::string(kMinimal) + "[program]\nname = \"Other\"\n");
    EXPECT_EQ(both.name, "Sample");
}

TEST_F(GameToml, FileLevelFailuresCarryTheirMessages) {
    const std::string p = path_prefix();
    // Zero is accepted for all four addresses, and since all of them are given, the load gets past
    // the program without a.exe being there. The cases can therefore reach the checks on the later
    // tables.
    const std::string game =
        "[game]\nname='x'\nexe='a.exe'\nload_address='0'\nentry_pc='0'\ntext_size='0'\nstack_base='"
        "0'\n";
    const std::string rec = "[recompiler]\nseeds='s'\n";
    // The message holds the path as written, the full path that was tried and the root it was
    // joined to. The last two change with each run, so they are built from dir.
    const std::string missing_exe =
        "game.toml: the game's program missing.exe is not at " + (dir / "missing.exe").string() +
        " (paths in [game] are taken from the project root, " + dir.string() + ")";
    // Messages are compared whole, and only some of them start with the path of the file, so each
    // row has to spell that out. Several rows sit right at a limit: a clamp max of 2147483648 is
    // one more than a signed 32-bit value holds, and the mod site 0x80800000 is the first address
    // past the range. 0xC0000000 is refused although its low 29 bits are zero, so the segment
    // counts too.
    struct Case {
        std::string toml, message;
    } cases[] = {
        {rec, p + "missing [game] (or [program]) block"},
        {"[game]\nname='x'\n" + rec, p + "[game] missing 'exe' or 'rom' field"},
        {game, p + "missing [recompiler] block"},
        {game + "[recompiler]\n", p + "[recompiler] missing 'seeds' field"},
        {game + rec + "discovery='Reachable'\n",
         p + "[recompiler].discovery must be 'whole-image' or 'reachable'"},
        {game + rec + "[[recompiler.patch]]\nid=''\naddress='0'\nexpected='0'\nreplacement='0'\n",
         "recompiler.patch.id must not be empty"},
        {game + rec +
             "[[recompiler.patch]]\nid='a'\naddress='80010000'\nexpected='0'\nreplacement='0'\n"
             "[[recompiler.patch]]\nid='a'\naddress='80010002'\nexpected='0'\nreplacement='0'\n",
         p + "recompiler patch 'a' address 0x80010002 is not instruction-aligned"},
        {game + rec +
             "[[recompiler.patch]]\nid='a'\naddress='80010000'\nexpected='0'\nreplacement='0'\n"
             "[[recompiler.patch]]\nid='a'\naddress='80010004'\nexpected='0'\nreplacement='0'\n",
         p + "duplicate [[recompiler.patch]] id 'a'"},
        {game + rec +
             "[[recompiler.patch]]\nid='a'\naddress='80010000'\nexpected='0'\nreplacement='0'\n"
             "[[recompiler.patch]]\nid='b'\naddress='A0010000'\nexpected='0'\nreplacement='0'\n",
         p + "duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are "
             "one site)"},
        {game + rec + "mod_instruction_sites=['80800000']\n",
         "mod instruction site must be aligned main RAM"},
        {game + rec + "mod_instruction_sites=['80000102']\n",
         "mod instruction site must be aligned main RAM"},
        {game + rec + "mod_instruction_sites=['C0000000']\n",
         "mod instruction site must be aligned main RAM"},
        {game + rec +
             "[load_accel.vsync_query]\nfunc='1'\ncounter_addr='2'\ngpustat_ptr_addr='3'\ntimer1_"
             "ptr_addr='4'\n",
         p + "[load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
             "timer1_cache_addr must be set together"},
        // A header that cannot be read names the field; a program that is
        // not there names the file and where it was looked for.
        {"[game]\nname='x'\nexe='game.toml'\n" + rec,
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"[game]\nname='x'\nexe='game.toml'\nload_address='80010000'\n" + rec,
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {"[game]\nname='x'\nexe='missing.exe'\n" + rec, missing_exe},
        {"[game]\nname='x'\nexe='missing.exe'\nload_address='80010000'\n" + rec, missing_exe},
        {"[game]\nname='x'\nexe='a'\nload_address='zz'\n" + rec,
         "config field 'game.load_address': expected hex string, got 'zz' (stoul)"},
        {game + "[netplay]\nlocal_viewport='Horizontal'\n" + rec,
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {game + "[netplay]\nlocal_viewport_aspect='16:9'\n" + rec,
         "[netplay] local_viewport_aspect requires local_viewport"},
        {game + "[netplay]\nlocal_viewport='vertical_split'\nlocal_viewport_renderer=''\n" + rec,
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {game + "[netplay]\nlocal_viewport_state_addr='100'\n" + rec,
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set "
         "together"},
        {game + "[netplay]\nlocal_viewport_state_addr='100'\nlocal_viewport_state_values=[]\n" +
             rec,
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {game +
             "[netplay]\nlocal_viewport='vertical_split'\nlocal_viewport_state_addr='100'\nlocal_"
             "viewport_state_values=[]\n" +
             rec,
         "[netplay] local_viewport_state_values must not be empty"},
        {game + rec +
             "[[draw_distance.clamp]]\naddress='80010002'\nexpected='24420001'\nreg=2\nmax=5\n",
         p + "draw-distance clamp address 0x80010002 is not instruction-aligned"},
        {game + rec +
             "[[draw_distance.clamp]]\naddress='80010000'\nexpected='24420001'\nreg=0\nmax=5\n",
         p + "draw-distance clamp at 0x80010000: reg must be 1..31"},
        {game + rec +
             "[[draw_distance.clamp]]\naddress='80010000'\nexpected='24420001'\nreg=2\nmax="
             "2147483648\n",
         p + "draw-distance clamp at 0x80010000: max is not a signed 32-bit value"},
        {game + rec +
             "[[draw_distance.clamp]]\naddress='80010000'\nexpected='24020001'\nreg=2\nmax=5\n",
         p + "draw-distance clamp at 0x80010000: expected 0x24020001 must be an ALU instruction "
             "that reads reg 2"},
        {game + rec +
             "[[draw_distance.clamp]]\naddress='80010000'\nexpected='24420001'\nreg=2\nmax=5\n"
             "[[draw_distance.clamp]]\naddress='00010000'\nexpected='24420001'\nreg=2\nmax=5\n",
         p + "duplicate draw-distance clamp address 0x00010000"},
    };
    // The rows have no names, so a failure prints the TOML text to show which one it was. A new
    // row must contain just one mistake, or the message depends on the order in which the loader
    // checks things.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.toml), c.message) << c.toml;
}

TEST_F(GameToml, MissingFileAndSyntaxErrors) {
    try {
        // A load that succeeds would go unnoticed without the FAIL that follows. Only
        // std::runtime_error is caught, so an exception of an unrelated type fails the test too.
        BrantovexV4::load_game_config(dir / "nope.toml");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + (dir / "nope.toml").string());
    }
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_EQ(
        error_of("[game\n").rfind("TOML syntax error in " + (dir / "game.toml").string() + ": ", 0),
        0u);
    // Here it is enough that loading fails. The text of the message is not pinned.
    EXPECT_NE(error_of("[game]\nexe='a'\n[recompiler]\nseeds='s'\n"), "") << "name is required";
    EXPECT_NE(error_of(std::string(kMinimal) +
                       "[[recompiler.patch]]\nid='a'\naddress='0'\nexpected='0'\n"),
              "")
        << "replacement is required";
}

// The rules are those of strtoul in base 16: leading blanks and a 0x prefix are skipped, reading
// stops at the first character that is no hex digit, and a minus sign negates modulo 2^32. So
// "12g4" gives 0x12, and "0x" gives 0 because its zero is read as a digit. "100000000" needs 33
// bits and is refused even where unsigned long has 64.
TEST_F(GameToml, ParseHexReadsLikeA32BitUnsignedLong) {
    struct Case {
        const char* text;
        uint32_t value;
        bool ok;
    } cases[] = {
        {"80010000", 0x80010000, true},
        {"0x80010000", 0x80010000, true},
        {" 0X80010000 and more", 0x80010000, true},
        {"-1", 0xFFFFFFFF, true},
        {"ffffffff", 0xFFFFFFFF, true},
        {"100000000", 0, false},
        {"zz", 0, false},
        {"", 0, false},
        {"0x", 0, true},
        {"12g4", 0x12, true},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_EQ(BrantovexV4::parse_hex(c.text, "t"), c.value) << c.text;
        } else {
            EXPECT_THROW(BrantovexV4::parse_hex(c.text, "t"), std::runtime_error) << c.text;
        }
    }
    EXPECT_NE(
        error_of("[game]\nname='x'\nexe='a'\nload_address=0x80010000\n[recompiler]\nseeds='s'\n"),
        "")
        << "an integer where a hex string belongs is a type error";
}

TEST_F(GameToml, ExecutableHeaderFillsMissingAddresses) {
    // The TOML gives no addresses at all, so everything comes from this header. The entry differs
    // from the load address to show that the two are read separately, and 0x1234 is not a multiple
    // of 0x1000, so the rounding shows.
    write_exe(dir / "a.exe", 0x80010040, 0x80010000, 0x1234, 0);
    GameConfig c = load("[game]\nname='x'\nexe='a.exe'\n[recompiler]\nseeds='s'\n");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010040u);
    EXPECT_EQ(c.text_size, 0x2000u) << "rounded up to 4 KiB";
    EXPECT_EQ(c.stack_base, 0x801FFFF0u) << "a zero saved sp is no stack";

    // 0x3000 is already a multiple of 4 KiB and must stay as it is. The two stack words differ, so
    // the result tells which one was read.
    write_exe(dir / "b.exe", 0x80010040, 0x80010000, 0x3000, 0x801FF000, 0x801FFE00);
    c = load("[game]\nname='x'\nexe='b.exe'\n[recompiler]\nseeds='s'\n");
    EXPECT_EQ(c.text_size, 0x3000u);
    EXPECT_EQ(c.stack_base, 0x801FF000u) << "the saved sp word, not the stack address";

    // No broken.exe exists, yet this loads: with load_address and text_size given, the entry falls
    // back to the load address and the stack to its default. The missing.exe rows above lack at
    // least one of those two keys, and there the absent file is an error.
    c = load(
        "[game]\nname='x'\nexe='broken.exe'\nload_address='80020000'\ntext_size='100'\n[recompiler]"
        "\nseeds='s'\n");
    EXPECT_EQ(c.entry_pc, 0x80020000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
}

TEST_F(GameToml, DiscsSerialsAndChecksums) {
    std::string text = kMinimal;
    // Text placed just before [recompiler] still belongs to [game].
    text.insert(text.find("[recompiler]"),
                "discs=[]\ndisc='one.cue'\ndisc_serials=['SLUS_123.45']\nregion='NtSc-U'\n"
                "disc_crc='DEADBEEF'\ndisc_sha1='ABCDEF'\n");
    GameConfig c = load(text);
    EXPECT_TRUE(c.discs.empty()) << "an empty discs array wins over disc";
    EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SLUS_123.45"}));
    // The region keeps the case it was written in, while the SHA-1 below is turned to lower case.
    EXPECT_EQ(c.region, "NtSc-U");
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    EXPECT_EQ(c.disc_sha1, "abcdef");

    text = kMinimal;
    text.insert(text.find("[recompiler]"), "disc='discs/one.cue'\n");
    EXPECT_EQ(load(text).discs, (std::vector<fs::path>{dir / "discs/one.cue"}));
}

TEST_F(GameToml, ProjectRootIsTheNearestMarkedFolder) {
    fs::path deep = dir / "a" / "b" / "c" / "d";
    fs::create_directories(deep);
    std::ofstream(deep / "game.toml") << kMinimal;
    // The search goes upwards from the folder of the file. It passes d, c, b and a, none of which
    // has a marker, and stops at dir, which holds .git.
    EXPECT_EQ(BrantovexV4::find_project_root(deep / "game.toml"), dir);
    EXPECT_EQ(BrantovexV4::load_game_config(deep / "game.toml").exe_path, dir / "bin/GAME.EXE");

    // With the marker gone, none of the folders from lone up to dir marks a project, so the file's
    // own folder becomes the root.
    fs::remove_all(dir / ".git");
    fs::path lone = dir / "1" / "2" / "3" / "4" / "5" / "6" / "7" / "8" / "9";
    fs::create_directories(lone);
    EXPECT_EQ(BrantovexV4::find_project_root(lone / "game.toml"), lone);
    // A game.toml copied where nothing marks a project: the program is looked
    // for beside it, and the message says so.
    std::ofstream(lone / "game.toml") << "[game]\nname='x'\nexe='bin/GAME.EXE'\n";
    // The text has no [recompiler] table either, so this also shows that the missing program is
    // reported before the missing table.
    try {
        BrantovexV4::load_game_config(lone / "game.toml");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "game.toml: the game's program bin/GAME.EXE is not at " +
                (lone / "bin/GAME.EXE").string() +
                " (paths in [game] are taken from game.toml's own folder, as no folder at or "
                "above it holds .gitignore, .git or CMakeLists.txt to mark the project root, " +
                lone.string() + ")");
    }
}

TEST_F(GameToml, RecompilerTable) {
    // Not every ending is cut off: .EXE and .bin go, but the .12 of SCUS_907.12 belongs to the
    // name and stays. A bare .exe and a path that ends in a slash leave nothing.
    struct Stem {
        const char* exe;
        const char* stem;
    } stems[] = {{"SCUS_907.12", "SCUS_907.12"},
                 {"dir/MAIN.EXE", "MAIN"},
                 {"x/game.bin", "game"},
                 {".exe", ""},
                 {"dir/sub/", ""}};
    for (const auto& s : stems) {
        std::string text = kMinimal;
        // The 12 is the length of bin/GAME.EXE, so the whole path is swapped for the one under
        // test.
        text.replace(text.find("bin/GAME.EXE"), 12, s.exe);
        EXPECT_EQ(load(text).out_stem, s.stem) << s.exe;
    }
    GameConfig c =
        load(std::string(kMinimal) +
             "discovery='reachable'\nstrict=false\nout_stem=''\n"
             "hot_funcs=['80010000','80020000','80010000']\nload_charge_batch=true\n"
             "mod_instruction_sites=['00010000','A07FFFFC','20000100']\n"
             "[[recompiler.patch]]\nid='p'\naddress='80010000'\nexpected='1'\nreplacement='2'\n");
    EXPECT_EQ(c.discovery, "reachable");
    EXPECT_FALSE(c.strict);
    EXPECT_EQ(c.out_stem, "");
    // Switching load_charge_batch on without a list of its own takes over hot_funcs as it stands,
    // including the second 80010000.
    EXPECT_EQ(c.load_charge_batch_funcs, c.hot_funcs);
    EXPECT_EQ(c.hot_funcs.size(), 3u);
    ASSERT_EQ(c.patches.size(), 1u);
    EXPECT_EQ(c.patches[0].note, "");
    // The three sites use different segments. 0xA07FFFFC is the last aligned word below the limit
    // that the failure test crosses with 0x80800000.
    EXPECT_EQ(c.mod_instruction_sites.size(), 3u);
}

TEST_F(GameToml, LoadAccelerationTables) {
    // All five vsync_query addresses are present, as the loader demands. Leaving out only the last
    // one is an error, shown in the failure table.
    GameConfig c =
        load(std::string(kMinimal) +
             "[data_shards]\nfuncs=['80011000']\n"
             "[load_accel.vsync_query]\nfunc='1'\ncounter_addr='2'\ngpustat_ptr_addr='3'\n"
             "timer1_ptr_addr='4'\ntimer1_cache_addr='5'\n");
    EXPECT_EQ(c.data_shard_funcs, (std::vector<uint32_t>{0x80011000}));
    EXPECT_EQ(c.vsync_query_timer1_cache_addr, 5u);
    EXPECT_TRUE(c.event_horizon_sites.empty());
    // With none of the five addresses set, the sites are dropped without an error.
    c = load(std::string(kMinimal) + "[load_accel.vsync_query]\nevent_horizon_sites=['10']\n");
    EXPECT_TRUE(c.event_horizon_sites.empty()) << "sites without the routine are not read";
}

TEST_F(GameToml, DrawDistanceRegisterReadRule) {
    // In these MIPS words rs is bits 21 to 25 and rt is bits 16 to 20. Reading the register is not
    // enough: MULT, JR and LW use v0 as a source here and still give false, because only certain
    // ALU instructions count. Shifts by a constant read rt alone, so 0x00400080, with v0 in the rs
    // field, gives false. Register 0 is refused even where the instruction names it.
    struct Case {
        uint32_t word, reg;
        bool reads;
    } cases[] = {
        {0x24420001, 2, true},   // ADDIU v0, v0: rs is v0
        {0x24020001, 2, false},  // ADDIU v0, zero: v0 is only written
        {0x00021080, 2, true},   // SLL v0, v0, 2 reads rt
        {0x00400080, 2, false},  // SLL with rs = v0 only
        {0x00431020, 3, true},   // ADD v0, v0, v1 (rt)
        {0x00430018, 2, false},  // MULT
        {0x00400008, 2, false},  // JR v0
        {0x8C420000, 2, false},  // LW
        {0x00431028, 2, false},  // funct 40
        {0x0043102A, 2, true},   // SLT
        {0x0043102B, 3, true},   // SLTU
        {0x24000001, 0, false},  // register 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrantovexV4::draw_distance_clamp_reads(c.word, c.reg), c.reads)
            << std::hex << c.word;
    // The lowest signed 32-bit value is accepted. Together with the refused 2147483648 above, this
    // checks a limit at either end.
    GameConfig g = load(std::string(kMinimal) +
                        "[[draw_distance.clamp]]\naddress='80010000'\nexpected='24420001'\nreg="
                        "2\nmax=-2147483648\n");
    ASSERT_EQ(g.draw_distance_clamps.size(), 1u);
    EXPECT_EQ(g.draw_distance_clamps[0].max, INT32_MIN);
    // A [draw_distance] table without any clamp entries is valid and gives an empty list.
    EXPECT_TRUE(load(std::string(kMinimal) + "[draw_distance]\n").draw_distance_clamps.empty());
}

}  // namespace
