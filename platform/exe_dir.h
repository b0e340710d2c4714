// The running program's folder, as start-up, the code-generation host and
// the launcher find the files that sit beside it.
#pragma once

#include <filesystem>

// Folder of the running executable: /proc/self/exe, else $APPIMAGE's folder,
// else argv[0]'s folder, else ".". Never empty.
std::filesystem::path exe_dir_from_argv(const char* argv0);

// The folder reported for the running executable; tests set it to place a
// program beside their fixtures (empty: ask /proc/self/exe).
void runtime_paths_set_module_path_for_test(const std::filesystem::path& exe);
