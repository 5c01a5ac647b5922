// The controls contract against the real Win32 controls of the main dialog, created from its
// resource as the program creates it. The same cases run against the in-memory controls in the
// unit tests.
#include <windows.h>

#include "ControlsContract.h"
#include "Win32Toolbox/FriendlyDialog.h"

namespace hwtest {
namespace {

class Win32Backend final : public ControlsBackend {
 public:
  Win32Backend() { m_Created = m_Dialog.CreateModeless(IDD_MAIN); }
  ~Win32Backend() override { m_Dialog.Close(); }
  bool Created() const { return m_Created; }

  kv::win32::DialogControls& Controls() override { return m_Dialog.Controls(); }
  bool IsReadOnly(int id) const override {
    HWND edit = ::GetDlgItem(static_cast<HWND>(m_Dialog.GetWindow()), id);
    return (::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0;
  }

 private:
  kv::win32::FriendlyDialog m_Dialog;
  bool m_Created = false;
};

std::unique_ptr<ControlsBackend> MakeWin32Backend() {
  auto backend = std::make_unique<Win32Backend>();
  if (!backend->Created()) return nullptr;
  return backend;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backend, DialogControlsContract,
                         ::testing::Values(ControlsFactory{"Win32", MakeWin32Backend}), ControlsFactoryName);

}  // namespace hwtest
