// Where the program's own files are: the executable's folder, the search for
// a runtime file (working folder, executable folder, then its parents), the
// anchoring of stored relative paths, and the file prompt.
#pragma once

#include <filesystem>
#include <string>

#include "platform/exe_dir.h"
#include "platform/file_dialog.h"

// True when a non-empty path exists; errors count as absent.
bool path_exists_quiet(const std::filesystem::path& p);
// The weakly canonical form of a path, the absolute one when that fails,
// the path itself when both do.
std::filesystem::path canonical_or_absolute(const std::filesystem::path& p);
// Nearest folder at or above `start` holding `name`; empty when none does.
std::filesystem::path find_upward(const std::filesystem::path& start,
                                  const std::filesystem::path& name);
// Absolute path of an existing runtime file; empty when not found.
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0);
// A stored path anchored on the executable's folder; empty stays empty.
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& p);
// The open-file prompt; false when headless, hidden, cancelled or unavailable.
bool pick_runtime_file(const char* title, const std::vector<BrantovexV4::FileDialogFilter>& filters,
                       std::filesystem::path* out, const char* flag);
std::string trim_copy(const std::string& s);
std::string uppercase_ascii(std::string s);
