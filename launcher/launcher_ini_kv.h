// One key of one section of an INI text file (config.ini's [KeyMap]), set
// while every other line keeps its text and place.
#pragma once

// Sets "key = value" in the first section of that name (letter case
// ignored): the active line of the key, else its commented-out "# key ="
// line, is replaced; else the line goes after the section's last non-blank
// line; a missing section is appended. Lines are written back with LF ends
// through a temporary file; a file that exists but cannot be read is left
// alone, and failures are silent. A null value writes an empty one.
void launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value);
// The same for a store whose reader matches section names exactly: only a
// section of exactly that name takes the key, so an edit never lands in a
// "[Player1]" that the reader of "[player1]" skips.
void launcher_ini_kv_write_exact(const char* path, const char* section, const char* key,
                                 const char* value);
