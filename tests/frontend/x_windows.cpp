/*
 * Titles are looked up by walking the window tree depth first, and closing is a request sent as a
 * client message, so the window's own program decides when it goes.
 */
#include "x_windows.h"

#include <X11/Xatom.h>

std::string x_window_title(Display* dpy, Window w) {
    const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so at most 4096 bytes of title are read.
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &left,
                           &data) == Success &&
        data) {
        if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), n);
        // Freed outside the type check, because Xlib can return a buffer even when the type does
        // not match.
        XFree(data);
    }
    char* name = nullptr;
    if (title.empty() && XFetchName(dpy, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

Window x_find_window(Display* dpy, Window w, const char* title) {
    if (x_window_title(dpy, w) == title) return w;
    Window root_ret, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent, &children, &n)) {
        // Stops at the first match, yet the child list is still freed below.
        for (unsigned i = 0; i < n && !found; i++) found = x_find_window(dpy, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

void x_send_close(Display* dpy, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With no event mask, the message goes to the client that created the window.
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}
