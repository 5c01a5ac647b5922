#pragma once
// What a SteamCMD run relies on from the operating system (hw::SteamCmdSystem), as one set of
// cases that runs against the scripted SteamCMD of the unit tests (FakeSteamCmdSystem) and
// against the system's implementation (under Wine). Each backend is given with a process that
// runs (with its image), one that does not, a program that does not exist and an address no
// download can reach. Instantiate inside namespace hwtest:
//
//   INSTANTIATE_TEST_SUITE_P(Backend, SteamCmdSystemContract,
//                            ::testing::Values(SteamCmdSystemFactory{"Fake", MakeFake}), SteamCmdSystemFactoryName);

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdSystem.h"

namespace hwtest {

class SteamCmdSystemBackend {
 public:
  virtual ~SteamCmdSystemBackend() = default;
  virtual hw::SteamCmdSystem& System() = 0;
  virtual std::uint32_t RunningId() = 0;
  virtual std::string RunningImage() = 0;
  virtual std::uint32_t UnusedId() = 0;
  virtual std::string MissingProgram() = 0;
  virtual std::string UnreachableUrl() = 0;
};

struct SteamCmdSystemFactory {
  const char* name;
  std::function<std::unique_ptr<SteamCmdSystemBackend>()> make;
};

inline void PrintTo(const SteamCmdSystemFactory& factory, std::ostream* out) { *out << factory.name; }
inline std::string SteamCmdSystemFactoryName(const ::testing::TestParamInfo<SteamCmdSystemFactory>& info) {
  return info.param.name;
}

class SteamCmdSystemContract : public ::testing::TestWithParam<SteamCmdSystemFactory> {
 protected:
  void SetUp() override {
    m_Backend = GetParam().make();
    ASSERT_TRUE(m_Backend);
  }
  hw::SteamCmdSystem& S() { return m_Backend->System(); }
  SteamCmdSystemBackend& B() { return *m_Backend; }

 private:
  std::unique_ptr<SteamCmdSystemBackend> m_Backend;
};

TEST_P(SteamCmdSystemContract, NoProcessGivesEmptyAnswers) {
  const std::uint32_t unused = B().UnusedId();
  EXPECT_FALSE(S().IsProcessRunning(0));
  EXPECT_FALSE(S().IsProcessRunning(unused));
  EXPECT_EQ(S().GetProcessImagePath(unused), "");
  EXPECT_EQ(S().GetParentProcessId(unused), 0u);
  EXPECT_EQ(S().CaptureConsole(unused), "") << "no console to read";
  std::string found = "left over";
  EXPECT_EQ(S().FindProcessByImagePath(B().MissingProgram(), found), 0u);
  EXPECT_EQ(found, "");
}

TEST_P(SteamCmdSystemContract, ARunningProcessIsFoundByItsImage) {
  const std::uint32_t id = B().RunningId();
  const std::string image = B().RunningImage();
  EXPECT_TRUE(S().IsProcessRunning(id));
  EXPECT_TRUE(kv::EqualsNoCase(S().GetProcessImagePath(id), image)) << S().GetProcessImagePath(id);
  std::string found;
  EXPECT_EQ(S().FindProcessByImagePath(image, found), id);
  EXPECT_TRUE(kv::EqualsNoCase(found, image)) << found;
}

TEST_P(SteamCmdSystemContract, WhatCannotBeStartedOrFetchedFails) {
  const hw::SteamCmdSystem::Launch launch = S().OpenConsoleProgram(nullptr, B().MissingProgram(), "");
  EXPECT_LE(launch.shellResult, 32u);
  EXPECT_EQ(launch.processId, 0u);
  std::string body = "left over";
  EXPECT_FALSE(S().Download(B().UnreachableUrl(), body));
}

TEST_P(SteamCmdSystemContract, TheClockMovesWithTheWaits) {
  const std::uint64_t before = S().MonotonicMs();
  S().SleepMs(30);
  const std::uint64_t after = S().MonotonicMs();
  EXPECT_GE(after - before, 30u);
  EXPECT_LT(after - before, 5000u);
}

}  // namespace hwtest
