// The disc verdict block, the save panel with its memory-card slots, the
// availability tests of the save and pak panels, and the dormant pak panel
// of the cartridge profiles.
#include "launcher/ui/launcher_media_panels.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "launcher/launcher_memcards.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// Draws the state of the chosen disc, the two PlayStation memory cards and the Transfer Pak cards
// of other profiles, afresh in each ImGui frame. The panels read LauncherModel and change it
// through launcher_model calls. panel_save_draw lays out the slots and hands each to
// draw_memcard_slot, whose buttons start pick requests that answer through callbacks. Two states
// outlive a frame: g_auto with the measured child heights, and g_save_fill_h, which the caller
// sets just before panel_save_draw.
constexpr float kCardAspect = 0.902439f;  // width : height = 37 : 41
constexpr float kCardW = 300.0f;
const ImVec4 kRed(0.945f, 0.322f, 0.322f, 1.0f);

ImVec4 v4(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char* tr(const char* s) { return launcher_i18n_text(s); }

bool memory_cards(const LauncherModel* m) { return m && m->profile && m->profile->media_kind == 1; }

bool card_enabled(const LauncherModel* m, int k) { return m->settings.memcard_enabled[k] > 0; }

// ImGui 1.86 has no child that sizes its height to its content: such a
// child takes the height its content had in the previous frame.
struct AutoChild {
    std::unordered_map<ImGuiID, float> heights;
    // Ids of the open children, innermost last. depth goes on counting past 8 so that begin and
    // end stay paired, but deeper children get no stored height.
    ImGuiID stack[8];
    int depth = 0;
} g_auto;

// Opens a child at the height end_auto_child stored for it. The key is taken before BeginChild,
// while the parent's ids apply, so equal names in different parents stay apart. A new child opens
// 1 pixel high, since ImGui reads 0 as the rest of the window; its content height follows a frame
// later, and a child around it settles one frame after that.
void begin_auto_child(const char* id, float width, bool border) {
    const ImGuiID key = ImGui::GetID(id);
    if (g_auto.depth < 8) g_auto.stack[g_auto.depth] = key;
    ++g_auto.depth;
    const float h = g_auto.heights[key];
    ImGui::BeginChild(id, ImVec2(width, h > 1 ? h : 1), border,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

// Must measure before EndChild, as the cursor belongs to the current window, and `border` must
// match the begin call: only a bordered child has bottom padding to add. A cursor at 154 with
// spacing 4 and padding 8 gives 154 - 4 + 8 = 158.
void end_auto_child(bool border) {
    const ImGuiStyle& st = ImGui::GetStyle();
    const float h = ImGui::GetCursorPosY() - st.ItemSpacing.y + (border ? st.WindowPadding.y : 0);
    --g_auto.depth;
    if (g_auto.depth >= 0 && g_auto.depth < 8) g_auto.heights[g_auto.stack[g_auto.depth]] = h;
    ImGui::EndChild();
}

// A null path means nothing was chosen and leaves the slot as it was. The callback holds the bare
// model pointer, so the model must outlive the request.
void pick_card(LauncherModel* m, int k) {
    ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                 "PS1 memory card (.mcd .mcr .mc)", [m, k](const char* path) {
                     if (path) launcher_model_set_memcard_path(m, k, path);
                 });
}

void new_card(LauncherModel* m, int k) {
    PickRequest r;
    r.kind = 1;
    r.title = "Create new memory card";
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.filter_desc = "PS1 memory card (.mcd)";
    r.on_pick = [m, k](const char* path) {
        if (path) launcher_model_new_memcard(m, k, path);
    };
    ui_pick(m, std::move(r));
}

void block_strip(uint32_t mask, const LauncherTheme& th) {
    // Fifteen boxes and 14 gaps of 4 take 15 * b + 56 pixels, so b drops below 18 in rows narrower
    // than 326. At 281 pixels b = 225 / 15 = 15.
    const float b = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(at.x + float(i) * (b + 4), at.y), z(a.x + b, a.y + b);
        const bool used = (mask >> i) & 1u;
        dl->AddRectFilled(a, z, ImGui::GetColorU32(v4(used ? th.accent : th.control)), 3);
        dl->AddRect(a, z, ImGui::GetColorU32(v4(th.border)), 3, 0, 1);
    }
    // Draw-list shapes don't move the cursor; without this the next row would overlap the strip.
    ImGui::Dummy(ImVec2(15 * b + 56, b));
}

}  // namespace

// n cards need n * 300 + (n - 1) * gap pixels, hence the gap added on both sides of the division.
// With a gap of 16, a width of 616 gives 632 / 316 = 2 cards and 615 gives 1. The inner max keeps
// the upper bound at 1 or more, as std::clamp requires.
int memcard_cards_per_row(float width, float gap_small, int slots) {
    const int r = int((gap_small + width) / (gap_small + kCardW));
    return std::clamp(r, 1, std::max(1, slots));
}

void memcard_card_name(const char* path, int k, char* out, size_t size) {
    const char* name = path ? path : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // A path that ends in a separator leaves an empty name and gets the numbered one too.
    if (*name)
        std::snprintf(out, size, "%.39s", name);
    else
        std::snprintf(out, size, "%s %d", tr("Memory Card"), k + 1);
}

// Bits above 14 are dropped: 0x8003 counts as 2.
int memcard_used_count(uint32_t mask) { return __builtin_popcount(mask & 0x7FFFu); }

// No model or no disc gives colour 0; a verdict outside 1 to 3 shares the warning colour 2.
// `colour` may be null.
const char* verdict_headline(const LauncherModel* m, int* colour) {
    int c = 0;
    const char* text = "No disc selected";
    if (m && m->rom_selected) {
        switch (m->disc_verdict.verdict) {
            case 1:
                c = 1, text = "Disc verified";
                break;
            case 2:
                c = 2, text = "Disc verified (warnings)";
                break;
            case 3:
                c = 3, text = "Disc verification failed";
                break;
            default:
                c = 2, text = "Disc not recognized";
                break;
        }
    }
    if (colour) *colour = c;
    return tr(text);
}

// Draws the centred headline, the combo for sets of several discs and the checklist. Unlike
// verdict_headline it needs a non-null model. The colour number indexes `colours`, so both must
// keep the same order.
void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width) {
    int c = 0;
    const char* headline = verdict_headline(m, &c);
    const ImVec4 colours[4] = {v4(th.text_dim), v4(th.ok), v4(th.warn), kRed};
    const bool chosen = m->rom_selected != 0;
    const LauncherTexture& icon = !chosen                        ? g_verdict_none
                                  : m->disc_verdict.verdict == 1 ? g_verdict_ok
                                  : m->disc_verdict.verdict == 2 ? g_verdict_warn
                                  : m->disc_verdict.verdict == 3 ? g_verdict_bad
                                                                 : g_verdict_none;
    const bool loaded = icon.id != 0 && icon.width > 0 && icon.height > 0;
    const float d = 1.35f * ImGui::GetTextLineHeight();
    // The mark keeps the texture's shape at height d: 64 by 32 gives a width of 2 * d. The width
    // is needed before drawing, to centre mark, gap and headline as one group.
    const float iw = loaded ? d * float(icon.width) / float(icon.height) : d;
    const float group = iw + 6 + ImGui::CalcTextSize(headline).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - group) / 2));
    if (loaded)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(icon.id)), ImVec2(iw, d));
    else if (chosen)
        state_mark(m->disc_verdict.verdict == 1, th);
    else
        ImGui::Dummy(ImVec2(d, d));
    ImGui::SameLine(0, 6);
    ImGui::TextColored(colours[c], "%s", headline);
    ImGui::Dummy(ImVec2(0, 8));

    const int discs = launcher_model_disc_count(m);
    if (discs > 1) {
        ImGui::TextColored(v4(th.text_dim), "%s", tr("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int sel = launcher_model_disc_selected(m);
        const char* preview = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##disc_selection", preview ? preview : "")) {
            for (int i = 0; i < discs; ++i) {
                const char* label = launcher_model_disc_label(m, i);
                // The index keeps the entries' ids apart when labels are equal or empty.
                ImGui::PushID(i);
                if (ImGui::Selectable(label ? label : "", i == sel))
                    launcher_model_select_disc(m, i);
                if (i == sel) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) return;
    const float key_w = std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18);
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    const char* dash = "\xE2\x80\x94";
    const TarvoLauncherCDiscVerify& v = m->disc_verdict;
    // Each mark follows the same field as its text: an empty serial or region shows the dash and
    // does not pass. Without a disc the values are dashes and the marks are left out.
    const struct {
        const char* key;
        const char* value;
        bool ok;
    } rows[] = {
        {"Serial", chosen && v.serial[0] ? v.serial : dash, v.serial[0] != 0},
        {"Region", chosen && v.region[0] ? v.region : dash, v.region[0] != 0},
        {"ISO header", chosen ? (v.identified ? "OK" : "Mismatch") : dash, v.identified != 0},
    };
    for (const auto& row : rows) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(v4(th.text_dim), "%s", tr(row.key));
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(row.value);
        ImGui::TableSetColumnIndex(2);
        if (chosen) state_mark(row.ok, th);
    }
    ImGui::EndTable();
}

// Draws the picture with checkbox, name and count beside it, then the strip and the buttons below,
// placing the cursor by hand from p0. Id k keeps the equally labelled widgets of the two slots
// apart.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int k) {
    ImGui::PushID(k);
    const ImVec2 p0 = ImGui::GetCursorPos();
    const float W = ImGui::GetContentRegionAvail().x;
    const uint32_t mask = launcher_model_memcard_blocks_used(m, k);
    const int used = memcard_used_count(mask);
    const bool on = card_enabled(m, k);

    float w = 97.46341f, h = 108.0f;
    if (g_save_fill_h) {
        // In fill mode the picture takes at most half the width, turned into a height by 41 / 37,
        // and leaves 110 pixels for the rows below. With W = 280 and 240 pixels left, min(155.1,
        // 130) gives h = 130 and w = 117.3. Below 92 a fixed smallest size applies.
        h = std::min(W * 0.5f * 1.1081082f, ImGui::GetContentRegionAvail().y - 110);
        if (h < 92) {
            w = 83.02439f, h = 92;
        } else {
            h = std::min(h, 200.0f);
            w = kCardAspect * h;
        }
    }
    if (g_memcard.id && g_memcard.width > 0 && g_memcard.height > 0) {
        w = float(g_memcard.width) / float(g_memcard.height) * h;
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_memcard.id)),
                     ImVec2(w, h));
    } else {
        ImGui::Dummy(ImVec2(w, h));
    }

    const float tx = w + p0.x + 14;
    ImGui::SetCursorPos(ImVec2(tx, p0.y));
    bool enabled = on;
    // The checkbox edits a copy and the model does the toggle; `on` keeps the earlier value, so
    // the dimming changes in the next frame.
    if (ImGui::Checkbox(tr("Enabled"), &enabled)) launcher_model_toggle_memcard(m, k);
    const float name_y = p0.y + ImGui::GetFrameHeight() + 10;
    ImGui::SetCursorPos(ImVec2(tx, name_y));
    char name[64];
    memcard_card_name(m->settings.memcard_path[k], k, name, sizeof name);
    ImGui::TextColored(v4(on ? th.accent : th.text_dim), "%s", name);
    ImGui::SetCursorPos(ImVec2(tx, name_y + ImGui::GetTextLineHeight() + 6));
    ImGui::TextColored(v4(th.text_dim), "%d / 15", used);

    ImGui::SetCursorPos(ImVec2(p0.x, p0.y + h + 14));
    // Alpha only dims: the buttons of a disabled slot still react.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (on ? 1.0f : 0.4f));
    block_strip(mask, th);
    // In fill mode this gap grows to push the 32-pixel buttons towards the bottom edge.
    ImGui::Dummy(
        ImVec2(0, g_save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16.0f));
    const float half = (ImGui::GetContentRegionAvail().x - th.space_m) / 2;
    if (ImGui::Button(tr("Browse"), ImVec2(half, 32))) pick_card(m, k);
    ImGui::SameLine(0, th.space_m);
    if (ImGui::Button(tr("New"), ImVec2(half, 32))) new_card(m, k);
    ImGui::PopStyleVar();
    ImGui::PopID();
}

extern "C" {

int avail_save(const LauncherModel* m) {
    if (!m || !m->profile) return 0;
    return memory_cards(m) ? 1 : m->save_ram_offered ? 1 : 0;
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    if (!memory_cards(m)) {
        // Cartridge save RAM is another console's; this program never shows it.
        begin_auto_child("save", 0, true);
        eyebrow_tracked("SAVES");
        draw_save_row(m, th);
        end_auto_child(true);
        g_save_fill_h = false;
        return;
    }
    const int n = 2;  // the PlayStation's two memory-card slots
    const float s = th.space_m;
    const float W = ImGui::GetContentRegionAvail().x;
    const int r = memcard_cards_per_row(W, s, n);
    const float card_w = r == 1 ? std::min(W, kCardW) : kCardW;
    // Filling needs more than 180 pixels; with less, the cards fall back to measured heights. The
    // flag is cleared after the cards, so one request holds for one draw.
    g_save_fill_h = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
    for (int k = 0; k < n; ++k) {
        if (k == 1) {
            if (r == 1)
                ImGui::Dummy(ImVec2(0, s));
            else
                ImGui::SameLine(0, s);
        }
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", k);
        std::snprintf(inner, sizeof inner, "mcp%d", k);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (g_save_fill_h) {
            ImGui::BeginChild(outer, ImVec2(card_w, ImGui::GetContentRegionAvail().y), false);
            ImGui::BeginChild(inner, ImVec2(card_w, 0), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            draw_memcard_slot(m, th, k);
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            begin_auto_child(outer, card_w, false);
            begin_auto_child(inner, card_w, true);
            draw_memcard_slot(m, th, k);
            end_auto_child(true);
            end_auto_child(false);
        }
        ImGui::PopStyleColor();
    }
    g_save_fill_h = false;
}

int avail_tpak(const LauncherModel* m) {
    const int ports = launcher_model_pak_ports(m);
    for (int p = 0; p < ports; ++p)
        if (launcher_model_tpak_enabled(m, p)) return 1;
    return 0;
}

// Another console's Transfer Pak cards; never shown with the PlayStation.
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const int ports = std::min(launcher_model_pak_ports(m), 4);
    int shown = 0;
    for (int p = 0; p < ports; ++p) {
        if (!launcher_model_tpak_enabled(m, p)) continue;
        // Counts drawn cards rather than ports, so the first card gets no gap before it even when
        // port 0 has none.
        if (shown++) ImGui::SameLine(0, theme->space_l);
        char id[16], title[64];
        std::snprintf(id, sizeof id, "pak%d", p);
        begin_auto_child(id, kCardW, true);
        std::snprintf(title, sizeof title, "%s %d - %s", tr("PLAYER"), p + 1, tr("Transfer Pak"));
        // Only ASCII letters change; the bytes of multi-byte UTF-8 characters in translated text
        // lie outside a to z and stay whole.
        for (char* c = title; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
        eyebrow_tracked(title);
        pak_body_transfer(m, *theme, p);
        end_auto_child(true);
    }
}

}  // extern "C"
