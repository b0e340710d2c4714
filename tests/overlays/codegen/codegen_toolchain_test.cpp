// The portable tool chain: version comparison and minimum, where packs are
// found and in which order, activation, the choice of cmake and Python, the
// health probe on fake packs and on the build's system pack, and the runners.
#include "codegen/codegen_fixture.h"

namespace codegen_test {
namespace {

// Turns "nothing found" into an empty string, so that a test can compare hits and misses in the
// same way.
std::string resolved_bin() {
    char out[1400];
    return resolve_toolchain_bin(out, sizeof out) ? std::string(out) : std::string();
}

// Every row is also checked with its sides swapped and the sign turned, so the result must be
// exactly -1, 0 or 1 and agree in both directions.
TEST(CodegenVersion, CompareTable) {
    // The rows fix the finer rules: a leading v in either case is skipped, "-rc1" is ignored,
    // leading zeros do not count, and null equals empty. Parts compare as numbers, so 1.10 is
    // above 1.9. A missing part ranks below a zero, so "1" is less than "1.0". The twenty-digit
    // part is beyond 64 bits, yet it must compare equal to itself so that the next part decides.
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.0.14", "1.0.14", 0},
        {"1.0.9", "1.0.14", -1},
        {"V2", "1.9.9", 1},
        {"1", "1.0", -1},
        {"1.0", "1", 1},
        {"1.0.14-rc1", "1.0.14", 0},
        {"v1.0.15", "1.0.14", 1},
        {"1.10", "1.9", 1},
        {nullptr, "", 0},
        {"", "0", -1},
        {"vx", "v", 0},
        {"01.2", "1.02", 0},
        {"99999999999999999999.1", "99999999999999999999.0", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version_cmp(c.a, c.b), c.expected) << (c.a ? c.a : "null") << " vs " << c.b;
        EXPECT_EQ(version_cmp(c.b, c.a), -c.expected) << c.b << " vs " << (c.a ? c.a : "null");
    }
}

TEST_F(CodegenFixture, ManifestFirstVersionKeyWinsAndIsCut) {
    char out[64];
    write_text(root / "p/zeltrin-toolchain.json",
               "{\"name\": \"x\", \"version\": \"1.2.3\", \"version\": \"9\"}");
    ASSERT_EQ(read_pack_version((root / "p").c_str(), out, sizeof out), 1);
    EXPECT_STREQ(out, "1.2.3");
    // Eighty digits into a 64-byte buffer leave 63 and the terminator; the cut still counts as
    // success.
    write_text(root / "p/zeltrin-toolchain.json",
               "{\"version\": \"" + std::string(80, '7') + "\"}");
    ASSERT_EQ(read_pack_version((root / "p").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), std::string(63, '7'));
    // An empty version gives the same answer, 0, as a manifest that does not exist.
    write_text(root / "p/zeltrin-toolchain.json", "{\"version\": \"\"}");
    EXPECT_EQ(read_pack_version((root / "p").c_str(), out, sizeof out), 0);
    fs::remove(root / "p/zeltrin-toolchain.json");
    EXPECT_EQ(read_pack_version((root / "p").c_str(), out, sizeof out), 0);
}

// The built-in minimum lies above 1.0.13 and no higher than 1.0.15, as the rows without a variable
// show. An empty variable leaves it in force; "OFF", "None" and "0" switch the demand off.
TEST_F(CodegenFixture, MinimumVersionAndItsSwitch) {
    make_fake_pack(root / "nomanifest", "");
    make_fake_pack(root / "old", "1.0.13");
    make_fake_pack(root / "new", "v1.0.15");
    // Writes the bin folder straight into the global state, which is where
    // active_toolchain_meets_min looks, so no lookup takes part. The variable is set or removed on
    // every call, so no row inherits the one before.
    auto meets = [&](const char* pack, const char* min) {
        if (min != nullptr)
            setenv("ZELTRIN_TOOLCHAIN_MIN_VERSION", min, 1);
        else
            unsetenv("ZELTRIN_TOOLCHAIN_MIN_VERSION");
        codegen_copy_fit(codegen_host_state().g_toolchain_bin, (root / pack / "bin").string());
        return active_toolchain_meets_min();
    };
    // A pack without a manifest has no version to show, so it fails any minimum in force and
    // passes only when the demand is switched off.
    EXPECT_EQ(meets("nomanifest", nullptr), 0);
    EXPECT_EQ(meets("nomanifest", "OFF"), 1);
    EXPECT_EQ(meets("nomanifest", "None"), 1);
    EXPECT_EQ(meets("nomanifest", "0"), 1);
    EXPECT_EQ(meets("old", nullptr), 0);
    EXPECT_EQ(meets("old", ""), 0);
    // The minimum itself is enough: equal versions pass.
    EXPECT_EQ(meets("old", "1.0.13"), 1);
    EXPECT_EQ(meets("new", nullptr), 1);
    EXPECT_EQ(meets("new", "2"), 0);
}

TEST_F(CodegenFixture, PackOneFolderDeepResolvesDotFoldersSkipped) {
    // A complete pack in a dot folder beside the real one, so the answer shows that it was skipped
    // and not just that it was unusable.
    make_fake_pack(root / "cache/.hidden");
    make_fake_pack(root / "cache/only");
    char out[1400];
    // The same folder is asked three ways: the resolver gives the bin folder, unwrapping gives the
    // pack's root, and the direct test says no, because it does not look into subfolders.
    ASSERT_EQ(resolve_toolchain_bin_under((root / "cache").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), (root / "cache/only/bin").string());
    ASSERT_EQ(unwrap_toolchain_pack_root((root / "cache").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), (root / "cache/only").string());
    EXPECT_EQ(pack_root_has_cmake_direct((root / "cache").c_str()), 0);
    // Two levels down is too deep.
    make_fake_pack(root / "deep/a/b");
    EXPECT_EQ(resolve_toolchain_bin_under((root / "deep").c_str(), out, sizeof out), 0);
    // The buffer held the previous path, so this shows that a failed lookup clears it.
    EXPECT_STREQ(out, "");
}

TEST_F(CodegenFixture, PointerFileTrimsOnlyLineEndsAndSpaces) {
    make_project(root / "proj");
    make_fake_pack(root / "pack");
    codegen_copy_fit(codegen_host_state().g_project_root, (root / "proj").string());
    // The tab is not trimmed and stays part of the path, which then names a folder that does not
    // exist. With a space, carriage return and newline at the end the same path resolves.
    write_text(root / "proj/toolchain/.brantovex-bin", (root / "pack/bin").string() + "\t\n");
    EXPECT_EQ(resolved_bin(), "");
    write_text(root / "proj/toolchain/.brantovex-bin", (root / "pack/bin").string() + " \r\n");
    EXPECT_EQ(resolved_bin(), (root / "pack/bin").string());
}

// All the packs exist at once, and each step takes the current winner away, so the next answer
// names the next place in the order. A new place to look needs its own step here at the right
// position.
TEST_F(CodegenFixture, LookupOrder) {
    for (const char* p : {"cli", "env", "pointed", "proj/toolchain", "cache/latest",
                          "cache/offline", "cache/base", "home"})
        make_fake_pack(root / p);
    make_project(root / "proj");
    codegen_copy_fit(codegen_host_state().g_project_root, (root / "proj").string());
    write_text(root / "proj/toolchain/.brantovex-bin", (root / "pointed/bin").string() + "\n");
    setenv("BRANTOVEX_TOOLCHAIN_DIR", (root / "env").c_str(), 1);
    setenv("ZELTRIN_TOOLCHAIN_CACHE", (root / "cache").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    // The command-line value is a bin folder, whereas BRANTOVEX_TOOLCHAIN_DIR names the pack's
    // root.
    codegen_copy_fit(codegen_host_state().g_cli_toolchain_bin, (root / "cli/bin").string());

    EXPECT_EQ(resolved_bin(), (root / "cli/bin").string());
    // Clearing the first byte makes the string empty, which counts as no command-line choice.
    codegen_host_state().g_cli_toolchain_bin[0] = 0;
    EXPECT_EQ(resolved_bin(), (root / "env/bin").string());
    unsetenv("BRANTOVEX_TOOLCHAIN_DIR");
    EXPECT_EQ(resolved_bin(), (root / "pointed/bin").string());
    // The pointer file lies inside proj/toolchain, so it alone is removed first; otherwise the
    // step that finds the pack in that folder would be skipped.
    fs::remove(root / "proj/toolchain/.brantovex-bin");
    EXPECT_EQ(resolved_bin(), (root / "proj/toolchain/bin").string());
    fs::remove_all(root / "proj/toolchain");
    EXPECT_EQ(resolved_bin(), (root / "cache/latest/bin").string());
    fs::remove_all(root / "cache/latest");
    EXPECT_EQ(resolved_bin(), (root / "cache/offline/bin").string());
    fs::remove_all(root / "cache/offline");
    EXPECT_EQ(resolved_bin(), (root / "cache/base/bin").string());
    unsetenv("ZELTRIN_TOOLCHAIN_CACHE");
    EXPECT_EQ(resolved_bin(), "");  // HOME's pack is not under the cache path
    make_fake_pack(root / "home/.local/share/brantovex/toolchains/cmake-clang-v1/latest");
    EXPECT_EQ(resolved_bin(),
              (root / "home/.local/share/brantovex/toolchains/cmake-clang-v1/latest/bin").string());
}

TEST_F(CodegenFixture, CacheBasesInOrderWithoutDuplicates) {
    setenv("ZELTRIN_TOOLCHAIN_CACHE", "/c/zeltrin/toolchains/cmake-clang-v1", 1);
    setenv("ZELTRIN_DATA_HOME", "/C", 1);
    setenv("XDG_DATA_HOME", "/x", 1);
    setenv("HOME", "/h", 1);
    const std::vector<std::string> expected = {
        "/c/zeltrin/toolchains/cmake-clang-v1",
        "/x/zeltrin/toolchains/cmake-clang-v1",
        "/x/brantovex/toolchains/cmake-clang-v1",
        "/h/.local/share/zeltrin/toolchains/cmake-clang-v1",
        "/h/.local/share/brantovex/toolchains/cmake-clang-v1",
    };
    // ZELTRIN_DATA_HOME's base differs from the first only in case: dropped.
    setenv("ZELTRIN_DATA_HOME", "/C/zeltrin", 1);
    // ZELTRIN_TOOLCHAIN_CACHE is taken as it stands, while the data homes get a sub-path added:
    // "/C/zeltrin" gains "/toolchains/cmake-clang-v1" and so meets the first entry.
    EXPECT_EQ(collect_toolchain_cache_bases(), expected);
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    setenv("ZELTRIN_TOOLCHAIN_CACHE", "", 1);
    // An empty cache variable adds no entry. With the first entry gone, the base that was dropped
    // before now stays, in its own spelling.
    EXPECT_EQ(collect_toolchain_cache_bases(),
              std::vector<std::string>{"/C/zeltrin/toolchains/cmake-clang-v1"});
}

TEST_F(CodegenFixture, ActivationPutsPythonAndBinFirst) {
    make_fake_pack(root / "pack");
    // Python sits directly in the python folder here; PythonChoiceOrder covers the python/bin
    // layout.
    make_executable(root / "pack/python/python3", "#!/bin/sh\n");
    codegen_copy_fit(codegen_host_state().g_toolchain_bin, (root / "pack/bin").string());
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("CMAKE_PREFIX_PATH", "/opt/x", 1);
    activate_toolchain_path();
    const std::string pack = (root / "pack").string();
    // The order matters: the pack's Python folder comes before its bin, and both before what PATH
    // held already.
    EXPECT_EQ(std::string(std::getenv("PATH")), pack + "/python:" + pack + "/bin:/usr/bin:/bin");
    EXPECT_EQ(std::string(std::getenv("ZELTRIN_PYTHON")), pack + "/python/python3");
    EXPECT_EQ(std::string(std::getenv("ZELTRIN_TOOLCHAIN_DIR")), pack);
    EXPECT_EQ(std::string(std::getenv("ZLIB_ROOT")), pack);
    EXPECT_EQ(std::string(std::getenv("CMAKE_PREFIX_PATH")), pack + ":/opt/x");
    // Again: PATH grows by the prefix again, CMAKE_PREFIX_PATH already holds the root.
    activate_toolchain_path();
    EXPECT_EQ(std::string(std::getenv("CMAKE_PREFIX_PATH")), pack + ":/opt/x");
    // rfind with position 0 tests only the beginning of the string. The prefix ends in the pack's
    // path a third time, which shows that the old prefix follows the new one.
    EXPECT_EQ(std::string(std::getenv("PATH")).rfind(pack + "/python:" + pack + "/bin:" + pack, 0),
              0u);
    // Without a Python folder and without PATH: no trailing separator.
    fs::remove_all(root / "pack/python");
    unsetenv("PATH");
    unsetenv("CMAKE_PREFIX_PATH");
    activate_toolchain_path();
    // A trailing colon would be an empty PATH entry, which a shell takes as the current directory.
    EXPECT_EQ(std::string(std::getenv("PATH")), pack + "/bin");
    EXPECT_EQ(std::string(std::getenv("CMAKE_PREFIX_PATH")), pack);
}

// The order is ZELTRIN_PYTHON, PYTHON, the pack, then PATH. Each step removes the winner or adds a
// stronger candidate.
TEST_F(CodegenFixture, PythonChoiceOrder) {
    make_fake_pack(root / "pack");
    make_executable(root / "pack/python/bin/python3", "#!/bin/sh\n");
    make_executable(root / "zp", "#!/bin/sh\n");
    make_executable(root / "pp", "#!/bin/sh\n");
    make_executable(root / "path/python3", "#!/bin/sh\n");
    setenv("PATH", (root / "path").c_str(), 1);
    setenv("ZELTRIN_TOOLCHAIN_DIR", (root / "pack").c_str(), 1);
    // A reference to the global state, so s.g_python shows what the latest find_python call wrote.
    CodegenHostState& s = codegen_host_state();
    // A variable naming a file that does not exist is passed over and not treated as an error, so
    // PYTHON wins this round.
    setenv("ZELTRIN_PYTHON", (root / "missing").c_str(), 1);
    setenv("PYTHON", (root / "pp").c_str(), 1);
    ASSERT_EQ(find_python(), 1);
    EXPECT_EQ(std::string(s.g_python), (root / "pp").string());
    setenv("ZELTRIN_PYTHON", (root / "zp").c_str(), 1);
    ASSERT_EQ(find_python(), 1);
    EXPECT_EQ(std::string(s.g_python), (root / "zp").string());
    unsetenv("ZELTRIN_PYTHON");
    unsetenv("PYTHON");
    ASSERT_EQ(find_python(), 1);
    EXPECT_EQ(std::string(s.g_python), (root / "pack/python/bin/python3").string());
    fs::remove_all(root / "pack/python");
    ASSERT_EQ(find_python(), 1);
    // A hit along PATH is kept as the bare name, unlike the full paths of the earlier choices.
    EXPECT_STREQ(s.g_python, "python3");
    setenv("PATH", (root / "nothing").c_str(), 1);
    EXPECT_EQ(find_python(), 0);
    // A failed search empties the earlier answer, so no stale interpreter stays behind.
    EXPECT_STREQ(s.g_python, "");
}

// Candidates are added from weakest to strongest: PATH, then the pack, then CMAKE, each beating
// those before it.
TEST_F(CodegenFixture, CmakeChoiceAndReadinessNeedsAFile) {
    CodegenHostState& s = codegen_host_state();
    make_executable(root / "path/cmake", "#!/bin/sh\nexit 0\n");
    setenv("PATH", (root / "path").c_str(), 1);
    ASSERT_EQ(find_cmake(), 1);
    EXPECT_STREQ(s.g_cmake, "cmake");  // found only along PATH: kept by its bare name
    // The bare name is good enough to run but names no file, so the readiness test says no.
    EXPECT_EQ(host_portable_cmake_ready(), 0);
    make_fake_pack(root / "pack");
    setenv("ZELTRIN_TOOLCHAIN_DIR", (root / "pack").c_str(), 1);
    ASSERT_EQ(find_cmake(), 1);
    EXPECT_EQ(std::string(s.g_cmake), (root / "pack/bin/cmake").string());
    setenv("CMAKE", (root / "path/cmake").c_str(), 1);
    ASSERT_EQ(find_cmake(), 1);
    EXPECT_EQ(std::string(s.g_cmake), (root / "path/cmake").string());
    // This cmake lies outside the pack, and a full path to it is still ready.
    EXPECT_EQ(host_portable_cmake_ready(), 1);
}

// Each failing row breaks one thing in an otherwise good pack. Either linker name will do, but one
// of them must be there.
TEST_F(CodegenFixture, HealthProbeOnFakePacks) {
    struct Case {
        const char* name;
        int clang_exit;
        const char* linker;
        int healthy;
    } cases[] = {
        {"good", 0, "ld.lld", 1},
        {"lld", 0, "lld", 1},
        {"clang_fails", 1, "ld.lld", 0},
        {"no_linker", 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        make_fake_pack(root / c.name, "1.0.14", c.clang_exit, c.linker);
        EXPECT_EQ(toolchain_bin_is_healthy((root / c.name / "bin").c_str()), c.healthy) << c.name;
    }
    make_fake_pack(root / "cmake_fails");
    // Replaces the fake pack's cmake with one that exists and can be run but fails, so the probe
    // must look at the exit code and not only at the file.
    make_executable(root / "cmake_fails/bin/cmake", "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(toolchain_bin_is_healthy((root / "cmake_fails/bin").c_str()), 0);
    EXPECT_EQ(toolchain_bin_is_healthy((root / "absent/bin").c_str()), 0);
    // The probe's files are gone from the temporary folder afterwards.
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

// The probe's compile runs with the pack's bin folder first on PATH.
TEST_F(CodegenFixture, ProbeCompileSeesThePackFirstOnPath) {
    make_fake_pack(root / "pack");
    // The fake clang lets the --version call through and answers any other call by PATH alone: 0
    // if it begins with the pack's bin folder and a colon, else 1. A healthy verdict therefore
    // proves the order of PATH during the compile.
    make_executable(root / "pack/bin/clang",
                    "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\n"
                    "case \"$PATH\" in \"" +
                        (root / "pack/bin").string() + ":\"*) exit 0;; esac\nexit 1\n");
    EXPECT_EQ(toolchain_bin_is_healthy((root / "pack/bin").c_str()), 1);
}

// Uses no fixture, so it must put the environment and global state back itself. Its checks are
// EXPECT throughout, because a failed ASSERT would return early and leave the changes to later
// tests.
TEST(CodegenSystemPack, BuildsPackIsHealthyAndReady) {
    const std::string bin = std::string(BRANTOVEX_BUILD_ROOT) + "/toolchain/bin";
    EXPECT_EQ(toolchain_bin_is_healthy(bin.c_str()), 1);
    const char* old = std::getenv("ZELTRIN_TOOLCHAIN_DIR");
    // Copied into a string at once, because a later setenv may invalidate the pointer that getenv
    // returned.
    const std::string saved = old != nullptr ? old : "";
    // Activation puts the pack in front of PATH, so PATH needs saving as well.
    const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("ZELTRIN_TOOLCHAIN_DIR", (std::string(BRANTOVEX_BUILD_ROOT) + "/toolchain").c_str(), 1);
    codegen_host_state() = CodegenHostState{};
    codegen_resolve_and_activate_toolchain();
    EXPECT_EQ(std::string(codegen_host_state().g_toolchain_bin), bin);
    EXPECT_EQ(host_portable_cmake_ready(), 1);
    char version[64];
    EXPECT_EQ(host_local_toolchain_version(version, sizeof version), 1);
    EXPECT_STREQ(version, "1.0.14");
    codegen_host_state() = CodegenHostState{};
    if (old != nullptr)
        setenv("ZELTRIN_TOOLCHAIN_DIR", saved.c_str(), 1);
    else
        unsetenv("ZELTRIN_TOOLCHAIN_DIR");
    setenv("PATH", saved_path.c_str(), 1);
}

// The return value says whether the program ran, or for the capture whether a line was read; the
// exit code travels separately. A program that ends with 7 is thus a success with code 7, while a
// missing one gives 0.
TEST_F(CodegenFixture, Runners) {
    long code = -1;
    const char* exit7[] = {"/bin/sh", "-c", "exit 7", nullptr};
    ASSERT_EQ(run_cmdline_wait(exit7, &code), 1);
    EXPECT_EQ(code, 7);
    // Keeps the string alive, because `missing` only points into it and is used again at the end.
    const std::string no_such = (root / "no-such-program").string();
    const char* missing[] = {no_such.c_str(), nullptr};
    EXPECT_EQ(run_cmdline_wait(missing, &code), 0);
    char line[1100];
    // The carriage return in the middle is dropped and not taken as a line end: "first\r line"
    // gives "first line", and the second line is ignored.
    const char* two_lines[] = {"/bin/sh", "-c", "printf 'first\\r line\\nsecond\\n'", nullptr};
    ASSERT_EQ(capture_cmd_first_line(two_lines, line, sizeof line), 1);
    EXPECT_STREQ(line, "first line");
    // Output on stderr is not captured, so there is no first line and the call reports failure.
    const char* silent[] = {"/bin/sh", "-c", "echo on-stderr >&2", nullptr};
    EXPECT_EQ(capture_cmd_first_line(silent, line, sizeof line), 0);
    EXPECT_EQ(capture_cmd_first_line(missing, line, sizeof line), 0);
}

}  // namespace
}  // namespace codegen_test
