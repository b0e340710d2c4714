// The launcher's fonts and their fall-backs.
#include "launcher/ui/launcher_fonts.h"

#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

// The null at the end is what stops the loop in launcher_fonts_add.
const char* const kLauncherFallbackFonts[] = {
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    nullptr,
};

namespace {

// Pairs of first and last character, both included, ended by 0. ImGui keeps only the pointer until
// the atlas is built, so the range tables must not be local to a function.
constexpr ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
constexpr ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                     0x2460, 0x24FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                     0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// Everything the two sets above ask for, for a fall-back font that fills
// only what is still missing.
constexpr ImWchar kFallbackRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2300,
                                       0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                       0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// The nearest ASCII character of the symbols the launcher's texts use.
constexpr struct {
    ImWchar symbol;
    char ascii;
} kAsciiForms[] = {
    {0x2010, '-'},  {0x2011, '-'},  {0x2012, '-'}, {0x2013, '-'}, {0x2014, '-'}, {0x2015, '-'},
    {0x2018, '\''}, {0x2019, '\''}, {0x201C, '"'}, {0x201D, '"'}, {0x2022, '*'}, {0x2026, '.'},
    {0x00D7, 'x'},  {0x2190, '<'},  {0x2191, '^'}, {0x2192, '>'}, {0x2193, 'v'}, {0x25B2, '^'},
    {0x25BC, 'v'},  {0x2713, 'v'},  {0x2714, 'v'}, {0x2715, 'x'}, {0x2717, 'x'}, {0x26A1, '!'},
};

ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Checked before each font is added, because ImGui asserts on a font file it cannot open.
bool file_readable(const std::string& path) {
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace

ImFont* launcher_fonts_add(ImFontAtlas* atlas, float size, float scale,
                           const char* const* fallbacks) {
    // Drops the fonts of an earlier build, so ImFont pointers kept from before are no longer
    // valid.
    atlas->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.RasterizerMultiply = 1.0f;
    (void)scale;  // ImGui 1.86 has no rasteriser density; the UI is drawn in logical units
    const std::string lato = asset("assets/fonts/LatoLatin-Regular.ttf");
    ImFont* main_font = nullptr;
    if (file_readable(lato))
        main_font = atlas->AddFontFromFileTTF(lato.c_str(), size, &cfg, kRanges);
    // Covers both a missing file and one that fails to load. The main font has to exist at this
    // point, because the merges below need a font to go into.
    if (!main_font) {
        ImFontConfig def = cfg;
        // Without a size of its own the built-in font would come out at 13 pixels.
        def.SizePixels = size;
        main_font = atlas->AddFontDefault(&def);
    }
    ImFontConfig merge = cfg;
    // Merge mode adds glyphs to the font before it instead of making a new one. The first font to
    // supply a character keeps it, so the order sets the priority: main font, Japanese, symbols,
    // then the fall-backs.
    merge.MergeMode = true;
    const std::string jp = asset("assets/fonts/NotoSansJP-Subset.ttf");
    if (file_readable(jp))
        atlas->AddFontFromFileTTF(jp.c_str(), size, &merge, atlas->GetGlyphRangesJapanese());
    merge.PixelSnapH = true;
    const std::string sym = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    if (file_readable(sym)) atlas->AddFontFromFileTTF(sym.c_str(), size, &merge, kSymbolRanges);
    // Merged fonts fill only the characters still missing, so every
    // fall-back that exists is added.
    for (const char* const* f = fallbacks; f && *f; ++f)
        if (file_readable(*f)) atlas->AddFontFromFileTTF(*f, size, &merge, kFallbackRanges);
    return main_font;
}

void launcher_fonts_remap_missing(ImFontAtlas* atlas) {
    // Needs a built atlas, since glyphs can only be looked up after that. If no font supplied
    // U+2192, the arrow is drawn as '>'. Symbols that were found are left alone, as are those
    // whose ASCII form is missing too.
    for (ImFont* font : atlas->Fonts)
        for (const auto& form : kAsciiForms)
            if (!font->FindGlyphNoFallback(form.symbol) && font->FindGlyphNoFallback(form.ascii))
                font->AddRemapChar(form.symbol, static_cast<ImWchar>(form.ascii));
}

void launcher_style_apply(const LauncherTheme* th) {
    // Starts from a fresh style and not the current one, so applying a theme twice gives the same
    // result and nothing of the previous theme remains.
    ImGuiStyle style;
    // Gives a value to the colours that are not set below.
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th->space_l, th->space_l);
    style.WindowRounding = style.ChildRounding = th->rounding_l;
    style.FrameRounding = style.GrabRounding = th->rounding_s;
    style.FramePadding = style.ItemSpacing = ImVec2(th->space_m, th->space_s);
    style.ChildBorderSize = style.FrameBorderSize = 1;
    // Points into the local style, so ImGui sees none of these changes until the whole style is
    // assigned at the end.
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = col(th->text);
    c[ImGuiCol_TextDisabled] = col(th->text_dim);
    c[ImGuiCol_WindowBg] = col(th->bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = col(th->surface);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = col(th->border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = col(th->control);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] =
            col(th->control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = col(th->accent);
    c[ImGuiCol_NavHighlight] = col(th->focus);
    // Replaces the entire style, including any change made to it elsewhere, and needs a current
    // ImGui context.
    ImGui::GetStyle() = style;
}
