// Kept apart from the tests: Xlib's macros (None, Status, Bool...) clash with other
// headers.
#include <X11/Xlib.h>

#include <string>

namespace vtr::testing {

// Asks a top-level window to close the way a window manager's close button does: the
// WM_DELETE_WINDOW message of the WM_PROTOCOLS client message. True when it was sent.
bool close_window(const std::string& id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<::Window>(std::stoul(id));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

}  // namespace vtr::testing
