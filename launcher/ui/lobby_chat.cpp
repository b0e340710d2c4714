// The chat panel: a log of the lines the host relays (ignored senders left
// out) and one input row. Emoji typed in the field show as glyphs and are
// turned back into text before they are sent.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/tarvo_moderation.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// Draws the chat log and its input row and sends what the player typed. In each frame the panel
// pulls the lines through the ChatPanelIo callbacks, filters them with chat_line_shown, and passes
// Enter or the button to chat_panel_send. Nothing is stored here: the edit buffer, the last
// sequence number and the refocus flag belong to the caller and must persist between frames.
ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

bool chat_line_shown(const NetplayChatMessage& line) {
    return line.system || line.mine || !tarvo_moderation_is_ignored(line.sender_id);
}

bool chat_panel_send(LauncherModel* m, const ChatPanelIo& io, char* input,
                     const char* failure_text) {
    if (!np_offered(m) || !io.send) return false;
    // Only spaces and tabs are trimmed, on a moving pointer and a length, so the player's buffer
    // stays unchanged until the send succeeds: "  hi " sends "hi", and a blank line sends nothing
    // and reports nothing.
    const char* b = input;
    while (*b == ' ' || *b == '\t') ++b;
    size_t n = std::strlen(b);
    while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\t')) --n;
    if (n == 0) return false;
    char trimmed[256];
    std::snprintf(trimmed, sizeof trimmed, "%.*s", static_cast<int>(n), b);
    char text[1024];
    emoji_restore(trimmed, text);
    // On refusal the input is kept so that the player can try again.
    if (io.send(io.user, text) != 0) {
        std::snprintf(m->np.status, sizeof m->np.status, "%s", failure_text);
        return false;
    }
    input[0] = '\0';
    return true;
}

void draw_chat_panel(LauncherModel* m, const LauncherTheme* th, const ChatPanelIo& io,
                     const char* id, const char* title, const char* empty_text, const char* hint,
                     const char* failure_text, char* input, int* last_seq, uint8_t* refocus) {
    if (!np_offered(m)) return;
    ImGui::PushID(id);
    ImGui::TextColored(col(th->highlight), "%s", title);
    const float row = ImGui::GetFrameHeightWithSpacing();
    const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - row);
    ImGui::BeginChild("##chat_log", ImVec2(0, h), true);
    const int n = io.count ? io.count(io.user) : 0;
    int seq = *last_seq;
    bool any = false;
    for (int i = 0; i < n && io.get; ++i) {
        NetplayChatMessage msg{};
        if (!io.get(io.user, i, &msg)) continue;
        // The arrays are filled by the callback, so each is terminated before it is used as a C
        // string.
        msg.sender[sizeof msg.sender - 1] = msg.text[sizeof msg.text - 1] = '\0';
        msg.sender_id[sizeof msg.sender_id - 1] = msg.message_id[sizeof msg.message_id - 1] = '\0';
        any = true;
        // Taken before the ignore test: a hidden line also counts as seen and also suppresses the
        // empty text.
        seq = msg.seq;
        char text[768];
        emoji_display(msg.text, text, sizeof text);
        if (msg.system) {
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(col(th->text_dim), "%s", text);
            ImGui::PopTextWrapPos();
            continue;
        }
        if (!chat_line_shown(msg)) continue;
        ImGui::PushID(i);
        char name[192];
        emoji_display(msg.sender[0] ? msg.sender : "?", name, sizeof name);
        ImGui::TextColored(col(msg.mine ? th->ok : th->accent), "%s", name);
        if (!msg.mine) np_player_menu(m, th, msg.sender_id, msg.sender, msg.message_id);
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::PopID();
    }
    if (!any) ImGui::TextColored(col(th->text_dim), "%s", empty_text);
    // Scrolls only when the last line's number changed, so a player reading older lines is not
    // pulled down in each frame.
    if (any && seq != *last_seq) {
        ImGui::SetScrollHereY(1.0f);
        *last_seq = seq;
    }
    ImGui::EndChild();
    // Must stand right before the field, because ImGui gives the focus to the next widget. Enter
    // ends editing, so the flag set below brings the cursor back in the next frame.
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 -
                            ImGui::GetStyle().ItemSpacing.x);
    const bool enter = ImGui::InputTextWithHint(
        "##chat_edit", hint, input, 256,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
        emoji_input_callback);
    ImGui::SameLine();
    const bool send = ImGui::Button("Send", ImVec2(72, 0));
    if (enter || send) chat_panel_send(m, io, input, failure_text);
    if (enter) *refocus = 1;
    ImGui::PopID();
}
