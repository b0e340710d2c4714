// The packages the build puts beside the program: every compiled-in plugin
// is declared by one, with the options the plugin reads, so the launcher can
// switch it on; and the program's own audit passes over them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/frontend/frontend_gl.h"
#include "host/frontend/frontend_settings.h"
#include "host/host_fixture.h"
#include "host/settings/runtime_settings_record.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_options.h"
#include "plugin_harness.h"

namespace BrantovexV4::test {
namespace {

// These tests hold the bundled packages against the plugins compiled into the program, from the
// inside out. The first two compare manifests with the registry and with the options the plugins
// read. The third runs the program's audit as a separate process, and the last starts the mod
// runtime on a temporary tree and follows stored choices to the settings they change. Adding a
// plugin or package means updating the id list and the counts in the expected audit line.
TEST(BundledPackages, DeclareEveryCompiledInPlugin) {
    const ModPluginAudit audit = mod_audit_registered_plugins({BX_BUNDLED_MODS});
    // The streamed front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(audit.errors.empty()) << audit.errors.front();
    EXPECT_TRUE(audit.undeclared.empty()) << audit.undeclared.front();
    // Vectors compare in order, so a new id has to go in its sorted place.
    const std::vector<std::string> ids = {"psx.8mb-ram",       "psx.bezel", "psx.cd-speed",
                                          "psx.fast-loading",  "psx.pgxp",  "rivetto.timing",
                                          "rivetto.widescreen"};
    EXPECT_EQ(mod_registered_plugin_ids(), ids);
    EXPECT_EQ(audit.declared, ids);
    // One manifest for each plugin: seven of both.
    EXPECT_EQ(audit.manifests, ids.size());
}

using BundledOptions = PluginHarness;

TEST_F(BundledOptions, DeclareWhatThePluginsRead) {
    const struct {
        const char* package;
        const char* feature;
        std::vector<const char*> options;
    } reads[] = {
        {"psx.enhancement.fast-loading", "fast-loading", {"uncapped", "multiplier"}},
        {"psx.enhancement.cd-speed", "cd-speed", {"instant", "multiplier", "instant_budget"}},
        {"psx.enhancement.pgxp", "pgxp", {"culling", "cpu_mode"}},
        {"rivetto.enhancement.widescreen", "widescreen", {"aspect"}},
        {"rivetto.accessibility.timing", "judgement", {"offset_ms", "early_ms", "late_ms"}},
    };
    // Expectations do not stop the loop, so one run reports every option that is missing.
    for (const auto& r : reads)
        for (const char* option : r.options)
            EXPECT_NE(find_option(package(r.package), r.feature, option), nullptr)
                << r.package << " " << option;
    const ModPackage& bezel = package("psx.enhancement.bezel");
    // An assertion, because the lines below index the first resource and would read past an empty
    // list.
    ASSERT_EQ(bezel.resources.size(), 1u);
    EXPECT_EQ(bezel.resources[0].id, "artwork");
    // The resource must hang on the same feature as the plugin, so that enabling that one feature
    // brings both.
    EXPECT_EQ(bezel.resources[0].feature, bezel.plugins.at(0).feature);
}

TEST(BundledPackages, PassTheProgramsAudit) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path work = fs::temp_directory_path() / ("bundled_audit_" + std::to_string(getpid()));
    fs::create_directories(work);
    const RunResult r = run_program({BX_PROGRAM, "--audit-mod-plugins", BX_BUNDLED_MODS}, work);
    // Removed before the checks; the exit code and both streams are already held in r.
    fs::remove_all(work);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("mod plugin audit: 7 manifest(s), 7 declared id(s), 7 registered id(s)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("mod plugin audit: PASS\n"), std::string::npos) << r.out;
}

// The whole road from the player's stored choices: state.toml names
// features of the bundled packages, the commit resolves them, and only the
// plugins of enabled features run, with the stored values and resources.
TEST(BundledPackages, StoredChoicesReachThePluginsThroughACommit) {
    const fs::path root =
        fs::temp_directory_path() / ("bundled_commit_" + std::to_string(getpid()));
    // A crashed run that had the same process id may have left its tree, and stale files would mix
    // with the new ones.
    fs::remove_all(root);
    // This also creates "mods", which must exist before the copy below can create "bundled" inside
    // it.
    fs::create_directories(root / "mods/installed");
    fs::copy(BX_BUNDLED_MODS, root / "mods/bundled", fs::copy_options::recursive);
    write_text(root / "GAME.EXE", "PS-X EXE boot executable");
    write_text(root / "disc.bin", "disc");
    write_text(root / "art.png", "png");
    // The choices are written as a TOML string, boolean and integer, and the checks below expect
    // each to arrive in the form its plugin understands. Timing is listed but disabled, and
    // fast-loading is not listed at all.
    write_text(root / "mods/state.toml",
               "format_version = 2\n"
               "\n[[feature]]\npackage_id = \"rivetto.enhancement.widescreen\"\n"
               "id = \"widescreen\"\nenabled = true\n[feature.values]\naspect = \"16:9\"\n"
               "\n[[feature]]\npackage_id = \"psx.enhancement.cd-speed\"\nid = \"cd-speed\"\n"
               "enabled = true\n[feature.values]\ninstant = true\ninstant_budget = 64\n"
               "\n[[feature]]\npackage_id = \"psx.enhancement.bezel\"\nid = \"bezel\"\n"
               "enabled = true\n[feature.resources]\nartwork = \"" +
                   (root / "art.png").string() +
                   "\"\n"
                   "\n[[feature]]\npackage_id = \"rivetto.accessibility.timing\"\n"
                   "id = \"judgement\"\nenabled = false\n");
    std::string error;
    // Initialising comes first and the commit second; activation then runs what was committed.
    // Both are assertions because the later steps mean nothing without them.
    ASSERT_TRUE(
        mod_runtime_initialize(root / "mods", "BXSAMPLE", 0x80010000u, root / "GAME.EXE", &error))
        << error;
    ASSERT_TRUE(mod_runtime_commit(root / "disc.bin", &error)) << error;

    // Set after the commit and just before activation, so any change seen below was made by a
    // plugin.
    g_settings.mod.load_wall_multiplier = g_settings.mod.disc_speed_divisor =
        g_settings.mod.disc_instant_rate = -1;
    g_bezel_path.clear();
    ::testing::internal::CaptureStdout();
    mod_runtime_activate_plugins();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("brantovex: mod selected fixed display aspect 16:9\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("rivetto widescreen: 16:9\n"), std::string::npos) << out;
    // Divisor 0 with rate 64 is the instant mode with the stored budget; the plugin's fallback
    // budget would have given 32.
    EXPECT_EQ(g_settings.mod.disc_speed_divisor, 0);
    EXPECT_EQ(g_settings.mod.disc_instant_rate, 64);
    EXPECT_EQ(g_bezel_path, (root / "art.png").string());
    // Switched off, or never chosen: their plugins stay silent.
    EXPECT_EQ(out.find("rivetto timing"), std::string::npos) << out;
    // Still the -1 set above: fast-loading would have written its default of 4 had it run.
    EXPECT_EQ(g_settings.mod.load_wall_multiplier, -1);

    g_bezel_path.clear();
    write_text(root / "broken/bundled", "");  // a failed start empties the runtime
    // The result is ignored because failure is the aim: "bundled" is a plain file here, where the
    // first tree had a directory. Later tests in this process then find no committed plan.
    mod_runtime_initialize(root / "broken", "", 0, {}, nullptr);
    fs::remove_all(root);
}

}  // namespace
}  // namespace BrantovexV4::test
