// Shared drawing functions of the launcher views.
#include "launcher/ui/launcher_widgets.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/sdl_compat.h"

// Paints small widgets into the current ImGui window and builds asset paths. The heading, the mark
// and the button draw through the window's draw list and also submit an ImGui item, so the layout
// moves past them. Heading and button read their colours from g_th through current_theme, while
// state_mark takes its theme from the caller. elide_left only writes to the caller's buffer, but
// it measures with the current font and so needs a running frame too. The path functions use no
// ImGui state.
const LauncherTheme* g_th = nullptr;

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";

// alpha_scale multiplies the palette's alpha instead of replacing it, so an already translucent
// colour keeps its proportion.
ImU32 colour(const LauncherRgba& c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

LauncherTheme fallback_theme() {
    LauncherTheme t;
    launcher_theme_by_name(&t, "psx");
    return t;
}

// While g_th is null, widgets draw with the PS palette, which is built once. The pointer is read
// on each call, so a theme set later takes effect with the next widget.
const LauncherTheme& current_theme() {
    static const LauncherTheme fallback = fallback_theme();
    return g_th ? *g_th : fallback;
}

void slashes(std::string& s) {
    for (char& c : s)
        if (c == '\\') c = '/';
}

}  // namespace

void eyebrow_tracked(const char* text) {
    const char* t = launcher_i18n_text(text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImU32 c = colour(current_theme().highlight);
    dl->AddRectFilled(ImVec2(at.x, at.y + 0.12f * h), ImVec2(at.x + 3, at.y + 0.9f * h), c, 1.5f);
    // Text is drawn in single steps to get letter spacing: each advance is the measured width plus
    // 2.2 pixels. The final x also gives the width reserved by the Dummy below.
    float x = at.x + 10;
    for (const char* p = t; *p; ++p) {
        dl->AddText(ImVec2(x, at.y), c, p, p + 1);
        x += ImGui::CalcTextSize(p, p + 1).x + 2.2f;
    }
    ImGui::Dummy(ImVec2(x - at.x, h));
    ImGui::Spacing();
}

void state_mark(bool ok, const LauncherTheme& theme) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight(), x = at.x, cy = at.y + h / 2;
    if (ok) {
        // Screen y grows downwards, so the stroke runs from mid-height down to the corner and then
        // up to the right.
        const ImVec2 tick[3] = {ImVec2(x + 0.16f * h, cy), ImVec2(x + 0.40f * h, cy + 0.26f * h),
                                ImVec2(x + 0.84f * h, cy - 0.26f * h)};
        dl->AddPolyline(tick, 3, colour(theme.ok), 0, 2.0f);
    } else {
        const ImU32 c = colour(theme.warn);
        dl->AddLine(ImVec2(x + 0.22f * h, cy - 0.24f * h), ImVec2(x + 0.78f * h, cy + 0.24f * h), c,
                    2.0f);
        dl->AddLine(ImVec2(x + 0.78f * h, cy - 0.24f * h), ImVec2(x + 0.22f * h, cy + 0.24f * h), c,
                    2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon) {
    const LauncherTheme& th = current_theme();
    const float r = th.rounding_s;
    if (!enabled) ImGui::BeginDisabled(true);
    // This item must come first: it takes the input and fixes the rectangle that the painting
    // below reads back.
    const bool pressed = ImGui::InvisibleButton(id, size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    if (!enabled) ImGui::EndDisabled();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float f = hovered ? 0.16f : 0.10f;
    // The glow is painted from the outside in: n = 6 lies 12 pixels out at f/6 opacity, n = 1 lies
    // 2 pixels out at the full f. The layers overlap, so it thickens towards the edge.
    for (int n = 6; n >= 1; --n) {
        const float g = 2.0f * float(n);
        dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g),
                          colour(th.accent, float(7 - n) * f / 6.0f), r + g);
    }
    dl->AddRectFilled(a, b, colour(th.accent_deep), r);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, colour(th.accent), colour(th.accent), colour(th.accent_deep),
                                colour(th.accent_deep));
    dl->PopClipRect();
    dl->AddRect(a, b, colour(th.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), colour(th.focus), r + 2, 0,
                    th.focus_width);
    const char* text = launcher_i18n_text(label);
    const ImVec2 ts = ImGui::CalcTextSize(text);
    const float cy = (a.y + b.y) / 2, top = cy - ImGui::GetTextLineHeight() / 2;
    const ImU32 on = colour(th.on_accent);
    if (play_icon) {
        // Icon (11) and gap (10) count as part of the label when centring. With size.x 200 and
        // text 79 wide, left is a.x + 50 and the text starts at a.x + 71.
        const float left = a.x + (size.x - (ts.x + 21)) / 2;
        dl->AddTriangleFilled(ImVec2(left, cy - 6.05f), ImVec2(left, cy + 6.05f),
                              ImVec2(left + 11, cy), on);
        dl->AddText(ImVec2(left + 21, top), on, text);
    } else {
        dl->AddText(ImVec2(a.x + (size.x - ts.x) / 2, top), on, text);
    }
    return pressed && enabled;
}

void elide_left(const char* text, float max_width, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    const char* t = text ? text : "";
    if (ImGui::CalcTextSize(t).x <= max_width) {
        std::snprintf(out, out_size, "%s", t);
        return;
    }
    const size_t len = std::strlen(t);
    char work[320];
    // Drops one more leading char per round until the rest fits behind the ellipsis, so a path
    // keeps its file name. If even the last char does not fit, the ellipsis stands alone.
    for (size_t i = 1; i < len; ++i) {
        std::snprintf(work, sizeof work, "%s%s", kEllipsis, t + i);
        if (ImGui::CalcTextSize(work).x <= max_width) {
            std::snprintf(out, out_size, "%s", work);
            return;
        }
    }
    std::snprintf(out, out_size, "%s", kEllipsis);
}

void image_fit(const LauncherTexture& texture, float max_width, float max_height) {
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) {
        ImGui::Dummy(ImVec2(max_width, max_height));
        return;
    }
    const float sw = max_width / float(texture.width), sh = max_height / float(texture.height);
    // The smaller ratio keeps the whole picture inside the box and may also enlarge it: 320x240 in
    // a 200x200 box gives 0.625, hence 200x150.
    const float s = sw < sh ? sw : sh;
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id)),
                 ImVec2(float(texture.width) * s, float(texture.height) * s), ImVec2(0, 0),
                 ImVec2(1, 1));
}

std::string asset_in(const char* relative, const char* base) {
    std::string rel = relative ? relative : "";
    slashes(rel);
    // Backslashes are already converted, so "C:\x" is recognised as "C:/x"; "C:x" without a slash
    // still counts as relative.
    const bool absolute = (!rel.empty() && rel[0] == '/') ||
                          (rel.size() >= 3 && std::isalpha(static_cast<unsigned char>(rel[0])) &&
                           rel[1] == ':' && rel[2] == '/');
    if (absolute) return rel;
    std::string folder = base ? base : "";
    slashes(folder);
    if (!folder.empty() && !rel.empty() && folder.back() != '/') folder += '/';
    return folder + rel;
}

std::string asset(const char* relative) {
    char base[4096];
    // Without a base path the name stays relative and is resolved against the working directory.
    if (sdlc_base_path(base, int(sizeof base)) != 0) base[0] = 0;
    return asset_in(relative, base);
}
