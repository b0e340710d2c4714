// The N64 bindings of input.cfg: for the keyboard (device 0, "kb") and the
// controller shared by every gamepad (device 1, "pad"), two slots per N64
// input, each a {kind, code}. Kinds: 0 none, 1 key (SDL scancode),
// 2 button, 3 axis+, 4 axis- (SDL gamepad), 5 joybtn, 6 joyaxis+,
// 7 joyaxis- (raw joystick). Inputs in store order: A, B, Z, START, the
// d-pad, L, R, the C buttons and the stick directions. Launcher main
// thread only.
#pragma once

constexpr int kN64Inputs = 18;

// Defaults, then the file ("input.cfg" for a null or empty path).
void tui_n64_binds_init(const char* path);
// Kind 0 and code -1 out of range.
void tui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code);
// Stores the slot and rewrites the whole file.
void tui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code);
void tui_n64_binds_reset_device(const char* path, int device);
// The text of a binding (an em dash for none).
void tui_n64_binds_label(int kind, int code, char* buf, int size);
