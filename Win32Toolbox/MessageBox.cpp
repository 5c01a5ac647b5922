/*
 * Shows a message box, or answers it from its flags when the current application is not
 * interactive. An installed handler takes the place of the native box. Two atomic counters follow
 * the boxes in progress, so IsMessageBoxOpen and IsQuestionOpen read them without the lock, which
 * guards only the handler.
 */
#include "Win32Toolbox/MessageBox.h"

#include <atomic>
#include <mutex>

#include "Core/Application.h"
#include "Core/Debug/Logger.h"

namespace kv {

namespace {
std::mutex g_MessageBoxLock;
MessageBoxHandler g_MessageBoxHandler;
std::atomic<int> g_OpenMessageBoxes{0};
std::atomic<int> g_OpenQuestions{0};

// Counts a box for the lifetime of the object, so every way out of ShowMessageBoxText, an
// exception from the handler included, lowers the counters again. Copying is deleted because a
// copy would decrement twice for one increment.
struct OpenBoxCount {
  explicit OpenBoxCount(bool question) : m_Question(question) {
    ++g_OpenMessageBoxes;
    if (m_Question) ++g_OpenQuestions;
  }
  ~OpenBoxCount() {
    --g_OpenMessageBoxes;
    if (m_Question) --g_OpenQuestions;
  }
  OpenBoxCount(const OpenBoxCount&) = delete;
  OpenBoxCount& operator=(const OpenBoxCount&) = delete;
  const bool m_Question;
};
}  // namespace

void SetMessageBoxHandlerForTesting(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_MessageBoxLock);
  g_MessageBoxHandler = std::move(handler);
}

int ShowMessageBoxText(unsigned flags, const std::string& text) {
  Application* app = GetCurrentApplication();
  const bool interactive = app ? app->IsInteractive() : true;
  if (!interactive) {
    // The answer is bits 8 and 9 of the flags, so 0x124 gives 1 and 0x24 gives 0.
    const int answer = static_cast<int>((flags >> 8) & 3);
    Log(IMPORTANT, e_Win32, "[MessageBox] Message '%s' was answered '%d' %s", text, answer, "automatically");
    return answer;
  }
  const std::string caption = app ? app->GetTitle() : std::string();
  MessageBoxHandler handler;
  {
    // The handler is copied under the lock and called after its release, so it can itself open a
    // box or replace the handler without deadlocking.
    std::lock_guard<std::mutex> lock(g_MessageBoxLock);
    handler = g_MessageBoxHandler;
  }
  int answer = 0;
  std::uint32_t error = 0;
  OpenBoxCount open(IsQuestion(flags));
  if (handler) {
    answer = handler(text, caption, flags);
  } else {
    WindowHandle owner = sys::GetThreadTopWindow();
    // Looks for the main window at most three times with 100 ms between tries, so a missing window
    // delays the box by about 200 ms; it is then shown with a null owner.
    for (int attempt = 0; !owner && app && attempt < 3; ++attempt) {
      owner = app->GetMainWindow();
      if (!owner && attempt < 2) sys::SleepMs(100);
    }
    answer = sys::ShowNativeMessageBox(owner, text, caption, flags, error);
  }
  if (answer == 0) {
    Log(DATAERROR, e_Win32, "[MessageBox] MessageBoxW failed with error code %d", static_cast<int>(error));
    return 0;
  }
  Log(IMPORTANT, e_Win32, "[MessageBox] Message '%s' was answered '%d' %s", text, answer, "by the user");
  return answer;
}

bool IsMessageBoxOpen() { return g_OpenMessageBoxes.load() > 0; }

bool IsQuestionOpen() { return g_OpenQuestions.load() > 0; }

}  // namespace kv
