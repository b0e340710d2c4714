// Filling the launcher's record, seen from a C caller, and the persist
// callbacks writing "bios.cfg" and "disc.cfg" in their four places.
#include <ctime>

#include "codegen/codegen_apply_harness.h"
#include "codegen/codegen_fixture.h"

namespace codegen_test {
namespace {

class CodegenApply : public CodegenFixture {
protected:
    // Lies beside work under root, so "../proj/" reaches it from there, and the base TearDown
    // deletes it along with root.
    fs::path project;
    // The base must run first: it creates root and clears the variables that could name another
    // project. The disc list mixes a relative and an absolute path so that both kinds of resolving
    // show up. Moving into the project comes last, and tests that need another working folder
    // change it again.
    void SetUp() override {
        CodegenFixture::SetUp();
        project = root / "proj";
        make_project(project, "[game]\ndiscs = [\"discs/one.cue\", \"/abs/two.cue\"]\n");
        make_fake_pack(project / "toolchain");
        fs::current_path(project);
    }
    // Each expected text ends in a line feed right after the path, so a trailing slash or any
    // other leftover of a relative spelling makes the search fail.
    void expect_root_and_tool_logged(const std::string& logged) {
        EXPECT_NE(logged.find("brantovex-codegen: project root " + project.string() + "\n"),
                  std::string::npos)
            << logged;
        EXPECT_NE(logged.find("brantovex-codegen: command-line tool " +
                              (project / "brantovex/brantovex_cli.py").string() + "\n"),
                  std::string::npos)
            << logged;
    }
    // Leaves seen unset because harness_apply clears it before use. Without an argument the call
    // goes through psx_game_codegen_setup_apply.
    ApplySeen apply(const CodegenHostConfig* config = nullptr) {
        ApplySeen seen;
        harness_apply(config, &seen);
        return seen;
    }
};

TEST_F(CodegenApply, IncompleteRecordOrNoRecordChangesNothing) {
    // Every pass starts from a new copy of the good configuration, so one field is bad at a time:
    // a null target, then an empty executable name, then an empty target. Null and empty must both
    // count as missing.
    for (int missing = 0; missing < 3; ++missing) {
        CodegenHostConfig config = kCodegenConfig;
        if (missing == 0) config.cmake_target = nullptr;
        if (missing == 1) config.exe_basename = "";
        if (missing == 2) config.cmake_target = "";
        const ApplySeen seen = apply(&config);
        EXPECT_EQ(seen.setup_offered, 0);
        EXPECT_EQ(seen.generate_offered, 0);
        EXPECT_TRUE(seen.untouched);
    }
    // No result can be checked here; the test is that the call returns.
    brantovex_codegen_host_apply(nullptr, &kCodegenConfig);  // no record: nothing to do
}

TEST_F(CodegenApply, NoProjectOffersSetUpOnlyAndForceOpensTheWizard) {
    // Leaves the project before deleting it, so the process does not stand in a removed folder.
    // The work folder holds no game.toml, so the lookup has nothing to find there either.
    fs::current_path(work);
    fs::remove_all(project);
    ApplySeen seen = apply();
    EXPECT_EQ(seen.setup_offered, 1);
    EXPECT_EQ(seen.force_setup, 0);
    EXPECT_EQ(seen.generate_offered, 0);
    // The text "0yes" must count as off although more follows the zero, while "1" turns forcing
    // on. Even then has_persist_setup stays 0, since there is still no project to write into.
    setenv("RIVETTOONSTAGETARVO_FORCE_SETUP", "0yes", 1);
    EXPECT_EQ(apply().force_setup, 0);
    setenv("RIVETTOONSTAGETARVO_FORCE_SETUP", "1", 1);
    seen = apply();
    EXPECT_EQ(seen.force_setup, 1);
    EXPECT_EQ(seen.setup_required, 1);
    EXPECT_EQ(seen.has_persist_setup, 0);
}

TEST_F(CodegenApply, SourcesPresentFillsEverythingAndClearsTheStamp) {
    make_sources(project, true, true);
    // The stamp holds the current time in seconds, so its removal below cannot be put down to age.
    write_text(project / ".brantovex_last_generate", std::to_string(std::time(nullptr)) + "\n");
    testing::internal::CaptureStderr();
    const ApplySeen seen = apply();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.setup_offered, 1);
    EXPECT_EQ(seen.force_setup, 0);
    EXPECT_EQ(seen.setup_required, 0);
    EXPECT_EQ(seen.generate_offered, 1);
    EXPECT_TRUE(seen.has_generate && seen.has_rebuild && seen.has_pgo);
    EXPECT_TRUE(seen.has_toolchain_callbacks);
    EXPECT_EQ(seen.toolchain_offered, 1);
    EXPECT_EQ(seen.build_after_generate, 1);
    EXPECT_EQ(seen.relaunch_after_build, 1);
    EXPECT_TRUE(seen.has_persist_setup && seen.persist_user_null);
    EXPECT_STREQ(seen.generate_title, "Generate BIOS + game C & rebuild");
    EXPECT_STREQ(seen.generate_progress, "Generating BIOS + game sources\u2026");
    EXPECT_STREQ(seen.generate_done, "Sources ready \u2014 building\u2026");
    EXPECT_STREQ(seen.generate_label, "Generate & rebuild\u2026");
    EXPECT_STREQ(seen.generate_note, kCodegenConfig.action_description);
    EXPECT_STREQ(seen.rebuild_progress, "Scheduling rebuild\u2026");
    EXPECT_STREQ(seen.rebuild_exit_note,
                 "Exiting for Windows rebuild \u2014 a console will finish the build\u2026");
    EXPECT_STREQ(seen.pgo_progress, "Scheduling FMV PGO optimize\u2026");
    EXPECT_STREQ(seen.pgo_exit_note, "Exiting for Windows PGO train + rebuild\u2026");
    EXPECT_TRUE(seen.untouched);
    EXPECT_FALSE(fs::exists(project / ".brantovex_last_generate"));
    // The roster of two discs, the relative one made absolute.
    ASSERT_EQ(seen.disc_count, 2);
    EXPECT_TRUE(seen.has_persist_discs);
    EXPECT_TRUE(seen.disc_numbers_ok);
    EXPECT_STREQ(seen.disc_paths[0], (project / "discs/one.cue").c_str());
    EXPECT_STREQ(seen.disc_paths[1], "/abs/two.cue");
    // The root and the tool it would run, in full, on standard error.
    expect_root_and_tool_logged(logged);
    // The tool chain was looked up and activated, and Python found.
    const CodegenHostState& s = codegen_host_state();
    // These come from the shared host state, which the base SetUp resets for each test, so the
    // values are the work of this one apply call.
    EXPECT_EQ(std::string(s.g_toolchain_bin), (project / "toolchain/bin").string());
    EXPECT_EQ(s.g_ready, 1);
    EXPECT_EQ(std::string(s.g_build_dir), (project / "build").string());
}

// A root named relative to the working folder is still logged in full.
TEST_F(CodegenApply, RelativeRootIsLoggedInFull) {
    // From work, "../proj/" names the same folder as project. The helper expects the absolute
    // path, with neither the dots nor the final slash.
    fs::current_path(work);
    setenv("RIVETTOONSTAGETARVO_PROJECT_ROOT", "../proj/", 1);
    testing::internal::CaptureStderr();
    apply();
    const std::string logged = testing::internal::GetCapturedStderr();
    expect_root_and_tool_logged(logged);
}

TEST_F(CodegenApply, ForcedWithSourcesPresentKeepsTheStamp) {
    make_sources(project, true, true);
    // Just the survival of the file is checked, in contrast to the unforced case, where apply
    // deletes it.
    write_text(project / ".brantovex_last_generate", "12\n");
    setenv("RIVETTOONSTAGETARVO_FORCE_SETUP", "yes", 1);
    const ApplySeen seen = apply();
    EXPECT_EQ(seen.force_setup, 1);
    EXPECT_EQ(seen.setup_required, 1);
    EXPECT_TRUE(fs::exists(project / ".brantovex_last_generate"));
}

TEST_F(CodegenApply, SourcesMissingForcesTheWizardWithTheLoopBreakerNote) {
    // The game source exists but the backend source does not: having one of the two still counts
    // as sources missing.
    make_sources(project, true, false);
    write_text(project / ".brantovex_last_generate", std::to_string(std::time(nullptr)) + "\n");
    testing::internal::CaptureStderr();
    ApplySeen seen = apply();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.force_setup, 1);
    EXPECT_EQ(seen.setup_required, 1);
    ASSERT_NE(seen.generate_note, nullptr);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a prefix test; 0 means the note begins with that text.
    EXPECT_EQ(std::string(seen.generate_note).rfind("A Generate completed here recently", 0), 0u);
    // Forced: the description stays.
    setenv("RIVETTOONSTAGETARVO_FORCE_SETUP", "1", 1);
    seen = apply();
    EXPECT_STREQ(seen.generate_note, kCodegenConfig.action_description);
    EXPECT_EQ(seen.setup_required, 1);
    // No stamp: no note.
    unsetenv("RIVETTOONSTAGETARVO_FORCE_SETUP");
    // The variable is cleared first, so the absent stamp is the one reason left for the plain
    // description to return.
    fs::remove(project / ".brantovex_last_generate");
    seen = apply();
    EXPECT_STREQ(seen.generate_note, kCodegenConfig.action_description);
}

TEST_F(CodegenApply, WithoutABuildFolderOnlyGenerateIsOffered) {
    // A path of 1201 characters, the slash plus 1200 letters, for which the host ends up with no
    // build folder. Generating needs none and stays on offer; rebuild, PGO and the tool chain
    // callbacks drop out.
    setenv("RIVETTOONSTAGETARVO_BUILD_DIR", ("/" + std::string(1200, 'b')).c_str(), 1);
    CodegenHostConfig defaults = kCodegenConfig;
    // With no description of its own for this case, the configuration gets the host's default
    // note, checked word for word below.
    defaults.no_build_description = nullptr;
    const ApplySeen seen = apply(&defaults);
    EXPECT_EQ(seen.generate_offered, 1);
    EXPECT_TRUE(seen.has_generate);
    EXPECT_FALSE(seen.has_rebuild || seen.has_pgo || seen.has_toolchain_callbacks);
    EXPECT_EQ(seen.toolchain_offered, 0);
    EXPECT_EQ(seen.build_after_generate, 0);
    EXPECT_STREQ(seen.generate_label, "Generate sources\u2026");
    EXPECT_STREQ(seen.generate_done, "Sources generated. Rebuild manually, then relaunch.");
    EXPECT_STREQ(seen.generate_note,
                 "Regenerates generated/ with the local brantovex SDK. Build dir could not be "
                 "resolved \u2014 rebuild manually, then relaunch.");
}

TEST_F(CodegenApply, MissingGameConfigurationStopsAfterSetUpOffered) {
    CodegenHostConfig config = kCodegenConfig;
    // SetUp writes game.toml but no other.toml, so the project lacks the file this configuration
    // asks for. Set-up is already offered by then, and g_ready keeps the 0 from the fixture's
    // reset.
    config.game_config = "other.toml";
    const ApplySeen seen = apply(&config);
    EXPECT_EQ(seen.setup_offered, 1);
    EXPECT_EQ(seen.generate_offered, 0);
    EXPECT_EQ(seen.has_persist_setup, 0);
    EXPECT_EQ(codegen_host_state().g_ready, 0);
}

TEST_F(CodegenApply, PersistWritesBothSidecarsInFourPlaces) {
    make_sources(project, true, true);
    fs::create_directories(project / "build/bin");
    // Run for its effect on the host state, which the persist callbacks below rely on for the
    // project and build folders; the result is dropped.
    apply();
    fs::create_directories(work);
    // Makes the working folder differ from the project, so that the four places are four separate
    // folders.
    fs::current_path(work);
    write_text(project / "bios/scph.bin", "bios");
    // The BIOS path is relative and exists under the project, not under work, so it must be
    // resolved against the project root and is written in absolute form. The disc path is written
    // as given.
    ASSERT_EQ(host_persist_setup(nullptr, "discs/one.cue", "bios/scph.bin"), 0);
    const fs::path places[] = {project, work, project / "build/bin", project / "build"};
    for (const fs::path& place : places) {
        EXPECT_EQ(read_text(place / "bios.cfg"), (project / "bios/scph.bin").string() + "\n")
            << place;
        EXPECT_EQ(read_text(place / "disc.cfg"), "discs/one.cue\n") << place;
    }
    const CodegenHostState& s = codegen_host_state();
    EXPECT_EQ(s.g_wizard_bios_explicit, 1);
    EXPECT_EQ(std::string(s.g_wizard_bios), (project / "bios/scph.bin").string());
    // A null BIOS is no decision; a BIOS that resolves nowhere is "none".
    host_persist_setup(nullptr, nullptr, nullptr);
    EXPECT_TRUE(fs::exists(project / "bios.cfg"));
    // The two arguments act differently: the unresolvable BIOS deletes bios.cfg everywhere, while
    // the empty disc leaves each disc.cfg as it was. Since s is a reference, the check after the
    // loop sees the emptied BIOS path.
    host_persist_setup(nullptr, "", "missing.bin");
    for (const fs::path& place : places) {
        EXPECT_FALSE(fs::exists(place / "bios.cfg")) << place;
        EXPECT_EQ(read_text(place / "disc.cfg"), "discs/one.cue\n") << place;
    }
    EXPECT_STREQ(s.g_wizard_bios, "");
}

TEST_F(CodegenApply, PersistDiscSet) {
    make_sources(project, true, true);
    fs::create_directories(project / "build/bin");
    apply();
    const char* discs[] = {"a.cue", nullptr, "c.cue", "", "e-not-copied"};
    // The count of 4 keeps the fifth entry out. Of the four, the null in the middle becomes a
    // blank line so that c.cue stays disc 3, and the empty one at the end is dropped, which gives
    // three lines and a count of 3.
    ASSERT_EQ(host_persist_setup_discs(nullptr, discs, 4, ""), 0);
    EXPECT_EQ(read_text(project / "disc.cfg"), "a.cue\n\nc.cue\n");
    EXPECT_EQ(read_text(project / "build/disc.cfg"), "a.cue\n\nc.cue\n");
    EXPECT_EQ(codegen_host_state().g_wizard_disc_count, 3);
    // An empty BIOS string is still a decision, unlike a null one.
    EXPECT_EQ(codegen_host_state().g_wizard_bios_explicit, 1);
    // Nothing to write: the old file stays.
    const char* empty[] = {"", nullptr};
    // Both entries are blank, so trimming from the end leaves no disc at all.
    host_persist_setup_discs(nullptr, empty, 2, nullptr);
    EXPECT_EQ(read_text(project / "disc.cfg"), "a.cue\n\nc.cue\n");
}

}  // namespace
}  // namespace codegen_test
