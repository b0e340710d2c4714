// The packages the build puts beside the program: every compiled-in plugin
// is declared by one, with the options the plugin reads, so the launcher can
// switch it on; and the program's own audit passes over them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_options.h"
#include "plugin_harness.h"

namespace BrantovexV4::test {
namespace {

TEST(BundledPackages, DeclareEveryCompiledInPlugin) {
    const ModPluginAudit audit = mod_audit_registered_plugins({BX_BUNDLED_MODS});
    EXPECT_TRUE(audit.errors.empty()) << audit.errors.front();
    EXPECT_TRUE(audit.undeclared.empty()) << audit.undeclared.front();
    const std::vector<std::string> ids = {"psx.8mb-ram",        "psx.bezel",
                                          "psx.cd-speed",       "psx.fast-loading",
                                          "psx.pgxp",           "rivetto.timing",
                                          "rivetto.widescreen"};
    EXPECT_EQ(mod_registered_plugin_ids(), ids);
    EXPECT_EQ(audit.declared, ids);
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
    for (const auto& r : reads)
        for (const char* option : r.options)
            EXPECT_NE(find_option(package(r.package), r.feature, option), nullptr)
                << r.package << " " << option;
    const ModPackage& bezel = package("psx.enhancement.bezel");
    ASSERT_EQ(bezel.resources.size(), 1u);
    EXPECT_EQ(bezel.resources[0].id, "artwork");
    EXPECT_EQ(bezel.resources[0].feature, bezel.plugins.at(0).feature);
}

TEST(BundledPackages, PassTheProgramsAudit) {
    const fs::path work =
        fs::temp_directory_path() / ("bundled_audit_" + std::to_string(getpid()));
    fs::create_directories(work);
    const RunResult r = run_program({BX_PROGRAM, "--audit-mod-plugins", BX_BUNDLED_MODS}, work);
    fs::remove_all(work);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("mod plugin audit: 7 manifest(s), 7 declared id(s), 7 registered id(s)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("mod plugin audit: PASS\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace BrantovexV4::test
