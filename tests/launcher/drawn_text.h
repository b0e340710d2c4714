// The texts of the last rendered ImGui frame, read back from its draw lists:
// every glyph quad is matched with the font glyph whose atlas picture it
// shows, glyphs of one line in one draw command join into a run, and a run
// is cut when any of its glyphs reaches past its clip rectangle sideways or
// was trimmed to it (ImGui trims glyphs of clipped labels on the CPU).
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

struct DrawnText {
    std::string text;  // UTF-8
    bool cut = false;
    ImVec2 at;
    ImVec4 clip;
};

namespace drawn_text_detail {

inline void append_utf8(std::string& s, unsigned c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

// The glyph whose atlas picture holds the UV box, or null.
inline const ImFontGlyph* glyph_of(ImVec2 uv_min, ImVec2 uv_max) {
    const float eps = 1e-5f;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.U1 - g.U0 <= eps || !g.Visible) continue;
            if (uv_min.x >= g.U0 - eps && uv_max.x <= g.U1 + eps && uv_min.y >= g.V0 - eps &&
                uv_max.y <= g.V1 + eps)
                return &g;
        }
    return nullptr;
}

}  // namespace drawn_text_detail

inline std::vector<DrawnText> drawn_texts() {
    using namespace drawn_text_detail;
    std::vector<DrawnText> runs;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return runs;
    const ImTextureID font_tex = ImGui::GetIO().Fonts->TexID;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != font_tex) continue;
            DrawnText* run = nullptr;
            float run_top = 0, run_right = 0;
            // A glyph is a quad: indices v, v+1, v+2, v, v+2, v+3. Other
            // shapes use other patterns, so the walk goes a triangle at a time.
            const ImDrawIdx* idx = list->IdxBuffer.Data;
            const unsigned end = cmd.IdxOffset + cmd.ElemCount;
            for (unsigned i = cmd.IdxOffset; i + 3 <= end; i += 3) {
                const ImDrawIdx v0 = idx[i];
                const bool quad = i + 6 <= end && idx[i + 1] == v0 + 1 && idx[i + 2] == v0 + 2 &&
                                  idx[i + 3] == v0 && idx[i + 4] == v0 + 2 && idx[i + 5] == v0 + 3;
                if (!quad) continue;
                i += 3;
                ImVec2 pmin(1e9f, 1e9f), pmax(-1e9f, -1e9f), umin(1e9f, 1e9f), umax(-1e9f, -1e9f);
                for (unsigned k = 0; k < 4; ++k) {
                    const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + v0 + k];
                    pmin = ImVec2(std::min(pmin.x, v.pos.x), std::min(pmin.y, v.pos.y));
                    pmax = ImVec2(std::max(pmax.x, v.pos.x), std::max(pmax.y, v.pos.y));
                    umin = ImVec2(std::min(umin.x, v.uv.x), std::min(umin.y, v.uv.y));
                    umax = ImVec2(std::max(umax.x, v.uv.x), std::max(umax.y, v.uv.y));
                }
                if (umax.x - umin.x <= 1e-6f) continue;  // a shape on the white pixel
                const ImFontGlyph* g = glyph_of(umin, umax);
                if (!g) continue;
                const float u_eps = (g->U1 - g->U0) * 0.02f + 1e-6f;
                const bool trimmed = umin.x > g->U0 + u_eps || umax.x < g->U1 - u_eps;
                const bool outside =
                    pmin.x < cmd.ClipRect.x - 0.5f || pmax.x > cmd.ClipRect.z + 0.5f;
                const float top = pmin.y - g->Y0;
                const float pen = pmin.x - g->X0;
                if (!run || std::fabs(top - run_top) > 2.0f || pen < run_right - 1.0f) {
                    runs.push_back(DrawnText{"", false, pmin, cmd.ClipRect});
                    run = &runs.back();
                    run_top = top;
                } else if (pen > run_right + 1.0f) {
                    run->text += ' ';  // blanks draw no quads
                }
                append_utf8(run->text, g->Codepoint);
                run->cut = run->cut || trimmed || outside;
                run_right = pen + g->AdvanceX;
            }
        }
    }
    return runs;
}

// The runs that are cut, one line each, for a failure message.
inline std::string cut_texts(const std::vector<DrawnText>& runs) {
    std::string out;
    for (const DrawnText& r : runs)
        if (r.cut)
            out += "  \"" + r.text + "\" at " + std::to_string(int(r.at.x)) + "," +
                   std::to_string(int(r.at.y)) + " clip x " + std::to_string(int(r.clip.x)) + ".." +
                   std::to_string(int(r.clip.z)) + "\n";
    return out;
}

// Whether `text` was drawn whole, inside one run.
inline bool drawn_whole(const std::vector<DrawnText>& runs, const std::string& text) {
    for (const DrawnText& r : runs)
        if (!r.cut && r.text.find(text) != std::string::npos) return true;
    return false;
}

// Whether a run reads exactly `text` (a button or label on a line of its own).
inline bool drawn_exactly(const std::vector<DrawnText>& runs, const std::string& text) {
    for (const DrawnText& r : runs)
        if (!r.cut && r.text == text) return true;
    return false;
}
