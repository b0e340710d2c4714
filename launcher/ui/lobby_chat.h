// The chat panel of the lobby room and of the online page's server chat.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

struct ChatPanelIo {
    void* user;
    int (*send)(void* user, const char* text);  // non-zero: refused
    int (*count)(void* user);
    int (*get)(void* user, int index, NetplayChatMessage* message);
};

// `input` is a 256-character edit buffer; `last_seq` keeps the last line's
// number seen; `refocus` puts the keyboard back into the field.
void draw_chat_panel(LauncherModel* model, const LauncherTheme* theme, const ChatPanelIo& io,
                     const char* id, const char* title, const char* empty_text, const char* hint,
                     const char* failure_text, char* input, int* last_seq, uint8_t* refocus);

// Whether a line is drawn: server notices and one's own lines always, other
// players' lines unless the sender is ignored (blocking includes ignoring).
bool chat_line_shown(const NetplayChatMessage& line);

// Enter or "Send": trims the text, turns emoji glyphs back into text and
// sends it; true when sent (the field is emptied). A refusal puts
// `failure_text` in the status line.
bool chat_panel_send(LauncherModel* model, const ChatPanelIo& io, char* input,
                     const char* failure_text);
