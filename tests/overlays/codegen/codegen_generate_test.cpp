// Generate: the progress protocol and the tail note on their own, the whole
// operation with fake tools (a "python" that runs the tool script with sh),
// and the BIOS choice with its retail search.
#include "codegen_fixture.h"
#include "overlays/codegen_jobs.h"
#include "overlays/codegen_jobs_internal.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/bios_backend.h"

namespace codegen_test {
namespace {

// Equality compares the fraction exactly, so an expected value has to be the same float the code
// reports, as 0.5f or 0.02f is.
struct Report {
    float fraction;
    std::string text;
    bool operator==(const Report& o) const { return fraction == o.fraction && text == o.text; }
};

// The user pointer must be a vector of Report. A null text is stored as "(null)", so a test can
// tell it from an empty one.
void collect(void* user, float fraction, const char* text) {
    static_cast<std::vector<Report>*>(user)->push_back(
        {fraction, text != nullptr ? text : "(null)"});
}

TEST(CodegenProtocol, ProgressLines) {
    // A fraction of -1 stands for "no usable number", whether pct is absent or is a string. A
    // non-empty message wins over the phase name, and a phase with neither still reports, with
    // null text. An empty list in want means the callback must not run at all: the event key has
    // to open the line in its exact spelling, while a blank after "pct": is accepted.
    struct Case {
        const char* line;
        std::vector<Report> want;
    } cases[] = {
        {R"({"event":"phase","phase":"translate","pct":0.5,"message":""})", {{0.5f, "translate"}}},
        {R"({"event":"phase","phase":"x","pct": 0.25,"message":"Working"})", {{0.25f, "Working"}}},
        {R"({"event":"phase","phase":"x","message":"No number"})", {{-1.0f, "No number"}}},
        {R"({"event":"phase","pct":"soon"})", {{-1.0f, "(null)"}}},
        {R"({"event":"log","message":"a \"quoted\" word"})", {{-1.0f, "a \"quoted\" word"}}},
        {R"({"event":"error","message":"bad"})", {{-1.0f, "bad"}}},
        {R"({"event":"log","message":""})", {}},
        {R"({"event": "phase","phase":"spaced","pct":0.5})", {}},  // a blank after the colon
        {R"({"event":"other","message":"m"})", {}},
        {R"(plain {"event":"log","message":"m"})", {}},
    };
    for (const Case& c : cases) {
        std::vector<Report> got;
        handle_progress_line(c.line, collect, &got);
        EXPECT_EQ(got, c.want) << c.line;
    }
}

TEST_F(CodegenFixture, ResultEventReportsTheToolChainEvenWithoutACallback) {
    // The folder has to exist, since a result naming a missing one is ignored, as the second event
    // below shows.
    fs::create_directories(root / "pack/bin");
    handle_progress_line(
        R"({"event":"result","toolchain_bin":")" + (root / "pack/bin").string() + "\"}", nullptr,
        nullptr);
    EXPECT_EQ(std::string(codegen_host_state().g_cli_toolchain_bin), (root / "pack/bin").string());
    EXPECT_EQ(std::string(std::getenv("BRANTOVEX_TOOLCHAIN_DIR")), (root / "pack").string());
    handle_progress_line(R"({"event":"result","toolchain_bin":"/no/such/bin"})", nullptr, nullptr);
    EXPECT_EQ(std::string(codegen_host_state().g_cli_toolchain_bin), (root / "pack/bin").string());
}

// The note keeps the last line and the last error apart, so ordinary output after a traceback does
// not push the error out.
TEST(CodegenProtocol, TailNote) {
    CliTailNote note;
    cli_tail_note(note, "starting");
    cli_tail_note(note, "Traceback (most recent call last):");
    cli_tail_note(note, "  File x, line 3");
    EXPECT_EQ(note.last_line, "  File x, line 3");
    EXPECT_EQ(note.last_error, "Traceback (most recent call last):");
    // For a JSON event the message is kept, not the raw line.
    cli_tail_note(note, R"({"event":"error","message":"disc unreadable"})");
    EXPECT_EQ(note.last_error, "disc unreadable");
    cli_tail_note(note, R"({"event":"log","message":"link failed"})");
    EXPECT_EQ(note.last_error, "link failed");
    cli_tail_note(note, R"({"event":"phase","pct":0.5})");  // no message: no change
    cli_tail_note(note, "");
    EXPECT_EQ(note.last_line, "link failed");
    // An overlong line is cut, not dropped: 600 characters leave 479.
    cli_tail_note(note, std::string(600, 'x'));
    EXPECT_EQ(note.last_line.size(), 479u);
}

// A project whose tool is a sh script run by a fake "python".
class CodegenGenerate : public CodegenFixture {
protected:
    fs::path project;
    std::vector<Report> reports;
    char out[1024] = {};
    char error[512] = {};

    // Fills in by hand the state that discovery would set, so these tests depend only on the
    // generate step. The sizes given to snprintf are written out and must not exceed the buffers
    // in CodegenHostState.
    void SetUp() override {
        CodegenFixture::SetUp();
        project = root / "proj";
        make_project(project);
        // The wrapper passes its arguments on to sh, so "python script args" runs the script as
        // shell code. With exec the shell takes the wrapper's place, and the tool's exit status
        // reaches the caller directly.
        make_executable(root / "py/python", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
        setenv("ZELTRIN_PYTHON", (root / "py/python").c_str(), 1);
        CodegenHostState& s = codegen_host_state();
        s.g_ready = 1;
        std::snprintf(s.g_project_root, 1024, "%s", project.c_str());
        std::snprintf(s.g_cli_path, 1100, "%s", (project / "brantovex/brantovex_cli.py").c_str());
        std::snprintf(s.g_game_toml, 1100, "%s", (project / "game.toml").c_str());
        std::snprintf(s.g_exe_path, 1100, "%s", (bin / "brantovex").c_str());
        write_text(root / "disc.cue", "FILE \"disc.bin\" BINARY\n");
        s.g_wizard_bios_explicit = 1;  // no BIOS unless a test says otherwise
    }
    // The tool: records its arguments (one a line) and working folder, then `body`.
    void tool(const std::string& body) {
        // printf repeats its format for each argument, which gives one per line; the script's own
        // path is not in "$@", so the record starts at "generate". Each run overwrites both
        // records. The body comes last, so its exit status is that of the tool.
        write_text(project / "brantovex/brantovex_cli.py",
                   "printf '%s\\n' \"$@\" > \"" + (root / "args.txt").string() + "\"\npwd > \"" +
                       (root / "cwd.txt").string() + "\"\n" + body);
    }
    // Reports pile up over several calls in one test, so fixed indexes into them are good only
    // after the first call.
    int generate() {
        return host_prepare_generate((root / "disc.cue").c_str(), out, sizeof out, error,
                                     sizeof error, collect, &reports);
    }
};

TEST_F(CodegenGenerate, SuccessRunsTheToolAndWritesTheStamp) {
    // The phase event has an empty message, so its phase name should be reported. The last output
    // has no line feed, which must neither hang nor fail the run.
    tool(
        "echo '{\"event\":\"phase\",\"phase\":\"translate\",\"pct\":0.5,\"message\":\"\"}'\n"
        "printf 'no line feed at the end'\nexit 0\n");
    // Read before the run, so a stamp in whole seconds can be equal but not smaller.
    const long long before = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(generate(), 1) << error;
    EXPECT_EQ(std::string(out), (root / "disc.cue").string());
    // The whole list is compared, so an added, lost or moved argument fails. No BIOS option
    // appears because SetUp marks the choice as explicit with no path.
    EXPECT_EQ(read_text(root / "args.txt"),
              "generate\n--project-root\n" + project.string() + "\n--config\n" +
                  (project / "game.toml").string() + "\n--disc\n" + (root / "disc.cue").string() +
                  "\n--gen-marker\nsample_dispatch.c\n--json-progress\n");
    EXPECT_EQ(read_text(root / "cwd.txt"), project.string() + "\n");
    const long long stamp = std::stoll(read_text(project / ".brantovex_last_generate"));
    EXPECT_GE(stamp, before);
    EXPECT_EQ(reports.front(), (Report{0.02f, "Starting brantovex generate…"}));
    EXPECT_EQ(reports[1], (Report{0.5f, "translate"}));
    EXPECT_EQ(reports.back(), (Report{1.0f, "Generate complete"}));
    // The choice is persisted: no BIOS, the disc remembered.
    EXPECT_EQ(read_text(project / "disc.cfg"), (root / "disc.cue").string() + "\n");
}

TEST_F(CodegenGenerate, FailuresGiveTheirSentences) {
    // The sentence takes the noted error first, then the last line, then the bare exit code. Exit
    // 3 has its own wording for the disc. In the last case "tail" is the final line, yet "not this
    // game" is shown because an error outranks it.
    struct Case {
        const char* body;
        const char* sentence;
    } cases[] = {
        {"echo 'Traceback (most recent call last):'\necho '  line 3'\nexit 1\n",
         "brantovex generate failed (exit 1): Traceback (most recent call last):"},
        {"echo 'just a last line'\nexit 2\n",
         "brantovex generate failed (exit 2): just a last line"},
        {"exit 4\n", "brantovex generate failed (exit 4)."},
        {"exit 3\n", "Disc verification failed (wrong dump)."},
        {"echo '{\"event\":\"error\",\"message\":\"not this game\"}'\necho tail\nexit 3\n",
         "Disc verification failed: not this game"},
    };
    for (const Case& c : cases) {
        tool(c.body);
        EXPECT_EQ(generate(), 0);
        EXPECT_EQ(std::string(error), c.sentence);
        // A stamp left by a failed run would make host_loop_breaker_note believe that a generate
        // had completed.
        EXPECT_FALSE(fs::exists(project / ".brantovex_last_generate"));
    }
    EXPECT_EQ(host_prepare_generate("", out, sizeof out, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(error), "No disc selected.");
    // The disc is good here, so the refusal comes from the ready flag alone.
    codegen_host_state().g_ready = 0;
    EXPECT_EQ(generate(), 0);
    EXPECT_EQ(std::string(error), "Local codegen tools are not available.");
}

TEST_F(CodegenGenerate, DiscSetIsRecordedOrSkipped) {
    tool("exit 0\n");
    // The script records its arguments and then fails, so one run checks both the call and that
    // generation goes on after the failure.
    write_text(project / "brantovex/tools/new_project_layout/update_disc_set.py",
               "printf '%s\\n' \"$@\" > \"" + (root / "discset.txt").string() + "\"\nexit 1\n");
    CodegenHostState& s = codegen_host_state();
    s.g_wizard_disc_count = 3;
    std::snprintf(s.g_wizard_discs[0], 1024, "a.cue");
    std::snprintf(s.g_wizard_discs[1], 1024, "b.cue");
    std::snprintf(s.g_wizard_discs[2], 1024, "c.cue");
    ASSERT_EQ(generate(), 1) << error;
    EXPECT_EQ(read_text(root / "discset.txt"),
              "--game-toml\n" + (project / "game.toml").string() + "\na.cue\nb.cue\nc.cue\n");
    EXPECT_EQ(reports[1], (Report{0.03f, "Recording the disc set…"}));
    EXPECT_EQ(reports[2],
              (Report{0.03f, "Could not record every disc — continuing with the boot disc."}));
    // An empty second path skips the recording; generation goes on.
    fs::remove(root / "discset.txt");
    // The count stays at 3, so the gap is in the middle of the set.
    s.g_wizard_discs[1][0] = 0;
    EXPECT_EQ(generate(), 1);
    // The record was deleted just before, so its absence shows that the script did not run again.
    EXPECT_FALSE(fs::exists(root / "discset.txt"));
}

// 524,288 bytes whose CRC-32 is the retail image's: zeros, then four bytes
// that steer the CRC (it is linear, so the last four bytes can reach any value).
std::string retail_like_image() {
    uint32_t table[256];
    // Maps the top byte of a table entry back to its index, which works because the 256 top bytes
    // all differ. Index 128 shifts down to 1 in seven steps and the eighth gives 0xEDB88320, so
    // top_index[0xED] is 128.
    int top_index[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        top_index[c >> 24] = int(i);
    }
    std::string bytes(524288, '\0');
    // Undoes the final inversion to get the register wanted after the last byte.
    uint32_t reg = SCPH1001_psx_bios_image.crc32 ^ 0xFFFFFFFFu;
    int k[4];
    // Walks the CRC backwards. A forward step shifts zeros into the top byte, so that byte comes
    // from the table entry alone and reveals its index. Each step back leaves one more low byte
    // unknown, but four steps read only top bytes that are still known.
    for (int i = 3; i >= 0; --i) {
        k[i] = top_index[reg >> 24];
        reg = (reg ^ table[k[i]]) << 8;
    }
    reg = crc32_compute(bytes.data(), 524284) ^ 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) {
        // Picks the byte that, combined with the low byte of the current register, gives the index
        // found above. The forward step then uses the intended table entry.
        bytes[524284 + i] = char((k[i] ^ reg) & 0xFF);
        reg = (reg >> 8) ^ table[k[i]];
    }
    return bytes;
}

TEST_F(CodegenGenerate, BiosChoiceAndRetailSearch) {
    CodegenHostState& s = codegen_host_state();
    s.g_wizard_bios_explicit = 0;
    const std::string image = retail_like_image();
    // Proves the built image before the search relies on it.
    ASSERT_EQ(crc32_compute(image.data(), image.size()), SCPH1001_psx_bios_image.crc32);
    std::string bios;
    // One byte short, and the right size with another CRC: not adopted.
    write_text(project / "bios/SCPH1001.BIN", image.substr(0, 524287));
    write_text(project / "bios/scph1001.bin", std::string(524288, 'x'));
    // Finding no BIOS is not a failure: the result is 1 with an empty path.
    ASSERT_EQ(choose_generate_bios(&bios, error, sizeof error), 1);
    EXPECT_EQ(bios, "");
    // Two folders up from the program's folder, under "firmware".
    write_text(root / "firmware/SCPH-1001.BIN", image);
    ASSERT_EQ(choose_generate_bios(&bios, error, sizeof error), 1);
    EXPECT_EQ(bios, (root / "firmware/SCPH-1001.BIN").string());
    // The find is remembered in the state as well as in the three bios.cfg files, which is why the
    // next part has to clear both.
    EXPECT_EQ(std::string(s.g_wizard_bios), bios);
    for (const fs::path& folder : {project, work, bin})
        EXPECT_EQ(read_text(folder / "bios.cfg"), bios + "\n") << folder;
    // A bios.cfg in the working folder only: no search, even naming nothing.
    for (const fs::path& folder : {project, bin}) fs::remove(folder / "bios.cfg");
    write_text(work / "bios.cfg", "gone.bin\n");
    // Otherwise the path found above would still count as the staged choice.
    s.g_wizard_bios[0] = 0;
    ASSERT_EQ(choose_generate_bios(&bios, error, sizeof error), 1);
    EXPECT_EQ(bios, "");
    // A staged BIOS that no longer exists.
    std::snprintf(s.g_wizard_bios, 1100, "%s", (root / "vanished.bin").c_str());
    // A staged path that is gone fails, unlike the bios.cfg above that names a missing file.
    EXPECT_EQ(choose_generate_bios(&bios, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "Staged BIOS not found: " + (root / "vanished.bin").string());
}

}  // namespace
}  // namespace codegen_test
