// The widescreen and precision-geometry commands, run through the command
// table against the widescreen layer and the precision-geometry switches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace fs = std::filesystem;

namespace {

// Sends JSON command lines through run_command and compares the reply text, either whole or by
// field, prefix or tail where the rest can vary. Where a setting can be read directly, the tests
// check it too, so a reply cannot claim a change that did not happen. There is no fixture, and
// settings persist from one command to the next. Many steps therefore rely on the value left by
// the step before, and several tests finish by putting a setting back.
std::string error_of(const std::string& reply) { return reply_field(reply, "error"); }

TEST(WidescreenCommands, SettersRefuseMissingValuesAndChangeNothing) {
    EXPECT_EQ(run_command("{\"cmd\":\"ws_aspect\",\"num\":4,\"den\":3}"),
              "{\"id\":0,\"ok\":true,\"num\":4,\"den\":3}\n");
    // One case each for a zero denominator, an absent denominator and a negative numerator. All
    // three share one error text.
    for (const char* args : {"\"num\":16,\"den\":0", "\"num\":16", "\"num\":-4,\"den\":3"})
        EXPECT_EQ(error_of(run_command(std::string("{\"cmd\":\"ws_aspect\",") + args + "}")),
                  "need num>0 den>0 (4 3 = squash off)")
            << args;

    // Start from the cleared state, so that the check after the loop proves the refused commands
    // left it alone.
    gpu_ws_set_margin_override(-1);
    // An absent key, -2 and -7 are refused alike, while -1 is accepted further down as the request
    // to clear.
    for (const char* args : {"", ",\"value\":-2", ",\"value\":-7"})
        EXPECT_EQ(error_of(run_command(std::string("{\"cmd\":\"ws_margin\"") + args + "}")),
                  "missing value (>=0 to force, -1 to clear)")
            << args;
    EXPECT_EQ(ws_margin_override, -1);
    // A forced margin is reported in hex, so 12 reads 0xC, while the cleared state is reported as
    // plain -1.
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"ws_margin\",\"value\":12}"), "override"), "0xC");
    EXPECT_EQ(ws_margin_override, 12);
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"ws_margin\",\"value\":-1}"), "override"), "-1");
    EXPECT_LT(ws_margin_override, 0);  // back to the computed margin

    EXPECT_EQ(error_of(run_command("{\"cmd\":\"ws_hud_mode\"}")), "missing tag_rects (0|1)");
    // A nonzero value is stored as 1, so 3 comes back as 1.
    EXPECT_EQ(run_command("{\"cmd\":\"ws_hud_mode\",\"tag_rects\":3}"),
              "{\"id\":0,\"ok\":true,\"tag_rects\":1}\n");
    run_command("{\"cmd\":\"ws_hud_mode\",\"tag_rects\":0}");

    EXPECT_EQ(error_of(run_command("{\"cmd\":\"ws_aspect_cone_site\"}")), "missing address");
    // The error differs from the one for a missing address, which shows the hex string was
    // accepted and the command got as far as looking for the site.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"ws_aspect_cone_site\",\"address\":\"80012345\"}")),
              "aspect-cone site not configured");
}

TEST(WidescreenCommands, AbsentDefaultLetsNegativeValuesBeSet) {
    struct Case {
        const char* args;
        const char* reply;
    };
    // The order matters, since the empty row expects the -2 set by the row before it. Here -2 and
    // -5 are real values with different modes, unlike in ws_margin, and the last row leaves the
    // margin off.
    const Case cases[] = {
        {",\"m\":-2", "\"margin\":-2,\"mode\":\"adaptive\""},
        {"", "\"margin\":-2,\"mode\":\"adaptive\""},  // no key: no change
        {",\"m\":-5", "\"margin\":-5,\"mode\":\"whole-row\""},
        {",\"m\":24", "\"margin\":24,\"mode\":\"widen-cols\""},
        {",\"m\":0", "\"margin\":0,\"mode\":\"off\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_command(std::string("{\"cmd\":\"ws_backdrop_margin\"") + c.args + "}"),
                  std::string("{\"id\":0,\"ok\":true,") + c.reply + "}\n")
            << c.args;
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"ws_far_threshold\",\"t\":-40}"), "threshold"),
              "-40");
    // Leaving out the key reads the threshold without changing it, so -40 must survive.
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"ws_far_threshold\"}"), "threshold"), "-40");
    run_command("{\"cmd\":\"ws_far_threshold\",\"t\":0}");
    const std::string fix = run_command("{\"cmd\":\"zqv6_freshfix\"}");
    const std::string tail = ",\"validate_total\":0,\"validate_bad\":-1}\n";
    // Stops the test if the reply is too short. Otherwise the unsigned subtraction below would
    // wrap and substr would throw.
    ASSERT_GT(fix.size(), tail.size());
    EXPECT_EQ(fix.substr(fix.size() - tail.size()), tail) << fix;
}

TEST(WidescreenCommands, PgxpToleranceAsNumberOrStringAndSwitches) {
    struct Case {
        const char* tolerance;
        const char* shown;
    };
    // The rows run in order. A string that is not a number keeps the previous tolerance, so "x"
    // shows 0.500 after "0.5" but 0.750 after .75.
    const Case cases[] = {{"0.5", "0.500"},   {"2", "2.000"},      {"\"0.5\"", "0.500"},
                          {"\"x\"", "0.500"}, {"-1.25", "-1.250"}, {".75", "0.750"},
                          {"\"x\"", "0.750"}};
    for (const Case& c : cases) {
        const std::string reply =
            run_command(std::string("{\"cmd\":\"pgxp\",\"tolerance\":") + c.tolerance + "}");
        // The trailing comma makes the match cover the whole number and not just its first digits.
        EXPECT_NE(reply.find(std::string("\"tolerance\":") + c.shown + ","), std::string::npos)
            << c.tolerance << " -> " << reply;
    }
    const std::string on = run_command("{\"cmd\":\"pgxp\",\"culling\":5,\"cpu_mode\":1}");
    EXPECT_NE(on.find("\"cpu_mode\":1,"), std::string::npos) << on;
    EXPECT_NE(on.find("\"culling\":1,"), std::string::npos) << on;
    // A negative culling value means no change, so the 1 set just before must still be reported.
    const std::string kept = run_command("{\"cmd\":\"pgxp\",\"culling\":-1}");
    EXPECT_NE(kept.find("\"culling\":1,"), std::string::npos) << kept;
    run_command("{\"cmd\":\"pgxp\",\"culling\":0,\"cpu_mode\":0,\"tolerance\":0.5}");
    // Texture correction: set with geometry, or alone.
    gpu_texture_correction_set(0);
    run_command("{\"cmd\":\"pgxp\",\"texture\":1}");
    EXPECT_EQ(gpu_texture_correction_enabled(), 1u);
    // Without a texture key, the command must not switch texture correction off along with
    // geometry.
    run_command("{\"cmd\":\"pgxp\",\"geometry\":0}");
    EXPECT_EQ(gpu_texture_correction_enabled(), 1u);  // set again to its own value
    run_command("{\"cmd\":\"pgxp\",\"geometry\":0,\"texture\":0}");
    EXPECT_EQ(gpu_texture_correction_enabled(), 0u);
}

TEST(WidescreenCommands, ReadersAnswerWholeObjects) {
    // The register shadows end after LO (34 of them), before the 256 cap.
    const std::string gpr =
        run_command("{\"cmd\":\"pgxp_shadow\",\"space\":\"gpr\",\"count\":1000}");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(gpr.rfind("{\"id\":0,\"ok\":true,\"slots\":[{\"key\":\"0x00000000\",", 0), 0u) << gpr;
    // Keys count from 0, so the last of the 34 slots is 33, or 0x21, and 0x22 must not appear even
    // though 1000 were requested.
    EXPECT_NE(gpr.find("{\"key\":\"0x00000021\","), std::string::npos) << gpr;
    EXPECT_EQ(gpr.find("0x00000022"), std::string::npos) << gpr;
    EXPECT_EQ(gpr.substr(gpr.size() - 4), "}]}\n");
    // An address with nothing to show still gives a successful reply with an empty array, not an
    // error.
    EXPECT_EQ(run_command("{\"cmd\":\"pgxp_shadow\",\"space\":\"mem\",\"addr\":\"0x1F000000\"}"),
              "{\"id\":0,\"ok\":true,\"slots\":[]}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"pgxp_miss_ring\",\"count\":-1}"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"entries\":[]}\n");
    run_command("{\"cmd\":\"nclip_stats\",\"exact\":0}");  // exact starts on
    // The reply is built before the new value is applied, so it shows exact as 0 although the
    // command asks for 1. The enabled field is read from its getter because this test does not set
    // it.
    EXPECT_EQ(
        run_command("{\"cmd\":\"nclip_stats\",\"exact\":1}"),
        "{\"id\":0,\"ok\":true,\"enabled\":" + std::to_string(gpu_ws_precise_nclip_enabled()) +
            ",\"exact\":0,\"hits\":0,\"fallbacks\":0,\"disagreements\":0,\"funcs\":[],"
            "\"sites\":[]}\n");
    EXPECT_EQ(gte_nclip_exact_enabled(), 1);  // applied after the reply
    run_command("{\"cmd\":\"nclip_stats\",\"exact\":0}");
    const std::string geom = run_command("{\"cmd\":\"geom_correction\"}");
    EXPECT_NE(geom.find("\"word\":{\"lookups\":0,"), std::string::npos) << geom;
    // Checking the final brackets and newline shows that the nested reply was not cut short.
    EXPECT_EQ(geom.substr(geom.size() - 4), "}}}\n");
    const std::string ring = run_command("{\"cmd\":\"ws_backdrop_ring\"}");
    EXPECT_EQ(ring.rfind("{\"id\":0,\"ok\":true,\"seq\":", 0), 0u) << ring;
    const std::string groups = run_command("{\"cmd\":\"ws_ui_groups\"}");
    EXPECT_EQ(groups.rfind("{\"id\":0,\"ok\":true,\"active\":", 0), 0u) << groups;
    EXPECT_EQ(run_command("{\"cmd\":\"ws_dome_probe\"}"),
              "{\"id\":0,\"ok\":true,\"n\":0,\"funcs\":[]}\n");
    const std::string tags = run_command("{\"cmd\":\"ws_tag_stats\"}");
    EXPECT_NE(tags.find("\"background\":{\"tag_calls\":"), std::string::npos) << tags;
    EXPECT_EQ(run_command("{\"cmd\":\"ws_dome\",\"on\":0}"),
              "{\"id\":0,\"ok\":true,\"on\":0,\"num\":16,\"den\":9}\n");
    const std::string stretch =
        run_command("{\"cmd\":\"ws_dbg_stretch\",\"lo\":\"A0012340\",\"clut\":\"12345\"}");
    // The address loses its top bits, so A0012340 becomes 00012340, and clut keeps only its low 16
    // bits, so 12345 becomes 2345.
    EXPECT_NE(stretch.find("\"lo\":\"00012340\""), std::string::npos) << stretch;
    EXPECT_NE(stretch.find("\"clut\":\"2345\""), std::string::npos) << stretch;
}

TEST(WidescreenCommands, CensusSwitchAndDumpUnderTheWorkingFolder) {
    const fs::path old = fs::current_path();
    // The process id keeps runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("bx_ws_cmd_" + std::to_string(::getpid()));
    // The extra work level gives "../c.csv" a place to land inside the test's own folder, where
    // its absence can be checked and cleanup would still reach it.
    fs::create_directories(dir / "work");
    fs::current_path(dir / "work");
    EXPECT_EQ(run_command("{\"cmd\":\"ws_census\",\"action\":\"on\"}")
                  .rfind("{\"id\":0,\"ok\":true,\"on\":1,\"seq\":", 0),
              0u);
    // Actions are case-sensitive. "On" is not recognised, so the command falls through to the
    // range check and fails there.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"ws_census\",\"action\":\"On\"}")),
              "missing start/end (or action on|off)");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"ws_census\",\"start\":0}")),
              "missing start/end (or action on|off)");
    // The range is valid in both cases, so the path alone causes the refusal: one climbs out of
    // the working folder and the other is absolute.
    for (const char* bad : {"../c.csv", "/tmp/c.csv"})
        EXPECT_EQ(error_of(run_command(std::string("{\"cmd\":\"ws_census\",\"start\":0,\"end\":9,"
                                                   "\"out\":\"") +
                                       bad + "\"}")),
                  "path refused")
            << bad;
    EXPECT_FALSE(fs::exists(dir / "c.csv"));
    // With no out key, the dump takes its default name relative to the current folder, which is
    // why the test moved into a temporary one.
    const std::string dump = run_command("{\"cmd\":\"ws_census\",\"start\":0,\"end\":9}");
    EXPECT_EQ(reply_field(dump, "path"), "psx_census.csv") << dump;
    run_command("{\"cmd\":\"ws_census\",\"action\":\"off\"}");
    // Go back before deleting, or the process would be left in a folder that no longer exists and
    // later relative paths would fail.
    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace
