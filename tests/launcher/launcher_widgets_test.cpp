// The launcher's shared widgets on a windowless ImGui context.
#include <gtest/gtest.h>

#include <string>

#include "imgui_frame.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// Checks the widgets by what they leave behind: a filled buffer, a returned string, a reported
// press or the rectangle of the last item. Text widths are measured with the current font instead
// of being fixed numbers, so those tests need an open frame; the path test is plain string work
// without a context. The ellipsis is spelled as its three UTF-8 bytes, which matters where the
// buffer is cut.
const char kEllipsis[] = "\xE2\x80\xA6";

TEST(LauncherWidgets, ElideLeft) {
    ImGuiFrame f;
    f.begin();
    const float ell = ImGui::CalcTextSize(kEllipsis).x, one = ImGui::CalcTextSize("f").x;
    char out[64];
    // A width equal to the text's own still fits. Otherwise the end of the text is kept: room for
    // the ellipsis and one letter leaves "f".
    const struct {
        float width;
        std::string want;
    } cases[] = {
        {1000, "abcdef"},
        {ImGui::CalcTextSize("abcdef").x, "abcdef"},
        {ell + one, std::string(kEllipsis) + "f"},
        {ell + 2 * one, std::string(kEllipsis) + "ef"},
        {ell, kEllipsis},  // no candidate fits
        {ell - 1, kEllipsis},
    };
    for (const auto& c : cases) {
        elide_left("abcdef", c.width, out, sizeof out);
        EXPECT_EQ(std::string(out), c.want) << c.width;
    }
    // Three bytes hold two of text and the terminator, so the cut falls inside the ellipsis.
    elide_left("abcdef", ell + one, out, 3);  // cut to the buffer
    EXPECT_EQ(std::string(out), std::string(kEllipsis).substr(0, 2));
    elide_left(nullptr, 10, out, sizeof out);
    EXPECT_EQ(std::string(out), "");
    f.end();
}

TEST(LauncherWidgets, AssetPaths) {
    // Backslashes become slashes in both parts, and a slash is added after the base if it lacks
    // one. A drive counts as absolute only with a slash behind it, so "C:" alone is joined to the
    // base.
    const struct {
        const char* relative;
        const char* base;
        const char* want;
    } cases[] = {
        {"C:\\x\\y.png", "/opt/app/", "C:/x/y.png"},
        {"fonts/a.ttf", "D:\\app\\", "D:/app/fonts/a.ttf"},
        {"fonts/a.ttf", "/opt/app", "/opt/app/fonts/a.ttf"},
        {"1:/a.png", "/opt/app/", "/opt/app/1:/a.png"},  // no letter: relative
        {"/abs/a.png", "/opt/app/", "/abs/a.png"},
        {"\\abs\\a.png", "/opt/app/", "/abs/a.png"},
        {"C:", "/b/", "/b/C:"},
        {nullptr, "/opt/app/", "/opt/app/"},
        {"fonts/a.ttf", "", "fonts/a.ttf"},  // no base path
        {"fonts/a.ttf", nullptr, "fonts/a.ttf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asset_in(c.relative, c.base), c.want) << (c.relative ? c.relative : "(null)");
}

// Presses the mouse over the button in one frame and releases it in the
// next; whether neon_cta reported a press.
bool click_cta(bool enabled) {
    ImGuiFrame f;
    ImGuiIO& io = ImGui::GetIO();
    bool pressed = false;
    // ImGui finds the hovered window from the previous frame's layout, so the mouse rests on the
    // button for two frames, goes down in the third and up in the fourth. The point (60, 30) lies
    // inside the box from (20, 20) to (230, 66).
    for (int frame = 0; frame < 4; ++frame) {
        io.MousePos = ImVec2(60, 30);
        io.MouseDown[0] = frame == 2;
        f.begin();
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        pressed |= neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true);
        f.end();
    }
    return pressed;
}

TEST(LauncherWidgets, CallToActionPressesOnlyWhenEnabled) {
    EXPECT_TRUE(click_cta(true));
    EXPECT_FALSE(click_cta(false));
}

TEST(LauncherWidgets, BlankBoxForAMissingPicture) {
    ImGuiFrame f;
    f.begin();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Texture 0 keeps the full box and ignores the 64 x 32 size.
    image_fit(LauncherTexture{0, 64, 32}, 120, 50);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 120);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 50);
    // That scale would give 120 x 60, too tall for the box, so 50 / 32 applies and the width
    // becomes 100. The id 7 is just a number here, as no back end draws it.
    image_fit(LauncherTexture{7, 64, 32}, 120, 50);  // 64 x 32 scaled by 120 / 64
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 100);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 50);
    const float h = ImGui::GetTextLineHeight();
    LauncherTheme th;
    launcher_theme_by_name(&th, "psx");
    state_mark(true, th);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, h);
    EXPECT_GT(ImGui::GetCursorScreenPos().y, start.y);
    f.end();
}

}  // namespace
