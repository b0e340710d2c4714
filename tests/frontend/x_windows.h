// The window checks' view of the X server: windows found by title and
// closed as a window manager closes them.
#pragma once

#include <X11/Xlib.h>

#include <string>

// The window's title as UTF-8: _NET_WM_NAME (SDL's message boxes set only
// that), else WM_NAME; empty when it has neither.
std::string x_window_title(Display* dpy, Window w);
// The first window at or below `w` titled `title`, or 0.
Window x_find_window(Display* dpy, Window w, const char* title);
// The close button: WM_DELETE_WINDOW, as a window manager sends it.
void x_send_close(Display* dpy, Window w);
