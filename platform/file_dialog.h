// The open-file prompt: zenity run as a child process (argument vector, no
// shell) when it is installed. Without it there is no prompt.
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

}  // namespace BrantovexV4
