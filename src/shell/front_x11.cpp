#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/window_module.h"

namespace {
std::string windowTitle(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* prop = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &prop) == Success && prop) {
    out.assign(reinterpret_cast<char*>(prop), n);
    XFree(prop);
    return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

Window find(Display* d, Window w, const std::string& title, int depth) {
  if (windowTitle(d, w) == title) return w;
  if (depth > 3) return 0;
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find(d, kids[i], title, depth + 1);
  if (kids) XFree(kids);
  return found;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int quarro_window_front(const char* title) {
  const char* disp = std::getenv("DISPLAY");
  if (!disp || !*disp) return 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  Window root = DefaultRootWindow(d);
  Window w = find(d, root, title, 0);
  if (w) {
    XMapRaised(d, w);
    // Window managers decide the focus; ask them the standard way.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XFlush(d);
  }
  XCloseDisplay(d);
  return w != 0;
}
