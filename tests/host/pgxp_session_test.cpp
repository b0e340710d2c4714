// The precision settings a run starts with: configuration, the plugin's
// request and the four environment switches, applied to precision geometry
// and the GPU's texture correction.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/pgxp.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/pgxp_session.h"

namespace {

// Runs a table of configurations, plugin requests and environment values through
// psx_pgxp_session_arm and checks the result in three places: the returned decisions, the live
// settings of geometry and GPU, and the report of the inputs. The order here is geometry,
// texturing, CPU mode, culling, and Case::env and the expected decisions follow it. A request has
// to be made before arming, because arming consumes it. The settings outlive a call, so the test
// ends by putting them back.
const char* const kSwitches[4] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING",
                                  "PSX_PGXP_CPU_MODE", "PSX_PGXP_CULLING"};

// One row of the table. The three request values go to pgxp_mod_request as they are, and an empty
// env list leaves all four variables unset.
struct Case {
    const char* name;
    PgxpSessionConfig config;
    int request, request_cpu, request_cull;
    const char* env[4];  // null: unset
    PgxpSessionDecisions want;
};

// The rows pin the precedence: a set variable beats both request and configuration, a mod-only
// configuration counts only with a request, and culling needs geometry. For example, a request for
// geometry and culling with the geometry variable at "0" leaves only texture correction on.
TEST(PgxpSession, ConfigurationRequestAndEnvironmentCombine) {
    const PgxpSessionConfig off = {0, 0, 0, 0.5f, 1, 0, 0};
    const PgxpSessionConfig geometry_mod_only = {1, 0, 0, 0.5f, 1, 0, 1};
    const PgxpSessionConfig texturing = {0, 1, 0, 0.5f, 1, 0, 0};
    const Case cases[] = {
        {"plugin asks for everything", off, 1, 1, 1, {}, {1, 1, 1, 1}},
        {"mod only without a request", geometry_mod_only, 0, 0, 0, {}, {0, 0, 0, 0}},
        {"geometry switched off, culling asked",
         off,
         1,
         0,
         1,
         {"0", nullptr, nullptr, nullptr},
         {0, 1, 0, 0}},
        {"culling switched on without geometry",
         off,
         0,
         0,
         0,
         {nullptr, nullptr, nullptr, "1"},
         {0, 0, 0, 0}},
        {"culling switched on with geometry",
         off,
         0,
         0,
         0,
         {"yes", nullptr, nullptr, "1"},
         {1, 0, 0, 1}},
        {"an empty value is off",
         texturing,
         0,
         0,
         0,
         {nullptr, "", nullptr, nullptr},
         {0, 0, 0, 0}},
        {"configuration alone", texturing, 0, 0, 0, {}, {0, 1, 0, 0}},
        {"CPU mode only with the request's", off, 1, 0, 0, {}, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets or clears all four variables each time, so nothing carries over from the previous
        // row.
        for (int i = 0; i < 4; i++) {
            if (c.env[i])
                setenv(kSwitches[i], c.env[i], 1);
            else
                unsetenv(kSwitches[i]);
        }
        pgxp_mod_request(c.request, c.request_cpu, c.request_cull);
        // 9 is neither on nor off, so a decision that arming failed to write would show up.
        PgxpSessionDecisions got{9, 9, 9, 9};
        PgxpSessionReport report{};
        psx_pgxp_session_arm(&got, &c.config, &report);
        EXPECT_EQ(got.geometry_correction, c.want.geometry_correction);
        EXPECT_EQ(got.texture_correction, c.want.texture_correction);
        EXPECT_EQ(got.cpu_mode, c.want.cpu_mode);
        EXPECT_EQ(got.culling, c.want.culling);
        // Applied, and the request taken.
        EXPECT_EQ(uint32_t(gte_geometry_correction_enabled()), c.want.geometry_correction);
        EXPECT_EQ(gpu_texture_correction_enabled(), c.want.texture_correction);
        EXPECT_EQ(uint32_t(pgxp_cpu_mode()), c.want.cpu_mode);
        EXPECT_EQ(uint32_t(pgxp_culling()), c.want.culling);
        // Either correction alone enables PGXP; CPU mode and culling do not enter into it.
        EXPECT_EQ(pgxp_enabled(), int(c.want.geometry_correction || c.want.texture_correction));
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
        // The report shows the inputs: -1 for an unset variable.
        const int32_t env[4] = {report.env_geometry, report.env_texturing, report.env_cpu_mode,
                                report.env_culling};
        // A set variable counts as on unless it is empty or starts with '0': "yes" gives 1, "" and
        // "0" give 0.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(env[i], c.env[i] ? int32_t(c.env[i][0] != '\0' && c.env[i][0] != '0') : -1)
                << kSwitches[i];
        EXPECT_EQ(report.plugin_requested, c.request);
        EXPECT_EQ(report.plugin_culling, c.request && c.request_cull);
        EXPECT_EQ(report.mod_only, int32_t(c.config.mod_only));
        // The report holds the configured value, not the outcome: in the empty-value row it is 1
        // although texture correction ends up off.
        EXPECT_EQ(report.config_texturing, int32_t(c.config.perspective_texturing));
    }
    for (const char* name : kSwitches) unsetenv(name);
    // The configuration's fine settings go through as they are.
    const PgxpSessionConfig fine = {0, 0, 0, -1.0f, 0, 1, 0};
    // Both output pointers may be null; the settings are applied all the same.
    psx_pgxp_session_arm(nullptr, &fine, nullptr);
    EXPECT_EQ(pgxp_tolerance(), -1.0f);
    EXPECT_EQ(pgxp_position_fallback(), 0);
    EXPECT_EQ(pgxp_preserve_projection(), 1);
    pgxp_mod_request(1, 1, 1);
    // A reset drops a pending request, which the next arming would otherwise pick up.
    psx_pgxp_session_reset();
    EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
    psx_pgxp_session_arm(nullptr, &off, nullptr);
    pgxp_set_tolerance(0.5f);
    pgxp_set_position_fallback(1);
    pgxp_set_preserve_projection(0);
}

}  // namespace
