// The wizard's media page: heading, BIOS step, disc step (one disc or a set),
// preparation step, status lines and the buttons that finish setup.
#include <imgui.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_text.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/setup_wizard.h"
#include "launcher/ui/setup_wizard_draw.h"
#include "launcher/ui/setup_wizard_picks.h"

namespace {

// draw_setup_media_page gathers the model, theme, wrap edge, console kind and display words into a
// Page, then draws the steps from top to bottom. The steps hold no state between frames: they read
// LauncherModel, open pickers through the setup_pick_ calls and change things through
// launcher_model calls. If the preparation step finds a job running, the page returns at once and
// leaves out the status lines and button row. Otherwise the button row decides between the BIOS
// rebuild buttons, automatic finishing and a finish button, using the predicates near the end.
const char* const kDiscPatterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

// Shared by the disc-set tooltip and the note for a single kind 1 disc. Both format it into
// 1024-byte buffers, so much longer wording here would cut off the advice that follows it.
const char kDiscFormats[] =
    "brantovex games require a .cue + .bin dump of the disc, a .chd compressed dump, or the "
    "official re-release image with the .car extension (the disc image of the digital store "
    "edition).";

// Lives on the stack for one frame and only borrows what it points to, so nothing that runs later
// may keep a reference to it. The steps take it as const but can still change the model through m.
struct Page {
    LauncherModel* m;
    const LauncherTheme& th;
    float wrap;
    int kind;
    const char* title;  // the game's title or "this game"
    const char* noun;   // "Disc", or "ROM" without one
};

// A model without a profile counts as not being disc media, which turns off the verdict block and
// the disc checks.
bool is_disc_media(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }
// Unknown size is recognised by the label's text, so this placeholder must stay the same as the
// one written into rom_size_label.
bool size_unknown(const LauncherModel* m) { return std::strcmp(m->rom_size_label, "--") == 0; }
// Decides whether the preparation step appears, and in setup_wizard_regen_buttons whether the
// bottom row has to offer the rebuild instead.
bool has_actions(const LauncherModel* m) { return m->host.prepare_disc || m->host.generate; }

void heading(const Page& p, const char* head, const char* body) {
    ImGui::TextColored(wz_colour(p.th.accent), "%s", head);
    wz_wrapped(p.th.text_dim, body, p.wrap);
    ImGui::Dummy(ImVec2(0, 10));
}

void draw_heading(const Page& p) {
    LauncherModel* m = p.m;
    char head[128], body[512];
    // The headings go by priority: a BIOS that needs a rebuild, then a build that only needs its
    // files confirmed, then first setup. Each earlier case returns, so exactly one heading is
    // drawn.
    if (launcher_model_setup_needs_bios_regen(m)) {
        if (launcher_model_bios_prepare_available(m)) {
            // The fallback to an empty string keeps a missing title or note from reaching the text
            // calls as null.
            heading(p, lm_text_or(launcher_model_bios_prepare_title(m), ""),
                    lm_text_or(launcher_model_bios_prepare_note(m), ""));
            return;
        }
        std::snprintf(body, sizeof body,
                      "%s was built against a different BIOS. Keep your selection below and "
                      "choose Generate & rebuild to compile this one in (you need a disc image "
                      "for that), or switch back to OpenBIOS to play now.",
                      p.title);
        heading(p, "Rebuild required for this BIOS", body);
        return;
    }
    const bool bios = m->host.bios_offered != 0;
    if (launcher_model_setup_media_confirm_only(m)) {
        std::snprintf(head, sizeof head, bios ? "Confirm BIOS and %s" : "Confirm %s", p.noun);
        // The three texts differ in their argument: this one takes the game title, the other two
        // the media noun. Changing a format means checking the argument beside it.
        if (p.kind == 1 && bios)
            std::snprintf(body, sizeof body,
                          "This build is already generated. Select a PlayStation BIOS (or keep "
                          "OpenBIOS) and a Redump-style .cue with sibling .bin tracks so %s can "
                          "launch. Your previous disc/BIOS picks were cleared from settings.",
                          p.title);
        else if (!bios)
            std::snprintf(body, sizeof body,
                          "This build is already ready. Confirm a playable %s below \xE2\x80\x94 "
                          "the previous pick was cleared from settings.",
                          p.noun);
        else
            std::snprintf(body, sizeof body,
                          "This build is already ready. Confirm a BIOS image and a playable %s "
                          "below \xE2\x80\x94 previous picks were cleared from settings.",
                          p.noun);
        heading(p, head, body);
        return;
    }
    // One snprintf below serves all the branches, so each format must hold exactly two %s, title
    // first and noun second. Kind 3 is tested first and so gets its own text whether or not a BIOS
    // is offered, while kind 1 without a BIOS gets the general no-BIOS text.
    const char* fmt;
    if (p.kind == 3)
        fmt =
            "%s needs a playable Super Nintendo %s before you can launch. Pick your file below "
            "(you must legally own this dump).";
    else if (!bios)
        fmt =
            "%s needs a playable %s before you can launch. Pick your file below (you must "
            "legally own this dump).";
    else if (p.kind == 1)
        fmt = "%s needs a %s to launch. You must legally own the dumps.";
    else if (p.kind == 2)
        fmt =
            "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. "
            "Pick both below (you must legally own these dumps).";
    else
        fmt =
            "%s needs a BIOS image and a playable %s before you can launch. Pick both below "
            "(you must legally own these dumps).";
    std::snprintf(body, sizeof body, fmt, p.title, p.noun);
    heading(p, "Setup required", body);
}

void draw_bios_step(const Page& p) {
    LauncherModel* m = p.m;
    struct Texts {
        const char *label, *hint, *none, *picker;
    };
    // Indexed by console kind: entry 0 is the generic wording, 1 and 2 belong to those kinds.
    static const Texts kByKind[3] = {
        {"1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)",
         "Select BIOS file"},
        {"1. PlayStation BIOS (optional)",
         "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly "
         "512 KB).",
         "OpenBIOS", "Select PlayStation BIOS (SCPH1001.BIN)"},
        {"1. GBA BIOS (required)",
         "Needs gba_bios.bin (16 KB, SHA-1 300c20df\xE2\x80\xA6) dumped from your own console; "
         "setup packages do not ship this BIOS.",
         "(none selected)", "Select GBA BIOS (gba_bios.bin)"},
    };
    // Kinds other than 1 and 2 fall back to entry 0. Kind 3, for example, would otherwise read
    // past the end of the three entries.
    const Texts& t = kByKind[p.kind == 1 || p.kind == 2 ? p.kind : 0];
    ImGui::TextUnformatted(t.label);
    wz_wrapped(p.th.text_dim, t.hint, p.wrap);

    const char* path = m->settings.bios_path;
    // The badge follows bios_usable and not the path, so it can say OK while no file is chosen and
    // the fallback name is shown.
    wz_badge(m->bios_usable != 0, p.th);
    char shown[512];
    elide_left(path[0] ? path : t.none, 300, shown, sizeof shown);
    ImGui::TextColored(wz_colour(path[0] ? p.th.text : p.th.text_dim), "%s", shown);
    ImGui::SameLine();
    // The padding covers both buttons of the row, so it is popped only after the optional second
    // one.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32))) setup_pick_bios(m, t.picker);
    if (p.kind == 1) {
        ImGui::SameLine();
        const bool chosen = path[0] != 0;
        // An empty path stands for the bundled BIOS. With no path set there is nothing to switch,
        // so the button is disabled and its hover text says why.
        if (wz_button("Use OpenBIOS##setup", ImVec2(128, 32), chosen,
                      chosen ? "Switch to bundled OpenBIOS (no rebuild)."
                             : "OpenBIOS is already selected."))
            launcher_model_request_bios_path(m, "");
    }
    ImGui::PopStyleVar();
    if (m->bios_message[0]) {
        const bool warn = m->bios_checksum_warning || m->bios_needs_prepare;
        wz_wrapped(warn ? p.th.warn : p.th.text_dim, m->bios_message, p.wrap);
    }
    ImGui::Dummy(ImVec2(0, 12));
}

void draw_disc_set(const Page& p, const char* step) {
    LauncherModel* m = p.m;
    const int count = launcher_model_disc_count(m);
    const int ready = launcher_model_discs_ready_count(m);
    ImGui::Text("%s. Disc images (%d)", step, count);
    // The count stays in the warning colour until every slot is ready: "2 of 3 located" warns, "3
    // of 3 located" does not.
    ImGui::TextColored(wz_colour(ready < count ? p.th.warn : p.th.ok), "%d of %d located", ready,
                       count);
    ImGui::SameLine();
    ImGui::TextColored(wz_colour(p.th.text_dim), "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextColored(wz_colour(p.th.text_dim), "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        // The wrap width scales with the font: at 13 pixels the tooltip wraps at 416.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        char tip[1024];
        std::snprintf(tip, sizeof tip,
                      "%s\n\nA single-track .bin or .iso cannot be converted to multitrack. "
                      "Redump-style dumps are the usual source; you can make your own from the "
                      "original disc with redumper (%s).\n\nAlways point Generate at the .cue "
                      "when one exists.",
                      kDiscFormats, kSetupDumperUrl);
        ImGui::TextUnformatted(tip);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    // The height is worked out so that all rows fit without scrolling. With a padding of 8, rows
    // of 23 and three discs it is 16 + 69 = 85 pixels. A taller row would be clipped, as the
    // scrollbar is off.
    ImGui::BeginChild(
        "##setup_discs",
        ImVec2(0, 2 * style.WindowPadding.y + count * ImGui::GetFrameHeightWithSpacing()), true,
        ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < count; ++i) {
        // Every row has a button labelled "Browse", so the index in the ID stack is what tells
        // them apart.
        ImGui::PushID(i);
        const char* label = launcher_model_disc_label(m, i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(wz_colour(p.th.text), "%s", label);
        ImGui::SameLine(72);
        // Keeps 88 pixels for the Browse button and a gap of 12, so with 500 pixels left the name
        // may use 400.
        const float column = ImGui::GetContentRegionAvail().x - 88 - 12;
        char shown[512];
        const char* suggested = launcher_model_disc_suggested_name(m, i);
        // The path is shown only for a ready slot. Any other slot shows the file name to look for,
        // dimmed, or a plain "(not selected)" when there is no suggestion.
        if (launcher_model_disc_ready(m, i)) {
            const char* path = launcher_model_disc_path(m, i);
            elide_left(path, column, shown, sizeof shown);
            ImGui::TextColored(wz_colour(p.th.text), "%s", shown);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
        } else if (suggested && *suggested) {
            elide_left(suggested, column, shown, sizeof shown);
            ImGui::TextColored(wz_colour(p.th.text_dim), "%s", shown);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", suggested);
        } else {
            ImGui::TextColored(wz_colour(p.th.text_dim), "(not selected)");
        }
        ImGui::SameLine();
        // Pushes the button to the right edge so the buttons form a column: with 300 pixels left
        // the cursor moves on by 212. When there is no spare room the button simply follows the
        // text.
        const float rest = ImGui::GetContentRegionAvail().x - 88;
        if (rest > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + rest);
        if (ImGui::Button("Browse", ImVec2(88, 0))) {
            char title[160];
            // The label is capped at 95 bytes so that the extension list after it always fits in
            // the 160-byte title.
            std::snprintf(title, sizeof title, "Select %.95s (.cue/.bin/.car/.chd)", label);
            setup_pick_disc_slot(m, i, title, kDiscPatterns, 6,
                                 "Disc image (.cue .bin .img .iso .car .chd)");
        }
        ImGui::PopID();
    }
    ImGui::EndChild();

    // The hover text covers only the case of no disc yet. Once all discs are located the button is
    // disabled without an explanation, as the count above already gives it.
    if (wz_button("Find other discs", ImVec2(150, 28), setup_find_discs_enabled(ready, count),
                  ready == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
        // The outcome goes into job_status, which the status lines further down the page show. A
        // result of zero or less is reported as nothing found.
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).",
                          found);
        else
            lm_copy_text(m->job_status, sizeof m->job_status,
                         "No sibling disc images found next to the one you picked -- browse for "
                         "them.");
    }
}

void draw_single_media(const Page& p, const char* step) {
    LauncherModel* m = p.m;
    ImGui::Text("%s. %s image", step, p.noun);
    if (p.kind == 1) {
        char note[1024];
        std::snprintf(note, sizeof note,
                      "%s Note the number of tracks required by this project; multitrack discs "
                      "are often Redump-formatted dumps. You can make such a dump of your own "
                      "game disc with redumper (%s). You cannot convert a single-track .bin or "
                      ".iso to multitrack.",
                      kDiscFormats, kSetupDumperUrl);
        wz_wrapped(p.th.text_dim, note, p.wrap);
        wz_link("Open redumper", kSetupDumperUrl, p.th);
    } else {
        wz_wrapped(p.th.text_dim,
                   p.kind == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                   : p.kind == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                 : "Select your game ROM file.",
                   p.wrap);
    }
    const bool disc = is_disc_media(m);
    const int verdict = m->disc_verdict.verdict;
    // A chosen file is not enough for the OK badge: its size must be known too, and for disc media
    // a verdict of 0 or 3 also keeps it at "Needed".
    const bool needed =
        !m->rom_selected || size_unknown(m) || (disc && (verdict == 0 || verdict == 3));
    wz_badge(!needed, p.th);
    char shown[512];
    // The path is shown only while rom_selected is set, so text left in rom_path does not look
    // like a current choice.
    elide_left(m->rom_selected && m->rom_path[0] ? m->rom_path : "(none selected)", 360, shown,
               sizeof shown);
    ImGui::TextColored(wz_colour(p.th.text), "%s", shown);
    ImGui::SameLine();
    char label[160];
    std::snprintf(label, sizeof label, "Browse %s##setup", p.noun);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    const bool browse = ImGui::Button(label, ImVec2(128, 32));
    ImGui::PopStyleVar();
    if (browse) {
        char title[160];
        std::snprintf(title, sizeof title,
                      p.kind == 1 ? "Select %.95s (.cue/.bin/.car/.chd)" : "Select %.95s", p.noun);
        const LauncherSystemProfile* prof = m->profile;
        // The host's own patterns take precedence, then those of the system profile. With neither,
        // the picker gets a null list and a count of 0.
        if (m->host.media_patterns && m->host.media_pattern_count >= 1)
            setup_pick_media(m, title, m->host.media_patterns, m->host.media_pattern_count,
                             m->host.media_filter_desc);
        else if (prof && prof->media_patterns && prof->media_pattern_count >= 1)
            setup_pick_media(m, title, prof->media_patterns, prof->media_pattern_count,
                             prof->media_filter_desc);
        else
            setup_pick_media(m, title, nullptr, 0, nullptr);
    }
    if (disc) setup_draw_verdict_block(m, p.th, ImGui::GetContentRegionAvail().x);
    if (p.kind == 1 && m->rom_selected && m->rom_path[0]) {
        // The extension is quoted as it stands in the path, so "Track 1.BIN" warns about ".BIN",
        // while a .cue gives null and no warning.
        if (const char* dot = setup_track_image_extension(m->rom_path)) {
            char warn[256];
            std::snprintf(warn, sizeof warn,
                          "You picked a track image (%s). Prefer the matching .cue in the same "
                          "folder so multitrack discs are handled correctly.",
                          dot);
            wz_wrapped(p.th.warn, warn, p.wrap);
        }
    }
}

// True when a job started from it.
bool draw_prepare_step(const Page& p) {
    LauncherModel* m = p.m;
    // The BIOS step takes number 1 when it is shown, which makes this step 3. Without it the disc
    // is step 1 and this is step 2.
    const bool three = m->host.bios_offered != 0;
    ImGui::Dummy(ImVec2(0, 12));
    if (m->host.generate_title && *m->host.generate_title)
        ImGui::Text("%s. %.127s", three ? "3" : "2", m->host.generate_title);
    else if (p.kind == 1)
        ImGui::TextUnformatted(three ? "3. Generate from disc" : "2. Generate from disc");
    else
        ImGui::TextUnformatted(three ? "3. Convert raw dump (optional)"
                                     : "2. Convert raw dump (optional)");
    wz_wrapped(
        p.th.text_dim,
        lm_text_or(m->host.generate_note,
                   p.kind == 1 ? "Uses the selected disc image (.cue + track .bin files, or a "
                                 "single-file .bin/.car) with the local SDK, then verifies "
                                 "digests against the game identity. Always point Generate at "
                                 "the .cue when one exists."
                               : "If your disc image is a raw dump that this game cannot boot "
                                 "directly, convert it here. Output is written next to the game."),
        p.wrap);
    // The host's label wins. Next comes the rebuild wording, which needs both build_after_generate
    // and a rebuild hook, and last the wording by console kind.
    const char* label = m->host.generate_label && *m->host.generate_label ? m->host.generate_label
                        : m->host.build_after_generate && m->host.rebuild
                            ? "Generate & rebuild\xE2\x80\xA6"
                        : p.kind == 1 ? "Prepare disc\xE2\x80\xA6"
                                      : "Convert raw dump\xE2\x80\xA6";
    // With generate_offered the job uses the image already chosen above, so the button waits for a
    // selection with a known size. Without it the button opens a picker of its own and needs no
    // earlier selection.
    if (m->host.generate_offered) {
        const bool ready = m->rom_selected && m->rom_path[0] && !size_unknown(m);
        char hover[160];
        std::snprintf(hover, sizeof hover, "Select a verified %s first", p.noun);
        if (wz_button(label, ImVec2(240, 32), ready, ready ? nullptr : hover)) {
            char path[512];
            // Works from a copy, so the argument does not point into the model that the start call
            // is about to change.
            lm_copy_text(path, sizeof path, m->rom_path);
            launcher_model_start_prepare_disc(m, path);
        }
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        static const char* const kPsx[3] = {"*.cue", "*.bin", "*.car"};
        // The final "*.*" lets a raw dump with an unusual extension be chosen, while the kind 1
        // list is limited to three types.
        static const char* const kRaw[7] = {"*.cue", "*.iso", "*.bin", "*.img",
                                            "*.car", "*.chd", "*.*"};
        // Captures the model pointer and not the Page, which is gone by the time a picker answers
        // in a later frame.
        const auto answer = [m](const char* path) { setup_disc_picked(m, path); };
        if (p.kind == 1)
            setup_pick_file(m, "Select disc (.cue/.bin/.car)", kPsx, 3,
                            "PlayStation disc (.cue/.bin/.car)", "", answer);
        else
            setup_pick_file(m, "Select raw disc dump to convert", kRaw, 7, "Disc dump", "", answer);
    }
    // The modal draws this page only while no job runs, so a set flag here means that this frame
    // started one. If the picker answers later, this is false now and the modal notices the job in
    // a following frame.
    return m->job_running != 0;
}

// The bottom row before "Quit"; true when a job started from it.
bool draw_buttons(const Page& p) {
    LauncherModel* m = p.m;
    if (m->host.toolchain_offered) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            // Returns to the toolchain page on the next frame. Clearing toolchain_keep_current
            // lets a skipped update be offered again, and the texts are emptied so this page's
            // messages do not show up there.
            m->toolchain_step = 0;
            m->toolchain_keep_current = 0;
            m->job_status[0] = 0;
            m->job_message[0] = 0;
        }
        ImGui::SameLine();
    }
    if (setup_wizard_regen_buttons(m)) {
        // One value does two jobs: null enables the button, and any text both disables it and
        // becomes its hover text.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        const char* label = launcher_model_bios_prepare_available(m)
                                ? lm_text_or(launcher_model_bios_prepare_button(m), "")
                                : "Generate & rebuild";
        if (wz_button(label, ImVec2(220, 34), !blocker, blocker))
            launcher_model_setup_start_bios_regen(m);
        ImGui::SameLine();
        if (wz_button("Use OpenBIOS", ImVec2(130, 34), true,
                      "Play now with the bundled OpenBIOS (no rebuild)."))
            launcher_model_request_bios_path(m, "");
        return m->job_running != 0;
    }
    // In this mode there is no finish button. Finishing is tried on each frame that draws this
    // row, and false is returned because finishing is not a job; the modal checks
    // setup_wizard_open itself.
    if (m->host.setup_required) {
        // Setup ends by itself once generation has run, unless a relaunch waits.
        if (launcher_model_can_finish_setup(m) && m->action != 3) launcher_model_finish_setup(m);
        return false;
    }
    char label[64];
    if (launcher_model_setup_media_confirm_only(m))
        std::snprintf(label, sizeof label,
                      m->host.bios_offered ? "Confirm BIOS and %s" : "Confirm %s", p.noun);
    else
        lm_copy_text(label, sizeof label, "Continue to launcher");
    char reason[160];
    // Asked once so that the enabled state and the hover text agree. The reason is worked out only
    // when the button is disabled, and a null reason just means no tooltip.
    const bool can = launcher_model_can_finish_setup(m);
    if (wz_button(label, ImVec2(220, 34), can,
                  can ? nullptr : setup_finish_disabled_reason(m, reason, sizeof reason)))
        launcher_model_finish_setup(m);
    return false;
}

}  // namespace

bool setup_wizard_regen_buttons(const LauncherModel* m) {
    // The bracket is the exact opposite of the condition for drawing the preparation step in
    // draw_setup_media_page. A BIOS rebuild is therefore offered either in that step or in the
    // bottom row, not in both, and the two conditions must be changed together.
    return launcher_model_setup_needs_bios_regen(m) &&
           (launcher_model_setup_media_confirm_only(m) || !has_actions(m));
}

// Needs one located disc as a starting point and at least one still missing: 0 of 3 gives false, 1
// of 3 true, 3 of 3 false.
bool setup_find_discs_enabled(int ready, int count) { return ready >= 1 && ready < count; }

const char* setup_track_image_extension(const char* path) {
    // Looks at the last dot only, so "game.bin.cue" counts as .cue and gives null. The result
    // points into path and is valid only as long as path is. The path must not be null.
    const char* dot = std::strrchr(path, '.');
    if (dot && (strcasecmp(dot + 1, "bin") == 0 || strcasecmp(dot + 1, "img") == 0)) return dot;
    return nullptr;
}

const char* setup_finish_disabled_reason(const LauncherModel* m, char* buf, size_t size) {
    // The checks run in the order the user can act on them, and the first failure is the one
    // reported. Only this one uses buf; the others return fixed strings, so callers must use the
    // returned pointer and not read buf.
    if (!m->rom_selected || !m->rom_path[0]) {
        std::snprintf(buf, size, "Select a %s first", lm_text_or(m->host.media_noun, "ROM"));
        return buf;
    }
    if (m->job_running) return "Wait for the current job to finish";
    // Tested before bios_usable, so a BIOS that still needs preparing gets the advice on how to
    // proceed and not the general "BIOS check required".
    if (m->host.bios_offered && m->bios_needs_prepare)
        return launcher_model_bios_prepare_available(m)
                   ? "Prepare this BIOS first, or switch to OpenBIOS"
                   : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (m->host.bios_offered && !m->bios_usable) return "BIOS check required";
    // Applies only to disc media with netplay enabled, so a cartridge game or a host without
    // netplay is not held up by the disc layout.
    if (m->host.netplay_enabled && is_disc_media(m) && !launcher_model_netplay_disc_ok(m))
        return "Disc mount / track layout not accepted";
    return nullptr;
}

bool draw_setup_media_page(LauncherModel* m, const LauncherTheme& th, float wrap, int kind) {
    const Page p{m,
                 th,
                 wrap,
                 kind,
                 lm_text_or(m->host.title, "this game"),
                 lm_text_or(m->host.media_noun, "ROM")};
    draw_heading(p);
    if (m->host.bios_offered) draw_bios_step(p);
    // Matches the numbering in draw_prepare_step: both count the BIOS step only when bios_offered
    // is set.
    const char* step = m->host.bios_offered ? "2" : "1";
    // A count of 0 or 1 uses the single-file step, which works on rom_path. The per-slot list
    // appears from two discs upward.
    if (launcher_model_disc_count(m) > 1)
        draw_disc_set(p, step);
    else
        draw_single_media(p, step);
    // The order of the tests matters, because the last one draws the step: it must not run for a
    // confirm-only build or a host without actions. A true result skips the rest, since the modal
    // closes this popup at once.
    if (!launcher_model_setup_media_confirm_only(m) && has_actions(m) && draw_prepare_step(p))
        return true;
    wz_status_lines(m, th, wrap);
    return draw_buttons(p);
}
