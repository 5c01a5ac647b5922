// The process contract against the scripted process table of the unit tests. The same cases run
// against the system's implementation under Wine (tests/win32).
#include "FakeProcessApi.h"
#include "ProcessApiContract.h"

namespace hwtest {
namespace {

class FakeBackend final : public ProcessApiBackend {
 public:
  FakeBackend() {
    FakeProcess& p = m_Api.processes[kRunning];
    p.image = kImage;
    p.times.creation = kv::NowUtc() - 60 * kv::kTicksPerSecond;
    m_Api.missingFiles.insert(kMissing);
  }
  kv::win32::ProcessApi& Api() override { return m_Api; }
  std::uint32_t RunningId() override { return kRunning; }
  std::string RunningImage() override { return kImage; }
  std::uint32_t UnusedId() override { return 0x7FFFFFF0; }
  std::string MissingProgram() override { return kMissing; }

 private:
  static constexpr std::uint32_t kRunning = 4242;
  static constexpr const char* kImage = "C:\\Tests\\bin\\hw_unit_tests.exe";
  static constexpr const char* kMissing = "C:\\no-such-folder\\no-such-program.exe";
  FakeProcessApi m_Api;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backend, ProcessApiContract,
                         ::testing::Values(ProcessApiFactory{"Fake", [] { return std::make_unique<FakeBackend>(); }}),
                         ProcessApiFactoryName);

}  // namespace hwtest
