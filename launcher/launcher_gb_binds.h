// The Game Boy keyboard bindings: eight pad actions (up, down, left, right,
// a, b, start, select) with a primary and an alternate key each, kept as
// "keyboard.<action>.<slot>" lines of runtime_prefs.ini among the file's
// other preferences. One key drives at most one slot. Every operation loads
// the store from the path on first use. Launcher main thread only.
#pragma once

#include <cstdint>

// Defaults, then the file (when a path is given), then duplicate keys
// resolved; nothing is written.
void tui_gb_binds_init(const char* path);
// The scancode of slot 0 (primary) or 1 (alternate); 0 out of range.
int32_t tui_gb_binds_get_slot(const char* path, int action, int slot);
int32_t tui_gb_binds_get(const char* path, int action);
// Codes 0-511 only (no mouse buttons); a key leaves every other slot first;
// the file is then rewritten (with a path).
void tui_gb_binds_set_slot(const char* path, int action, int slot, int32_t code);
void tui_gb_binds_set(const char* path, int action, int32_t code);
void tui_gb_binds_reset(const char* path);
