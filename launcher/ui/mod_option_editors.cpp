// The editors of mod options (switch, choice, text, integer), the feature
// option row, and the author line with its links.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/mod_pages.h"
#include "platform/child_process.h"

namespace {

// The column where fields start and the width they get, in pixels. The integer editor fits its
// number field and both step buttons into the same width, so the right edges line up.
constexpr float kFieldX = 260.0f, kFieldW = 230.0f;

ImVec4 colour(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// `out` must have room for 128 bytes. Longer text is cut to 127 characters plus the terminator,
// and null becomes an empty string. The editors below rely on the same size for `value_out`.
void copy128(char* out, const char* text) { std::snprintf(out, 128, "%s", text ? text : ""); }

bool is_web_address(const char* url) {
    return url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

// The width set at the end applies to the next item only, so the field has to be submitted
// straight after this call.
void label_then_field(const char* label) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kFieldX);
    ImGui::SetNextItemWidth(kFieldW);
}

}  // namespace

void draw_mod_link(const char* label, const char* url, const LauncherTheme& theme) {
    // Only web addresses become links; a manifest may name a local file or
    // any other handler of the desktop, which stays plain text.
    if (!is_web_address(url)) {
        ImGui::TextUnformatted(label);
        return;
    }
    ImGui::TextColored(colour(theme.accent), "%s", label);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The underline is drawn by hand along the bottom of the text: for a rectangle from (10,
        // 20) to (90, 34) it runs from (10, 34) to (90, 34).
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b,
                                            ImGui::GetColorU32(colour(theme.accent)));
        ImGui::SetTooltip("%s", url);
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) BrantovexV4::platform_open_web_address(url);
}

void draw_linkified_mod_author(const char* author, const TarvoLauncherCModAuthorLink* links,
                               int count, const LauncherTheme& theme) {
    if (!author || !author[0]) return;
    const ImVec4 dim = colour(theme.text_dim);
    ImGui::TextColored(dim, "%s", launcher_i18n_text("by: "));
    // Pieces are joined with zero spacing, so plain text and links read as one unbroken line. A
    // piece without an address is plain text.
    for (const ModAuthorPiece& piece : mod_author_pieces(author, links, count)) {
        ImGui::SameLine(0, 0);
        if (piece.url.empty())
            ImGui::TextColored(dim, "%s", piece.text.c_str());
        else
            draw_mod_link(piece.text.c_str(), piece.url.c_str(), theme);
    }
}

bool draw_mod_choice_row(const TarvoLauncherCModOption& o, const ModChoiceGetter& get,
                         char* value_out) {
    label_then_field(o.label);
    // Starts from the stored value, so a value that matches no choice is still shown as it is.
    // With "hi" stored and a choice "hi" labelled "High", the closed box reads "High".
    std::string face = o.value;
    TarvoLauncherCModChoice c;
    for (int i = 0; i < o.choice_count; ++i) {
        std::memset(&c, 0, sizeof c);
        if (get(i, &c) && std::strcmp(c.value, o.value) == 0) {
            face = c.label[0] ? c.label : c.value;
            break;
        }
    }
    bool changed = false;
    if (ImGui::BeginCombo("##choice", face.c_str())) {
        for (int i = 0; i < o.choice_count; ++i) {
            std::memset(&c, 0, sizeof c);
            if (!get(i, &c)) continue;
            const bool current = std::strcmp(c.value, o.value) == 0;
            ImGui::PushID(i);
            // A choice without a label shows its value, as the closed face does.
            if (ImGui::Selectable(c.label[0] ? c.label : c.value, current)) {
                // `value_out` is written only on a click, and `o` keeps the old value. Storing the
                // result is up to the caller.
                copy128(value_out, c.value);
                changed = true;
            }
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

bool draw_mod_text_option(const TarvoLauncherCModOption& o, char* value_out) {
    // `edit` belongs to the field being edited. Every other field draws from
    // its own copy of the stored value: with one shared buffer, a second text
    // field drawn in the same frame would overwrite the edit that is then
    // committed to the first.
    static ImGuiID owner = 0;
    static char edit[128];
    label_then_field(o.label);
    // Has to be the id InputText computes for the same label, so both must run under the same id
    // stack. It is how a field recognises the edit buffer as its own.
    const ImGuiID id = ImGui::GetID("##text");
    char shown[128];
    copy128(shown, o.value);
    char* buffer = owner == id ? edit : shown;
    ImGui::InputText("##text", buffer, sizeof edit);
    // On the frame a field gains focus it takes over `edit`, seeded with the text it was showing.
    // From the next frame on it draws from `edit`, so the stored value no longer overwrites what
    // is typed.
    if (ImGui::IsItemActivated() && owner != id) {
        owner = id;
        copy128(edit, buffer);
    }
    bool changed = false;
    // Reports once, when the field loses focus after a change, not on every keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        copy128(value_out, buffer);
        changed = true;
    }
    // Ownership is given up only after the text was copied out. The owner test keeps a field from
    // releasing a buffer that another field has already taken over.
    if (ImGui::IsItemDeactivated() && owner == id) owner = 0;
    return changed;
}

bool draw_mod_integer_option(const TarvoLauncherCModOption& o, char* value_out) {
    // State kept between frames for one integer field: the working number, the stored text it was
    // read from, and the characters in the box. `fresh` forces a first read even when the stored
    // text is empty.
    struct Edit {
        int64_t value = 0;
        std::string text;
        bool fresh = true;
        char field[32] = "";
    };
    static std::unordered_map<ImGuiID, Edit> edits;
    label_then_field(o.label);
    const ImGuiID id = ImGui::GetID("##integer");
    Edit& e = edits[id];
    // The stored text is parsed again only when it differs from the text seen last. After a commit
    // `e.text` holds the new value, so if the provider did not take it, the texts differ on the
    // next frame and the field returns to the stored value.
    if (e.fresh || e.text != o.value) {
        e.value = mod_integer_clamp(mod_integer_parse(o.value, o.min), o.min, o.max);
        e.text = o.value;
        e.fresh = false;
    }
    // A field with step buttons of our own: ImGui 1.86's stepped number field
    // asserts when typed into.
    const int64_t step = o.step > 0 ? o.step : 1;
    const float button = ImGui::GetFrameHeight(), gap = ImGui::GetStyle().ItemInnerSpacing.x;
    // The box follows the number only while it is not being edited; rewriting it during typing
    // would work against the user's input.
    if (ImGui::GetActiveID() != id)
        std::snprintf(e.field, sizeof e.field, "%lld", static_cast<long long>(e.value));
    ImGui::BeginGroup();
    // The room left beside two square buttons and their gaps: with a frame height of 20 and a gap
    // of 4 it is 230 - 48 = 182. The floor of 1 matters because ImGui gives negative widths
    // another meaning.
    ImGui::SetNextItemWidth(std::max(1.0f, kFieldW - 2 * (button + gap)));
    ImGui::InputText("##integer", e.field, sizeof e.field,
                     ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_AutoSelectAll);
    bool commit = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        errno = 0;
        char* end = nullptr;
        const long long typed = std::strtoll(e.field, &end, 10);
        // The whole text must be a number that fits: "12" is taken, while "1.5", an empty box or
        // an overflow keeps the previous number. `errno` is cleared first because strtoll sets it
        // only on failure.
        if (errno == 0 && end != e.field && *end == 0) e.value = typed;
        commit = true;
    }
    ImGui::SameLine(0, gap);
    if (ImGui::Button("-", ImVec2(button, button))) {
        // Stops at the end of the 64-bit range instead of overflowing. The comparison itself
        // cannot overflow, as `step` is at least 1. The option's own limits are left to
        // mod_integer_snap below.
        e.value = e.value < INT64_MIN + step ? INT64_MIN : e.value - step;
        commit = true;
    }
    ImGui::SameLine(0, gap);
    if (ImGui::Button("+", ImVec2(button, button))) {
        e.value = e.value > INT64_MAX - step ? INT64_MAX : e.value + step;
        commit = true;
    }
    ImGui::EndGroup();
    if (!commit) return false;
    e.value = mod_integer_snap(e.value, o.min, o.max, step);
    std::snprintf(value_out, 128, "%lld", static_cast<long long>(e.value));
    e.text = value_out;
    return true;
}

// Shared by feature options and package options. It returns true only in a frame where the user
// committed a value, which is then in `value_out`, a buffer of 128 bytes. Storing it is the
// caller's part, because only the caller knows which provider function to use.
bool draw_mod_option_editor(const TarvoLauncherCModOption& o, const ModChoiceGetter& get,
                            char* value_out) {
    bool changed = false;
    switch (o.kind) {
        case 0: {
            // Only the exact text "true" counts as on; an empty or unknown value shows as off.
            bool on = std::strcmp(o.value, "true") == 0;
            if (ImGui::Checkbox(o.label, &on)) {
                copy128(value_out, on ? "true" : "false");
                changed = true;
            }
            break;
        }
        case 1:
            changed = draw_mod_choice_row(o, get, value_out);
            break;
        case 3:
            changed = draw_mod_text_option(o, value_out);
            break;
        default:
            changed = draw_mod_integer_option(o, value_out);
            break;
    }
    // Tests the item the editor submitted last. The integer editor wraps its box and buttons in a
    // group for this, so the description appears over any of them.
    if (ImGui::IsItemHovered() && o.description[0]) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    return changed;
}

void draw_mod_feature_option(LauncherModel* m, const TarvoLauncherCModFeature& f,
                             const TarvoLauncherCModOption& o) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    // The editors use fixed labels such as "##text" and "##integer", so the option id keeps their
    // widgets, and the edit state stored under those ids, apart.
    ImGui::PushID(o.id);
    char value[128];
    copy128(value, o.value);
    // Ties the package, feature and option ids to a plain index, which is all the choice editor
    // knows. It captures by reference, so it must not outlive this call. A provider without the
    // function yields no choices.
    const ModChoiceGetter get = [&](int i, TarvoLauncherCModChoice* c) {
        return p->feature_choice_get &&
               p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, c) != 0;
    };
    if (o.disabled) ImGui::BeginDisabled(true);
    const bool changed = draw_mod_option_editor(o, get, value);
    if (o.disabled) ImGui::EndDisabled();
    // A provider without a setter is treated like one that refuses the value: the failure is
    // reported, so the edit does not vanish silently.
    if (changed && !o.disabled &&
        (!p->feature_set_option ||
         !p->feature_set_option(p->user, f.package_id, f.id, o.id, value)))
        mod_status_failure(m);
    ImGui::PopID();
}
