// The SteamCMD system contract against the system's implementation, looking at the test's own
// process. The same cases run against the scripted SteamCMD in the unit tests.
#include "Core/System.h"
#include "SteamCmdSystemContract.h"

namespace hwtest {
namespace {

class SystemBackend final : public SteamCmdSystemBackend {
 public:
  hw::SteamCmdSystem& System() override { return hw::SystemSteamCmd(); }
  std::uint32_t RunningId() override { return kv::sys::GetCurrentProcessId(); }
  std::string RunningImage() override { return kv::sys::GetExecutablePath(); }
  std::uint32_t UnusedId() override { return 0x7FFFFFF0; }
  std::string MissingProgram() override { return "C:\\no-such-folder\\no-such-program.bat"; }
  std::string UnreachableUrl() override { return "http://127.0.0.1:1/steamcmd.zip"; }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backend, SteamCmdSystemContract,
                         ::testing::Values(SteamCmdSystemFactory{"System", [] { return std::make_unique<SystemBackend>(); }}),
                         SteamCmdSystemFactoryName);

}  // namespace hwtest
