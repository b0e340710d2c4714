// The five enhancement plugins and the game's widescreen choice, activated
// over the bundled packages: what each hands its setter for the values a
// player (or a hand-edited selection file) may give.
#include <gtest/gtest.h>

#include <string>

#include "host/frontend/frontend_gl.h"
#include "host/frontend/frontend_settings.h"
#include "host/settings/runtime_settings_record.h"
#include "mods/plugins/plugin_options.h"
#include "plugin_harness.h"
#include "runtime/core/memory.h"
#include "runtime/core/pgxp.h"

namespace BrantovexV4::test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// These tests activate one bundled package at a time through run() and then read what its plugin
// left in process-wide state: g_settings, g_bezel_path, the pending geometry and RAM requests, and
// the two output streams. That state outlives a test, so SetUp writes known starting values and
// the table tests call it again before a row whose result could be confused with the row before.
// TearDown withdraws the requests before the harness drops its catalogue.
class BuiltinPlugins : public PluginHarness {
protected:
    void SetUp() override {
        PluginHarness::SetUp();
        // No accepted option in these tests produces -1, so a setting still at -1 afterwards was
        // never written.
        g_settings.mod.load_wall_multiplier = g_settings.mod.load_release_frames = -1;
        g_settings.mod.disc_speed_divisor = g_settings.mod.disc_instant_rate = -1;
        // The manifest's default aspect is 21:9, so starting from 4:3 shows whether the plugin
        // wrote at all. For the row that chooses 4:3 only the printed line tells.
        g_settings.video.aspect_num = 4;
        g_settings.video.aspect_den = 3;
        g_settings.ws.adaptive_view = 0;
        // The adaptive choice is expected to turn this 16 into 0, while the fixed aspects must
        // leave it alone.
        g_settings.ws.adaptive_max_num = 16;
        g_settings.ws.adaptive_max_den = 9;
        g_bezel_path.clear();
        g_settings.video.renderer = 0;
    }
    void TearDown() override {
        // Requests wait for a later start, so one left pending would be picked up by the next test
        // that takes or applies it.
        pgxp_mod_request(0, 0, 0);
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        g_bezel_path.clear();
        PluginHarness::TearDown();
    }
    // Activation with both streams captured.
    void run(const std::string& id, const Values& values = {}, const std::string& resource = "",
             const std::string& path = "") {
        // GoogleTest allows one capture per stream at a time, so both are ended before run()
        // returns and can be called again. Text printed outside the activation is not collected.
        CaptureStdout();
        CaptureStderr();
        activate(id, values, resource, path);
        out_ = GetCapturedStdout();
        err_ = GetCapturedStderr();
    }
    // Output of the latest run() only; each run replaces both strings.
    std::string out_, err_;
};

// Leading blanks, tabs and a plus sign are accepted, but a trailing blank is not. The last two
// rows with large numbers pin the edge: -2^63 parses, while 2^63 is refused instead of being
// clamped to INT64_MAX.
TEST(PluginOptionNumbers, AreWholeDecimalIntegersAndNothingElse) {
    const struct {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"4", true, 4},
        {" \t+12", true, 12},
        {"-3", true, -3},
        {"0", true, 0},
        {"x4", false, 0},
        {"4x", false, 0},
        {"4 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
    };
    for (const auto& c : cases) {
        // The value is compared only after a successful parse, so the table sets no rule for what
        // a failed one leaves behind.
        int64_t value = 77;
        EXPECT_EQ(plugin_parse_number(c.text, &value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(BuiltinPlugins, LoadingAndDiscSpeedOptionsReachTheirSetters) {
    const std::string fast = "psx.enhancement.fast-loading", cd = "psx.enhancement.cd-speed";
    const std::string too_long(31, '1');  // 32 bytes with the NUL: one too many
    const struct {
        std::string package;
        Values values;
        // A -1 expects the setting to stay untouched. "uncapped" gives load multiplier 0 whatever
        // "multiplier" says, and "instant" gives divisor 0 with a rate, which is 32 when the
        // budget is empty or 0.
        int load_multiplier, divisor, instant_rate;
        // Compared whole, newline included. The oversized 4294967297 is 2^32 + 1: cut to 32 bits
        // it would become a valid 1, so the message must show it held at 4294967295.
        const char* refusal;  // on standard error, "" for none
    } cases[] = {
        {fast, {}, 4, -1, -1, ""},  // the manifest's defaults
        {fast, {{"uncapped", "true"}, {"multiplier", "9"}}, 0, -1, -1, ""},
        {fast, {{"uncapped", "True"}, {"multiplier", "9"}}, 9, -1, -1, ""},  // exact "true" only
        {fast, {{"multiplier", "x4"}}, 4, -1, -1, ""},
        {fast, {{"multiplier", "0"}}, 4, -1, -1, ""},
        {fast, {{"multiplier", "-7"}}, 4, -1, -1, ""},
        {fast, {{"multiplier", " 1024"}}, 1024, -1, -1, ""},
        {fast, {{"multiplier", too_long}}, 4, -1, -1, ""},  // too long: absent
        {fast,
         {{"multiplier", "1025"}},
         -1,
         -1,
         -1,
         "brantovex: mod rejected load acceleration (multiplier 1025, release frames 0)\n"},
        // Beyond 32 bits: refused, never wrapped round to a small multiplier.
        {fast,
         {{"multiplier", "4294967297"}},
         -1,
         -1,
         -1,
         "brantovex: mod rejected load acceleration (multiplier 4294967295, release frames 0)\n"},
        {cd, {}, -1, 4, -1, ""},
        {cd, {{"multiplier", "8"}}, -1, 8, -1, ""},
        {cd, {{"multiplier", "x4"}}, -1, 4, -1, ""},
        {cd, {{"multiplier", "0"}}, -1, 4, -1, ""},
        {cd, {{"instant", "true"}}, -1, 0, 32, ""},
        {cd, {{"instant", "true"}, {"instant_budget", ""}}, -1, 0, 32, ""},
        {cd, {{"instant", "true"}, {"instant_budget", "0"}}, -1, 0, 32, ""},
        {cd, {{"instant", "true"}, {"instant_budget", "256"}, {"multiplier", "8"}}, -1, 0, 256, ""},
        {cd,
         {{"instant", "true"}, {"instant_budget", "257"}},
         -1,
         -1,
         -1,
         "brantovex: mod rejected disc speed (divisor 0, instant budget 257)\n"},
        {cd,
         {{"multiplier", "1025"}},
         -1,
         -1,
         -1,
         "brantovex: mod rejected disc speed (divisor 1025, instant budget 0)\n"},
    };
    for (const auto& c : cases) {
        std::string trace = c.package;
        for (const auto& v : c.values) trace += " " + v.first + "=" + v.second;
        SCOPED_TRACE(trace);
        // Puts every setting back to -1, or a refused row would still show the numbers of the
        // accepted row before it.
        SetUp();
        run(c.package, c.values);
        EXPECT_EQ(g_settings.mod.load_wall_multiplier, c.load_multiplier);
        // An accepted load multiplier always comes with 0 release frames. Refused rows and the
        // disc speed rows leave both at -1.
        EXPECT_EQ(g_settings.mod.load_release_frames, c.load_multiplier < 0 ? -1 : 0);
        EXPECT_EQ(g_settings.mod.disc_speed_divisor, c.divisor);
        EXPECT_EQ(g_settings.mod.disc_instant_rate, c.instant_rate);
        EXPECT_EQ(err_, c.refusal);
    }
}

TEST_F(BuiltinPlugins, PrecisionGeometryAndRamAreRequestedForTheNextStart) {
    const struct {
        Values values;
        int cpu, cull;
    } cases[] = {
        {{}, 0, 0},
        {{{"cpu_mode", "true"}}, 1, 0},
        {{{"culling", "true"}, {"cpu_mode", "yes"}}, 0, 1},
    };
    for (const auto& c : cases) {
        // Clears what the previous row requested, so the take below can only find this run's
        // request.
        pgxp_mod_request(0, 0, 0);
        run("psx.enhancement.pgxp", c.values);
        // Neither flag can legitimately be -1, so a take that fails to write its outputs is
        // noticed.
        int cpu = -1, cull = -1;
        EXPECT_EQ(pgxp_mod_request_take(&cpu, &cull), 1);
        // Only the exact text "true" switches a flag on: "yes" for cpu_mode is expected as 0.
        EXPECT_EQ(cpu, c.cpu);
        EXPECT_EQ(cull, c.cull);
    }

    run("psx.enhancement.8mb-ram");
    // The call returns the address mask, one less than the size: 0x7FFFFF for 8 MiB.
    EXPECT_EQ(psx_ram_apply_size_request(), 8u * 1024 * 1024 - 1);
    // A start without the package asks for the stock 2 MiB again.
    run("psx.enhancement.pgxp");
    // Nothing resets the size between the two runs, so the return to mask 0x1FFFFF has to come
    // from the activation itself.
    EXPECT_EQ(psx_ram_apply_size_request(), 2u * 1024 * 1024 - 1);
}

TEST_F(BuiltinPlugins, BezelTakesTheChosenImageOrSaysThereIsNone) {
    // The slash and 1,022 letters make 1,023 characters, the longest path accepted; one more
    // letter makes the refused path in the table below.
    const std::string longest = "/" + std::string(1022, 'b');  // 1,024 bytes with the NUL
    run("psx.enhancement.bezel", {}, "artwork", longest);
    EXPECT_EQ(g_bezel_path, longest);
    // Choosing an image also moves the renderer from 0 to 1, and the rows without an image must
    // leave it at 0.
    EXPECT_EQ(g_settings.video.renderer, 1);
    EXPECT_EQ(out_, "brantovex: mod selected bezel artwork " + longest + "\n");

    const struct {
        const char* what;
        std::string resource, path;
    } none[] = {
        {"no resource chosen", "", ""},
        {"another resource", "frame", "/art.png"},
        {"a path too long", "artwork", longest + "b"},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.what);
        // Clears the path and renderer that the successful run above, or an earlier row, left set.
        SetUp();
        run("psx.enhancement.bezel", {}, c.resource, c.path);
        EXPECT_EQ(out_, "brantovex: bezel artwork enabled with no image selected\n");
        // A missing image is reported on standard output and does not count as an error.
        EXPECT_EQ(err_, "");
        EXPECT_EQ(g_bezel_path, "");
        EXPECT_EQ(g_settings.video.renderer, 0);
    }
}

TEST_F(BuiltinPlugins, WidescreenSetsTheAspectAndSaysWhatItRead) {
    const struct {
        Values values;
        int num, den, adaptive, max_num;
        // The text the plugin read, which can differ from the aspect it applied: "32:9" is
        // reported as read, yet the aspect becomes 21:9. The overlong name is never read, so the
        // default is reported instead.
        const char* said;
    } cases[] = {
        {{}, 21, 9, 0, 16, "21:9"},  // the manifest's default
        {{{"aspect", "4:3"}}, 4, 3, 0, 16, "4:3"},
        {{{"aspect", "16:9"}}, 16, 9, 0, 16, "16:9"},
        {{{"aspect", "adaptive"}}, 16, 9, 1, 0, "adaptive"},
        {{{"aspect", "32:9"}}, 21, 9, 0, 16, "32:9"},
        {{{"aspect", "a-very-long-name"}}, 21, 9, 0, 16, "21:9"},  // 17 bytes: absent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // Restores 4:3 and the adaptive limits, since the adaptive row changes a limit that the
        // next row expects at 16.
        SetUp();
        run("rivetto.enhancement.widescreen", c.values);
        EXPECT_EQ(g_settings.video.aspect_num, c.num);
        EXPECT_EQ(g_settings.video.aspect_den, c.den);
        EXPECT_EQ(g_settings.ws.adaptive_view, c.adaptive);
        EXPECT_EQ(g_settings.ws.adaptive_max_num, c.max_num);
        // Searched for and not compared whole, because the aspect setter prints a line of its own
        // to the same stream.
        EXPECT_NE(out_.find(std::string("rivetto widescreen: ") + c.said + "\n"), std::string::npos)
            << out_;
        EXPECT_EQ(err_, "");
    }
}

}  // namespace
}  // namespace BrantovexV4::test
