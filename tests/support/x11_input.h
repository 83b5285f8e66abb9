#pragma once
// Real input for end-to-end tests on the Xvfb display: key presses and the pointer through XTest,
// and the close request a window manager sends (WM_DELETE_WINDOW).
#include <chrono>
#include <functional>
#include <string>

namespace qv::testing {

// Moves the pointer over the top-level window titled `title` and presses `modifier`+`key`
// (X keysym names such as "Control_L" and "comma"; an empty modifier presses the key alone).
// False when no such window is mapped.
bool press_key_in_window(const std::string& title, const std::string& modifier, const std::string& key);

// Types `text` (lower-case letters, digits and spaces) into the focused element of the top-level
// window titled `title`, one key every `pace`; `sending(i)` runs just before the key of character i
// goes out. False when no such window is mapped or a character has no plain key.
bool type_in_window(const std::string& title, const std::string& text, std::chrono::microseconds pace,
                    const std::function<void(size_t)>& sending);

// Moves the pointer to (`x`, `y`) of the top-level window titled `title` and clicks `button` there
// (1 left, 3 right). False when no such window is mapped.
bool click_in_window(const std::string& title, int x, int y, unsigned button = 1);

// Moves the pointer to (`x`, `y`) pixels from the top-left corner of the window titled `title`,
// pressing or releasing the left button there when `button` says so. False when no such window is
// mapped.
enum class Button { none, press, release };
bool pointer_in_window(const std::string& title, int x, int y, Button button = Button::none);

// Whether a top-level window titled `title` is mapped.
bool window_is_mapped(const std::string& title);

// Sends the window titled `title` the window manager's close request.
bool request_window_close(const std::string& title);

}  // namespace qv::testing
