// The frame's header on the dashboard: "Credits" joins the view buttons only
// when the host gave a credits text, and leads to the credits page.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fakes/launcher_host_fake.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/settings/imgui_probe.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_theme.h"

namespace {

TEST(FrameHeader, CreditsButtonOnlyWithACreditsText) {
    launcher_host_fake_reset();
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    launcher_host_fake_fill_psx(&config, "Game");
    auto m = std::make_unique<LauncherModel>();
    std::memset(m.get(), 0, sizeof *m);
    launcher_model_init(m.get(), &settings, &config, nullptr);
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    ImGuiProbe probe(1100, 800);
    probe.draw = [&] {
        // The probe's own window lets the mouse through to the launcher's.
        ImGui::GetCurrentWindow()->Flags |= ImGuiWindowFlags_NoMouseInputs;
        draw_ui(m.get(), &theme, 1100);
    };

    EXPECT_TRUE(probe.find("##launcher", "Settings").found);
    EXPECT_FALSE(probe.find("##launcher", "Credits").found);
    for (const char* text : {"", "Music by A. Composer"}) {
        m->credits = text;
        const ImGuiProbe::Item credits = probe.find("##launcher", "Credits");
        EXPECT_EQ(credits.found, text[0] != '\0') << '"' << text << '"';
        if (!credits.found) continue;
        probe.click(credits.at);
        EXPECT_EQ(m->view, 6);
        probe.frame();
        EXPECT_NE(ImGuiProbe::window("credits_page"), nullptr);
    }
}

}  // namespace
