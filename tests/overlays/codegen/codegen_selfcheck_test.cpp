// The set-up self-check: the real program run with "--setup-selfcheck" in
// scratch projects (exit codes 0, 2 and 1, every document read back by
// python3's json), the error documents, the escaping and the overlay-cache
// answer.
#include "codegen/codegen_fixture.h"

namespace codegen_test {
namespace {

// Most tests start the built program in a scratch project through run_check. The others call
// host_selfcheck_report or the forward function in-process, where the global state and the
// environment have to be prepared by hand. The report is then compared as text, or handed to
// python3 so that a real JSON reader judges it.
class CodegenSelfcheck : public CodegenFixture {
protected:
    // Runs the program in `cwd`; the report must load as JSON, and the
    // python3 reader prints the members asked for, one a line.
    RunResult run_check(const fs::path& cwd, const std::vector<std::string>& env = {}) {
        std::vector<std::string> full_env = env;
        // Points the child's temporary folder into the scratch root, so whatever it writes there
        // stays inside the test's own tree.
        full_env.push_back("TMPDIR=" + (root / "tmp").string());
        return run_program({BRANTOVEX_PROGRAM, "--setup-selfcheck"}, cwd, full_env);
    }
    // `members` is split at commas with no trimming, so it must hold no spaces. Each value comes
    // back as Python's repr plus a newline: JSON false reads "False", a string keeps single
    // quotes. Text that is not JSON, or lacks a member, makes python3 exit non-zero.
    std::string json_members(const std::string& document, const std::string& members) {
        write_text(root / "report.json", document);
        const RunResult r = run_program({"/usr/bin/python3", "-c",
                                         "import json,sys\n"
                                         "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                         "for k in sys.argv[2].split(','): print(repr(d[k]))\n",
                                         (root / "report.json").string(), members},
                                        root);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_EQ(r.code, 0) << r.err << document;
        return r.out;
    }
};

TEST_F(CodegenSelfcheck, ReadyProjectExitsZero) {
    const fs::path p = root / "ready";
    // The cache switch is on and both kinds of source exist, so together with the build tree's
    // tool chain every condition for exit code 0 is met.
    make_project(p, "[runtime]\noverlay_cache = true\n");
    make_sources(p, true, true);
    const RunResult r =
        run_check(p, {"ZELTRIN_TOOLCHAIN_DIR=" + std::string(BRANTOVEX_BUILD_ROOT) + "/toolchain"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Compared byte for byte: member order, indentation and the final newline are all part of what
    // is checked. The project path is pasted in unescaped, which works only while the scratch path
    // holds nothing that JSON must escape.
    EXPECT_EQ(r.out,
              "{\n"
              "  \"display_name\": \"RivettoOnStage\",\n"
              "  \"project_root\": \"" +
                  p.string() +
                  "\",\n"
                  "  \"expected_bios_stem\": \"SCPH1001\",\n"
                  "  \"expected_bios_id\": \"SCPH-1001\",\n"
                  "  \"expected_bios_crc32\": \"0x37157331\",\n"
                  "  \"game_dispatch\": \"generated/sample/sample_dispatch.c\",\n"
                  "  \"game_dispatch_present\": true,\n"
                  "  \"bios_backends_present\": true,\n"
                  "  \"sources_missing\": false,\n"
                  "  \"overlay_cache_configured\": true,\n"
                  "  \"toolchain_ready\": true,\n"
                  "  \"toolchain_note\": \"\"\n"
                  "}\n");
    EXPECT_EQ(json_members(r.out, "sources_missing,toolchain_ready"), "False\nTrue\n");
}

TEST_F(CodegenSelfcheck, MissingBackendExitsTwo) {
    const fs::path p = root / "half";
    make_project(p);
    // Only the backends are left out. One missing kind is enough to turn sources_missing true and
    // the exit code to 2, although the dispatch file is there.
    make_sources(p, true, false);
    const RunResult r = run_check(p);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(json_members(r.out,
                           "game_dispatch_present,bios_backends_present,sources_missing,"
                           "toolchain_ready,overlay_cache_configured"),
              "True\nFalse\nTrue\nFalse\nFalse\n");
}

TEST_F(CodegenSelfcheck, NoProjectExitsOneWithOnlyTheErrorDocument) {
    // In-process: the real program sits in the build tree, which is the
    // sample's project root; here the program's folder is app/bin.
    std::string out;
    EXPECT_EQ(host_selfcheck_report(&kCodegenConfig, &out), 1);
    EXPECT_EQ(out, "{\"error\": \"project root not found\"}\n");
    EXPECT_EQ(json_members(out, "error"), "'project root not found'\n");
}

TEST_F(CodegenSelfcheck, RootsWithBackslashAndControlCharacterStayValidJson) {
    // The first name carries a backslash, a space and two quotes, the second the bytes 1 and 31,
    // the two ends of the non-zero control range that JSON forbids in raw form.
    for (const std::string& name : {std::string("back\\slash \"q\""), std::string("ctl\x01\x1f")}) {
        const fs::path p = root / name;
        make_project(p);
        const RunResult r = run_check(p);
        // Code 2 comes from the sources, which were never made here; the odd root itself must not
        // turn the run into an error.
        EXPECT_EQ(r.code, 2) << r.out;
        // Read back, the root is the folder's own path.
        write_text(root / "report.json", r.out);
        // The comparison is left to python3, so the escaped root is undone by an independent
        // reader. Its text mode turns a carriage return into a newline, so a name with one could
        // not be checked this way.
        write_text(root / "expected.txt", p.string());
        const RunResult same = run_program(
            {"/usr/bin/python3", "-c",
             "import json,sys\n"
             "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
             "sys.exit(0 if d['project_root']==open(sys.argv[2],encoding='utf-8').read() else 1)\n",
             (root / "report.json").string(), (root / "expected.txt").string()},
            root);
        EXPECT_EQ(same.code, 0) << name;
    }
    EXPECT_EQ(codegen_json_quote("a\\b\"c\n\x7f"), "\"a\\\\b\\\"c\\u000A\x7f\"");
}

TEST_F(CodegenSelfcheck, ErrorDocumentForAMissingRecord) {
    std::string out;
    EXPECT_EQ(host_selfcheck_report(nullptr, &out), 1);
    EXPECT_EQ(out, "{\"error\": \"no codegen host config linked\"}\n");
    CodegenHostConfig config = kCodegenConfig;
    // A null target and an empty one both count as no record at all. The cast gives both list
    // elements the same type, without which the loop's list would not compile.
    for (const char* target : {static_cast<const char*>(nullptr), ""}) {
        config.cmake_target = target;
        EXPECT_EQ(host_selfcheck_report(&config, &out), 1);
        EXPECT_EQ(out, "{\"error\": \"no codegen host config linked\"}\n");
    }
}

// The switch is found line by line, not by parsing TOML. Sections are ignored, so the false under
// [other] beats the earlier true. The value matches by its beginning, so "truex" is on, but a
// quoted "true" is off. The key must match whole, so overlay_cache_dir does not count.
TEST_F(CodegenSelfcheck, OverlayCacheLastLineWins) {
    struct Case {
        const char* toml;
        bool on;
    } cases[] = {
        {"[runtime]\noverlay_cache = true\n[other]\n  overlay_cache\t=\tfalse\n", false},
        {"[x]\n\toverlay_cache=true # yes\n", true},
        {"overlay_cache = truex\n", true},
        {"overlay_cache = \"true\"\n", false},
        {"overlay_cache_dir = true\n", false},
        {"# overlay_cache = true\n", false},
    };
    const fs::path p = root / "oc";
    // An in-process call cannot find the scratch project from the test binary's own place, so the
    // root is named through the environment.
    setenv("RIVETTOONSTAGETARVO_PROJECT_ROOT", p.c_str(), 1);
    for (const Case& c : cases) {
        make_project(p, c.toml);
        // Starts each row from a blank state, so that nothing kept from the row before can answer
        // for the new file.
        codegen_host_state() = CodegenHostState{};
        std::string out;
        host_selfcheck_report(&kCodegenConfig, &out);
        EXPECT_NE(
            out.find(std::string("\"overlay_cache_configured\": ") + (c.on ? "true" : "false")),
            std::string::npos)
            << c.toml;
    }
}

TEST_F(CodegenSelfcheck, OnlyTheExactArgumentRunsTheCheck) {
    make_project(work);
    // Writable arrays, because argv elements are char* and string literals do not convert to that.
    char prog[] = "brantovex", upper[] = "--SETUP-SELFCHECK", other[] = "--x",
         exact[] = "--setup-selfcheck";
    char* no_check[] = {prog, upper, other, nullptr};
    // Had the check run here, the process would have ended; reaching the next line is the
    // assertion. The same holds for the call with the argument in place of the program name.
    brantovex_codegen_host_forward_if_built(&kCodegenConfig, 3, no_check);  // returns
    char* as_name[] = {exact, nullptr};
    brantovex_codegen_host_forward_if_built(&kCodegenConfig, 1, as_name);  // argv[0] is the name
    char* last[] = {prog, other, exact, nullptr};
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The
    // argument is found in last place, behind an unknown one; the project has no sources, hence 2.
    EXPECT_EXIT(brantovex_codegen_host_forward_if_built(&kCodegenConfig, 3, last),
                testing::ExitedWithCode(2), "");
    // Without a record the argument is still honoured, and the exit code is that of the error
    // document.
    EXPECT_EXIT(brantovex_codegen_host_forward_if_built(nullptr, 3, last),
                testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace codegen_test
