// The controls contract against the in-memory controls that the unit tests bind the window to
// (natively and under Wine). The same cases run against the real dialog in the Win32 tests.
#include "ControlsContract.h"

namespace hwtest {
namespace {

class MemoryBackend final : public ControlsBackend {
 public:
  kv::win32::DialogControls& Controls() override { return m_Controls; }
  bool IsReadOnly(int id) const override { return m_Controls.Get(id).readOnly; }

 private:
  kv::win32::MemoryDialogControls m_Controls;
};

std::unique_ptr<ControlsBackend> MakeMemoryBackend() { return std::make_unique<MemoryBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backend, DialogControlsContract,
                         ::testing::Values(ControlsFactory{"Memory", MakeMemoryBackend}), ControlsFactoryName);

}  // namespace hwtest
