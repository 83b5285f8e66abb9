/*
 * Finds a window by its exact title and sends it keys, clicks, pointer moves or a close request
 * through the X server. Each call opens its own display connection, searches the window tree
 * afresh and answers false when the display or the window is missing. True means that the events
 * were sent, not that the program acted on them. XSync before returning makes sure the server has
 * processed them before the connection closes.
 */
#include "support/x11_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cctype>
#include <memory>
#include <thread>
#include <vector>

namespace qv::testing {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// Null when no server answers at DISPLAY; the deleter does not run then.
DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay); }

// The mapped top-level window with the title, searched below the root.
Window find_window(Display* display, Window parent, const std::string& title) {
  Window root_return, parent_return, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  // Searches depth first, because a window manager may put the titled window inside a frame of its
  // own. A child that is not viewable or has another title is still searched below.
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    char* name = nullptr;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
    }
    if (name) XFree(name);
    if (!found) found = find_window(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

bool window_is_mapped(const std::string& title) {
  DisplayPtr display = open_display();
  return display && find_window(display.get(), DefaultRootWindow(display.get()), title) != 0;
}

bool press_key_in_window(const std::string& title, const std::string& modifier, const std::string& key) {
  DisplayPtr display = open_display();
  if (!display) return false;
  Display* d = display.get();
  const Window window = find_window(d, DefaultRootWindow(d), title);
  if (!window) return false;
  XWindowAttributes attributes;
  XGetWindowAttributes(d, window, &attributes);
  XRaiseWindow(d, window);
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XWarpPointer(d, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
  // Both names are X keysym names, such as "Control_L". Keycode 0 stands for no modifier.
  const KeyCode mod = modifier.empty() ? 0 : XKeysymToKeycode(d, XStringToKeysym(modifier.c_str()));
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key.c_str()));
  // The modifier goes down before the key and up after it, or the key would arrive plain.
  if (mod) XTestFakeKeyEvent(d, mod, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (mod) XTestFakeKeyEvent(d, mod, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool type_in_window(const std::string& title, const std::string& text, std::chrono::microseconds pace,
                    const std::function<void(size_t)>& sending) {
  DisplayPtr display = open_display();
  if (!display) return false;
  Display* d = display.get();
  const Window window = find_window(d, DefaultRootWindow(d), title);
  if (!window) return false;
  // The whole text is checked and translated before the first key goes out, so a refused character
  // leaves nothing half typed. No Shift is ever pressed, hence only lower-case letters, digits and
  // spaces.
  std::vector<KeyCode> codes;
  for (const char c : text) {
    const bool plain = std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
    if (!plain && c != ' ') return false;
    codes.push_back(XKeysymToKeycode(d, XStringToKeysym(c == ' ' ? "space" : std::string(1, c).c_str())));
  }
  XRaiseWindow(d, window);
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  auto next = std::chrono::steady_clock::now();
  for (size_t i = 0; i < codes.size(); ++i) {
    std::this_thread::sleep_until(next);
    // Deadlines advance from the start time, not from the last key, so delays do not add up. At a
    // pace of 50 ms keys are due at 0, 50 and 100 ms; one sent at 70 ms still leaves the next due
    // at 100.
    next += pace;
    // Called after the wait and right before the press, so the caller can note when key i is sent.
    sending(i);
    XTestFakeKeyEvent(d, codes[i], True, CurrentTime);
    XFlush(d);
    XTestFakeKeyEvent(d, codes[i], False, CurrentTime);
    XSync(d, False);
  }
  return true;
}

bool click_in_window(const std::string& title, int x, int y, unsigned button) {
  DisplayPtr display = open_display();
  if (!display) return false;
  Display* d = display.get();
  const Window window = find_window(d, DefaultRootWindow(d), title);
  if (!window) return false;
  XRaiseWindow(d, window);
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XWarpPointer(d, None, window, 0, 0, 0, 0, x, y);
  // The pointer must have arrived before the button goes down, as a button event carries no
  // position.
  XSync(d, False);
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool pointer_in_window(const std::string& title, int x, int y, Button button) {
  DisplayPtr display = open_display();
  if (!display) return false;
  Display* d = display.get();
  const Window window = find_window(d, DefaultRootWindow(d), title);
  if (!window) return false;
  int screen_x = 0;
  int screen_y = 0;
  Window child = 0;
  // The motion event takes screen coordinates, while x and y count from the window's corner.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &screen_x, &screen_y, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), screen_x, screen_y, CurrentTime);
  // One call moves and at most presses or releases, so a drag takes several calls. Unlike a click,
  // this neither raises nor focuses the window.
  if (button != Button::none) XTestFakeButtonEvent(d, Button1, button == Button::press ? True : False, CurrentTime);
  XSync(d, False);
  return true;
}

bool request_window_close(const std::string& title) {
  DisplayPtr display = open_display();
  if (!display) return false;
  Display* d = display.get();
  const Window window = find_window(d, DefaultRootWindow(d), title);
  if (!window) return false;
  // This is the message a window manager sends for its close button: the program is asked to close
  // and may run its own closing steps. With an empty event mask it goes to the client that created
  // the window.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
  return true;
}

}  // namespace qv::testing
