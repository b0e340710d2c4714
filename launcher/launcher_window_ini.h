// launcher-window.ini: the launcher window's logical size kept beside the
// configuration file between runs.
#pragma once

#include <string>

// A value of 200..16384 followed only by blanks, tabs and line ends; 0 for
// anything else.
extern "C" int launcher_window_dimension(const char* text);

// The file in the folder of `config_ini_path` (the current folder when the
// path names none); empty when there is no path or the result is too long.
std::string launcher_window_ini_path(const char* config_ini_path);
// The stored size, or 1100 x 880 when the file is missing or either value
// is not valid.
void launcher_window_ini_read(const std::string& path, int* width, int* height);
// Writes the size when both values are valid; otherwise the old file stays.
// Returns whether the file was written.
bool launcher_window_ini_write(const std::string& path, int width, int height);
