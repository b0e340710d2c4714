// The desktop's file prompts (open, save, folder) and warning box: zenity run
// as a child process (argument vector, no shell) when it is installed.
// Without it there is no prompt.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace BrantovexV4 {

struct FileDialogFilter {
    std::string description;  // "PS1 Disc Images (*.cue;*.bin)"
    std::string patterns;     // "*.cue;*.bin"
};

// True with the chosen file's full path in `out` when the player picked one;
// false (and `out` unchanged) when cancelled or when no dialog program exists.
bool platform_open_file_dialog(const std::string& title,
                               const std::vector<FileDialogFilter>& filters, std::string* out);

// The argument vector handed to zenity for a prompt (tested on its own).
std::vector<std::string> platform_file_dialog_argv(const std::string& title,
                                                   const std::vector<FileDialogFilter>& filters);

// The same for a save prompt, which asks before replacing a file.
std::vector<std::string> platform_save_dialog_argv(const std::string& title,
                                                   const std::vector<FileDialogFilter>& filters);
std::vector<std::string> platform_folder_dialog_argv(const std::string& title);

// Runs a prompt of the vectors above: 1 with the answer in `out`, 0 when
// cancelled or answered with nothing (`out` unchanged), -1 when zenity
// cannot be started.
int platform_run_file_dialog(const std::vector<std::string>& argv, std::string* out);

// A warning box with one OK button (the text is shown as is, no markup):
// 0 once closed, -1 when zenity cannot be started.
int platform_warning_box(const std::string& title, const std::string& text);

}  // namespace BrantovexV4
