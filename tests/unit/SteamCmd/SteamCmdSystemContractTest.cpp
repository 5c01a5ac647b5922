// The SteamCMD system contract against the scripted SteamCMD of the unit tests. The same cases run
// against the system's implementation under Wine (tests/win32).
#include "FakeSteamCmdSystem.h"
#include "SteamCmdSystemContract.h"

namespace hwtest {
namespace {

class FakeBackend final : public SteamCmdSystemBackend {
 public:
  FakeBackend() {
    // A SteamCMD that has been running for a while.
    m_System.steamCmdImage = kImage;
    m_System.started = true;
    m_System.startedAtMs = m_System.nowMs - 2000;
    m_System.running[m_System.steamCmdId] = kImage;
    m_System.missingFiles.insert(kMissing);
  }
  hw::SteamCmdSystem& System() override { return m_System; }
  std::uint32_t RunningId() override { return m_System.steamCmdId; }
  std::string RunningImage() override { return kImage; }
  std::uint32_t UnusedId() override { return 0x7FFFFFF0; }
  std::string MissingProgram() override { return kMissing; }
  std::string UnreachableUrl() override { return "http://127.0.0.1:1/steamcmd.zip"; }

 private:
  static constexpr const char* kImage = "C:\\Base\\steamcmd.exe";
  static constexpr const char* kMissing = "C:\\no-such-folder\\no-such-program.bat";
  FakeSteamCmdSystem m_System;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backend, SteamCmdSystemContract,
                         ::testing::Values(SteamCmdSystemFactory{"Fake", [] { return std::make_unique<FakeBackend>(); }}),
                         SteamCmdSystemFactoryName);

}  // namespace hwtest
