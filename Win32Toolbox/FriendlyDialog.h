#pragma once
// The framework's dialog window: a modeless dialog from a resource, its message loop and the
// window messages handed to virtual operations. The program's window is one of these.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/System.h"
#include "Win32Toolbox/DialogControls.h"

namespace kv::win32 {

class FriendlyDialog {
 public:
  FriendlyDialog();
  virtual ~FriendlyDialog();
  FriendlyDialog(const FriendlyDialog&) = delete;
  FriendlyDialog& operator=(const FriendlyDialog&) = delete;

  // Destroys the window.
  virtual void Close();
  // F5 was pressed.
  virtual void OnRefreshKey() {}

  // Window messages, on the window's thread.
  virtual void OnInitWindow() {}
  virtual void OnCommand(int id, int code) { (void)id, (void)code; }
  virtual void OnNotify(int id, int code, const void* header) { (void)id, (void)code, (void)header; }
  virtual void OnTimer(unsigned id) { (void)id; }
  virtual void OnDropFiles(const std::vector<std::string>& paths) { (void)paths; }
  // The close box (or an equivalent request); the dialog is not closed by default.
  virtual void OnClose() {}
  // A private message (WM_APP and above); true when handled.
  virtual bool OnAppMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    (void)message, (void)wParam, (void)lParam;
    return false;
  }

  // Creates the dialog from its resource as a modeless top-level window; false on failure.
  bool CreateModeless(int resourceId);
  void Show();
  // Runs until the quit message.
  void RunMessageLoop();
  // Any thread (the message boxes and the posting threads read it).
  WindowHandle GetWindow() const { return m_Window.load(); }

  // Posts a private message or a button click to the window (any thread).
  bool PostPrivateMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) const;
  bool PostButtonClick(int id) const;

  void SetWindowIcon(int iconResource);
  // While control `controlId` has the keyboard focus, Ctrl and `key` (a virtual-key code: the
  // upper-case letter for a letter key) reach OnCommand(commandId, 0) instead of the control.
  void SetControlKeyCommand(int controlId, unsigned key, int commandId) {
    m_KeyCommands.push_back(KeyCommand{controlId, key, commandId});
  }
  bool StartTimer(unsigned id, unsigned milliseconds);
  void StopTimer(unsigned id);

  DialogControls& Controls() { return *m_Controls; }
  const DialogControls& Controls() const { return *m_Controls; }
  // Replaces the controls backend (tests run the window logic on MemoryDialogControls).
  void SetControls(std::unique_ptr<DialogControls> controls) { m_Controls = std::move(controls); }

  // Private window messages.
  static constexpr unsigned kAppMessageBase = 0x8000;  // WM_APP

 protected:
  std::atomic<WindowHandle> m_Window{nullptr};
  void* m_Accelerators = nullptr;
  std::unique_ptr<DialogControls> m_Controls;
  struct KeyCommand {
    int controlId;
    unsigned key;
    int commandId;
  };
  std::vector<KeyCommand> m_KeyCommands;

 private:
  friend struct FriendlyDialogAccess;
};

}  // namespace kv::win32
