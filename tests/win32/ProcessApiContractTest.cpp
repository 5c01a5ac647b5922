// The process contract against the system's implementation, looking at the test's own process.
// The same cases run against the scripted process table in the unit tests.
#include "Core/System.h"
#include "ProcessApiContract.h"

namespace hwtest {
namespace {

class SystemBackend final : public ProcessApiBackend {
 public:
  kv::win32::ProcessApi& Api() override { return kv::win32::SystemProcessApi(); }
  std::uint32_t RunningId() override { return kv::sys::GetCurrentProcessId(); }
  std::string RunningImage() override { return kv::sys::GetExecutablePath(); }
  std::uint32_t UnusedId() override { return 0x7FFFFFF0; }
  std::string MissingProgram() override { return "C:\\no-such-folder\\no-such-program.exe"; }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backend, ProcessApiContract,
                         ::testing::Values(ProcessApiFactory{"System", [] { return std::make_unique<SystemBackend>(); }}),
                         ProcessApiFactoryName);

}  // namespace hwtest
