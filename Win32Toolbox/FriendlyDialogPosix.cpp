// Native build: no windows. The dialog logic runs on in-memory controls.
#include "Win32Toolbox/FriendlyDialog.h"

namespace kv::win32 {

// Keeps dialog logic usable where there are no windows: the constructor installs in-memory
// controls for it to run on. Creating the dialog, posting to it and starting a timer report
// failure, and Close just forgets the window handle.
FriendlyDialog::FriendlyDialog() : m_Controls(std::make_unique<MemoryDialogControls>()) {}
FriendlyDialog::~FriendlyDialog() = default;
void FriendlyDialog::Close() { m_Window = nullptr; }
bool FriendlyDialog::CreateModeless(int) { return false; }
void FriendlyDialog::Show() {}
void FriendlyDialog::RunMessageLoop() {}
bool FriendlyDialog::PostPrivateMessage(unsigned, std::uintptr_t, std::intptr_t) const { return false; }
bool FriendlyDialog::PostButtonClick(int) const { return false; }
void FriendlyDialog::SetWindowIcon(int) {}
bool FriendlyDialog::StartTimer(unsigned, unsigned) { return false; }
void FriendlyDialog::StopTimer(unsigned) {}

}  // namespace kv::win32
