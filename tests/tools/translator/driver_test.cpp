// bx-translate as the build runs it: a PS-X EXE, a seed list and a game.toml
// whose patches and hook lists change the generated C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Spawns the bx-translate executable on a probe program and checks what it leaves behind: its exit
// status, its stderr text and the C source it generates. Each test works in its own temporary
// directory, where write_config puts game.toml, translate sends output to out and stderr to
// log.txt, and read loads a file back as a string. Runs within one test share these paths, so a
// result has to be read before the next run replaces it. The environ declared here hands the
// test's environment on to the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

class TranslatorDriver : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // The process id and the test name together keep tests apart when several test processes
        // run at once.
        dir = fs::temp_directory_path() /
              ("bx_translate_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers of an earlier run under the same name
        // are cleared first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The extra text follows the seeds key, so bare keys in it belong to [recompiler] until it
    // opens a table of its own. Each call overwrites the same game.toml, so a path from an earlier
    // call then names the newer text.
    fs::path write_config(const std::string& extra) {
        const fs::path cfg = dir / "game.toml";
        // The stream is a temporary: it closes at the end of this statement, so the text is on
        // disk before a child opens it.
        std::ofstream(cfg) << "[game]\nname='probes'\nexe='" BX_PROBES_EXE
                              "'\n"
                              "load_address='80010000'\nentry_pc='80010000'\ntext_size='0'\n"
                              "stack_base='0'\n[recompiler]\nseeds='" BX_PROBES_SEEDS "'\n"
                           << extra;
        return cfg;
    }

    // Runs bx-translate on the probe program; answers its exit status.
    int translate(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {BX_TRANSLATE,           "--exe",  BX_PROBES_EXE, "--out",
                                         (dir / "out").string(), "--stem", "probes"};
        // Extra options come after the fixed ones.
        args.insert(args.end(), extra.begin(), extra.end());
        // These pointers lead into the strings of args, which must stay alive and unchanged until
        // the spawn; the null pointer ends the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string log = (dir / "log.txt").string();
        // O_TRUNC makes the log hold the latest run's messages only.
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno. A child that can't start,
        // or one ended by a signal, is reported as -1, which no exit status from 0 to 255 can
        // equal.
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that can't be opened reads as an empty string, without an error.
    std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(TranslatorDriver, GameTomlPatchesAndHookListsReachTheGeneratedCode) {
    // The patch gives its address without the KSEG0 bit while the hook lists use 8001xxxx; both
    // forms have to reach the same code. The words differ only in the immediate: 24420002 is addiu
    // v0, v0, 2 and 24420020 adds 0x20.
    const fs::path cfg = write_config(
        "mod_instruction_sites=['80010404']\nmod_function_entry_funcs=['80010400']\n"
        "hot_funcs=['80010A00']\n"
        "[[recompiler.patch]]\nid='more'\naddress='00010704'\nexpected='24420002'\n"
        "replacement='24420020'\n");
    ASSERT_EQ(translate({"--config", cfg.string()}), 0) << read(dir / "log.txt");
    const std::string code = read(dir / "out" / "probes_part0.c");
    EXPECT_NE(code.find("ctx->gpr[2] = ctx->gpr[2] + 0x00000020u;"), std::string::npos);
    EXPECT_EQ(code.find("ctx->gpr[2] = ctx->gpr[2] + 0x00000002u;"), std::string::npos);
    // The hook receives the instruction's address and its raw word; 03E00008 is jr ra.
    EXPECT_NE(code.find("psx_mod_instruction(ctx, 0x80010404u, 0x03E00008u);"), std::string::npos);
    EXPECT_NE(code.find("psx_mod_function_entry(ctx, 0x80010400u)"), std::string::npos);
    EXPECT_NE(code.find("PSX_TRANSLATED_HOT void func_80010A00(CPUState* ctx)"), std::string::npos);
    // Without the lists, no hook reaches the code.
    ASSERT_EQ(translate({}), 0);
    // The second run wrote over the first one's output, so the file is read again.
    const std::string plain = read(dir / "out" / "probes_part0.c");
    EXPECT_EQ(plain.find("psx_mod_"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "out" / "probes_dispatch.c"));
    EXPECT_TRUE(fs::exists(dir / "out" / "probes_decls.h"));
}

// A widescreen site's result goes through the layer's decision, as the
// interpreter's does; other instructions and a game.toml without sites stay
// plain.
TEST_F(TranslatorDriver, WidescreenSitesCallTheSiteDecisions) {
    // The load site is written as 00010880, yet the call below must carry 0x80010880.
    const fs::path cfg = write_config(
        "[widescreen.cull]\nbias_sites=['80010704']\nclip_edge_x_load_sites=['00010880']\n"
        "branch_keep_sites=['80010A0C']\n");
    ASSERT_EQ(translate({"--config", cfg.string()}), 0) << read(dir / "log.txt");
    const std::string code = read(dir / "out" / "probes_part0.c");
    EXPECT_NE(code.find("#include \"render/widescreen/ws_sites.h\""), std::string::npos);
    EXPECT_NE(code.find("ctx->gpr[2] = psx_ws_site_result(0x80010704u, 0x24420002u, ctx->gpr, "
                        "ctx->gpr[2] + 0x00000002u);"),
              std::string::npos);
    EXPECT_NE(code.find("ctx->gpr[2] = ctx->gpr[2] + 0x00000004u;"), std::string::npos);
    // The text searched for stops inside the argument list, so the remaining cycle arguments are
    // left open. 8C880000 is lw t0, 0(a0), hence register 8.
    EXPECT_NE(code.find("ctx->gpr[8] = psx_ws_site_load(0x80010880u, 0x8C880000u, "
                        "psx_cyc_load_word(ctx, addr, 8u, "),
              std::string::npos);
    // 1480FFFD is bne a0, zero with offset -3; the plain condition is passed along as the last
    // argument.
    EXPECT_NE(code.find("taken = psx_ws_site_branch(0x80010A0Cu, 0x1480FFFDu, ctx->gpr, "
                        "ctx->gpr[4] != 0u);"),
              std::string::npos);
    ASSERT_EQ(translate({}), 0);
    EXPECT_EQ(read(dir / "out" / "probes_part0.c").find("psx_ws_"), std::string::npos);
}

TEST_F(TranslatorDriver, BiosNamingUsesPhysicalEntriesAndContinuationStubs) {
    const std::string records = (dir / "probes.records").string();
    ASSERT_EQ(translate({"--prefix", "OpenBIOS_func_", "--physical-names", "--cont-entries",
                         "--no-dispatch", "--records", records}),
              0);
    const std::string code = read(dir / "out" / "probes_part0.c");
    EXPECT_NE(code.find("void OpenBIOS_func_00010100(CPUState* ctx)"), std::string::npos);
    // The stub sets pc to the label, 12 bytes past the entry, and calls the whole routine, which
    // has to resume from pc.
    EXPECT_NE(code.find("void OpenBIOS_func_00010100_cont_8001010C(CPUState* ctx) { ctx->pc = "
                        "0x8001010Cu; OpenBIOS_func_00010100(ctx); }"),
              std::string::npos);
    // A shared body is named by its physical entry too, so a BIOS translated
    // for RAM never takes the name of a game routine at the same address.
    EXPECT_NE(code.find("void psx_alias_body_00010C00(CPUState* ctx, uint32_t entry)"),
              std::string::npos);
    EXPECT_EQ(code.find("psx_alias_body_80010C00"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out" / "probes_dispatch.c"));
    // The records name the routine a BIOS dispatch table holds for each
    // entry and label, with the function's guest range.
    const std::string rec = read(records);
    // The leading newline ties the address to the start of a line. The third column is the
    // function's start, so the entry and its continuation label both carry 80010100.
    EXPECT_NE(rec.find("\n80010100 OpenBIOS_func_00010100 80010100 "), std::string::npos) << rec;
    EXPECT_NE(rec.find("\n8001010C OpenBIOS_func_00010100_cont_8001010C 80010100 "),
              std::string::npos)
        << rec;
}

TEST_F(TranslatorDriver, FailuresLeaveWithAMessage) {
    // The probe's word at this address is 24420002, so the expected value can't match.
    const fs::path stale = write_config(
        "[[recompiler.patch]]\nid='stale'\naddress='80010704'\nexpected='12345678'\nreplacement='0'"
        "\n");
    EXPECT_EQ(translate({"--config", stale.string()}), 1);
    EXPECT_NE(read(dir / "log.txt").find("patch 'stale' at 0x80010704 expects 0x12345678"),
              std::string::npos);
    // This replaces the stale patch's game.toml, so that run has to be finished by now.
    const fs::path bad = write_config("discovery='everything'\n");
    EXPECT_EQ(translate({"--config", bad.string()}), 1);
    EXPECT_NE(
        read(dir / "log.txt").find("[recompiler].discovery must be 'whole-image' or 'reachable'"),
        std::string::npos);
    // A bad command-line value exits with 2, a bad configuration with 1.
    EXPECT_EQ(translate({"--parts", "0"}), 2);
    // The directory started empty, so this covers all three failed runs.
    EXPECT_FALSE(fs::exists(dir / "out" / "probes_part0.c"));
}

}  // namespace
