#pragma once
// Message boxes of the program: every box has the application's title as its caption, and its
// answer is logged.

#include <functional>
#include <string>

#include <fmt/printf.h>

#include "Win32Toolbox/SystemTools.h"

namespace kv {

// Every message box of the program: printf-style text, caption GetTitle(), answer logged.
// Returns the button number pressed (0 when the box could not be shown).
int ShowMessageBoxText(unsigned flags, const std::string& text);

template <typename... Args>
int ShowMessageBox(unsigned flags, const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return ShowMessageBoxText(flags, fmt::sprintf(format));
  } else {
    return ShowMessageBoxText(flags, fmt::sprintf(format, args...));
  }
}

// True while at least one message box of ShowMessageBox is on screen.
bool IsMessageBoxOpen();
// True while a box that asks (more buttons than OK) is on screen: what happens next waits for
// its answer. A box that only informs does not count.
bool IsQuestionOpen();
// Whether a box of these flags asks a question (more buttons than OK).
constexpr bool IsQuestion(unsigned flags) { return (flags & 0xFu) != 0; }

// Replaces the real message box (tests); the handler gets text, caption and flags and returns
// the answer. An empty handler restores the real box.
using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;
void SetMessageBoxHandlerForTesting(MessageBoxHandler handler);

}  // namespace kv
