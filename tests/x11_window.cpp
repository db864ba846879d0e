// Kept apart from the tests: Xlib's macros (None, Status, Bool) clash with other headers.
#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace test {

namespace {

// The windows under `root` whose _NET_WM_PID is `pid` (SDL sets it on its windows).
void windows_of(Display* display, Window root, Atom wm_pid, unsigned long pid,
                std::vector<Window>* out) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &value) == Success &&
            value) {
            if (type == XA_CARDINAL && format == 32 && items == 1 &&
                *reinterpret_cast<unsigned long*>(value) == pid)
                out->push_back(children[i]);
            XFree(value);
        }
        windows_of(display, children[i], wm_pid, pid, out);
    }
    if (children) XFree(children);
}

} // namespace

bool close_windows_of(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> windows;
    windows_of(display, DefaultRootWindow(display), wm_pid, static_cast<unsigned long>(pid),
               &windows);
    for (Window w : windows) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(delete_window);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &e);
    }
    XFlush(display);
    XCloseDisplay(display);
    return !windows.empty();
}

namespace {
// One connection for the test process's life, from its start: Xvfb resets itself when its last
// client leaves, and a window opened during the reset finds no display. A reset under way is
// waited out.
Display* held_display() {
    static Display* display = [] {
        Display* d = nullptr;
        for (int i = 0; i < 100 && !d && std::getenv("DISPLAY"); ++i) {
            d = XOpenDisplay(nullptr);
            if (!d) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return d;
    }();
    return display;
}
const bool display_held = held_display() != nullptr;
} // namespace

bool window_size_of(pid_t pid, int* width, int* height) {
    Display* display = held_display();
    if (!display) return false;
    const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    std::vector<Window> windows;
    windows_of(display, DefaultRootWindow(display), wm_pid, static_cast<unsigned long>(pid),
               &windows);
    XWindowAttributes a{};
    bool ok = windows.size() == 1 && XGetWindowAttributes(display, windows[0], &a);
    if (ok) {
        *width = a.width;
        *height = a.height;
    }
    return ok;
}

bool screen_size(int* width, int* height) {
    Display* display = held_display();
    if (!display) return false;
    *width = DisplayWidth(display, DefaultScreen(display));
    *height = DisplayHeight(display, DefaultScreen(display));
    return true;
}

} // namespace test
