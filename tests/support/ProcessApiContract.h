#pragma once
// What the program relies on from the operating system's processes (kv::win32::ProcessApi), as
// one set of cases that runs against the scripted table the unit tests use (FakeProcessApi) and
// against the system's implementation (under Wine). A case that passes on one and fails on the
// other marks a difference the unit tests would otherwise hide.
//
// Each backend is given with the process the cases look at (the test's own process: it runs, it
// has an image, it can be opened) and a program path that does not exist. Instantiate inside
// namespace hwtest:
//
//   INSTANTIATE_TEST_SUITE_P(Backend, ProcessApiContract, ::testing::Values(ProcessApiFactory{"Fake", MakeFake}),
//                            ProcessApiFactoryName);

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "Core/String/StringTools.h"
#include "Core/Time/Clock.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hwtest {

class ProcessApiBackend {
 public:
  virtual ~ProcessApiBackend() = default;
  virtual kv::win32::ProcessApi& Api() = 0;
  // A running process of this backend and its image path.
  virtual std::uint32_t RunningId() = 0;
  virtual std::string RunningImage() = 0;
  // A process id that names no process, and a program that does not exist.
  virtual std::uint32_t UnusedId() = 0;
  virtual std::string MissingProgram() = 0;
};

struct ProcessApiFactory {
  const char* name;
  std::function<std::unique_ptr<ProcessApiBackend>()> make;
};

inline void PrintTo(const ProcessApiFactory& factory, std::ostream* out) { *out << factory.name; }
inline std::string ProcessApiFactoryName(const ::testing::TestParamInfo<ProcessApiFactory>& info) {
  return info.param.name;
}

class ProcessApiContract : public ::testing::TestWithParam<ProcessApiFactory> {
 protected:
  void SetUp() override {
    m_Backend = GetParam().make();
    ASSERT_TRUE(m_Backend);
  }
  kv::win32::ProcessApi& Api() { return m_Backend->Api(); }
  ProcessApiBackend& B() { return *m_Backend; }

 private:
  std::unique_ptr<ProcessApiBackend> m_Backend;
};

inline std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A process that is not there: every question has the empty answer, and nothing acts on it.
TEST_P(ProcessApiContract, NoProcessGivesEmptyAnswers) {
  const std::uint32_t unused = B().UnusedId();
  EXPECT_FALSE(Api().IsProcessRunning(0));
  EXPECT_FALSE(Api().IsProcessRunning(unused));
  EXPECT_EQ(Api().GetProcessImagePath(unused), "");
  EXPECT_EQ(Api().FindProcessWindow(unused), nullptr);
  EXPECT_EQ(Api().OpenProcess(unused), nullptr);
  EXPECT_FALSE(Api().CloseOrTerminateProcess(unused, 10)) << "nothing was ended";
  std::string found = "left over";
  EXPECT_EQ(Api().FindProcessByImagePath("", found), 0u) << "an empty image path finds no process";
  EXPECT_EQ(found, "");
  found = "left over";
  EXPECT_EQ(Api().FindProcessByImagePath(B().MissingProgram(), found), 0u);
  EXPECT_EQ(found, "");
  EXPECT_TRUE(Api().FindProcessesByImageName("no-such-program-*.exe").empty());
}

TEST_P(ProcessApiContract, ARunningProcessIsFoundByItsImageAndCanBeRead) {
  const std::uint32_t id = B().RunningId();
  const std::string image = B().RunningImage();
  EXPECT_TRUE(Api().IsProcessRunning(id));
  EXPECT_TRUE(kv::EqualsNoCase(Api().GetProcessImagePath(id), image)) << Api().GetProcessImagePath(id);

  // Found by its full path, and by any tail of it (the installation's image path is a tail).
  std::string found;
  EXPECT_NE(Api().FindProcessByImagePath(image, found), 0u);
  EXPECT_TRUE(kv::EqualsNoCase(found, image)) << found;
  const std::string tail = "\\" + FileNameOf(image);
  EXPECT_NE(Api().FindProcessByImagePath(tail, found), 0u);
  const auto byName = Api().FindProcessesByImageName(FileNameOf(image));
  EXPECT_TRUE(std::any_of(byName.begin(), byName.end(), [&](const auto& p) { return p.first == id; }));

  auto process = Api().OpenProcess(id);
  ASSERT_NE(process, nullptr);
  kv::win32::ProcessTimes times;
  ASSERT_TRUE(process->GetTimes(times));
  EXPECT_GT(times.creation, kv::FromUnixSeconds(1'000'000'000)) << "a real point in time";
  EXPECT_LE(times.creation, kv::NowUtc() + kv::kTicksPerSecond);
  kv::win32::ProcessMemoryCounters memory;
  ASSERT_TRUE(process->GetMemoryCounters(memory));
  EXPECT_GT(memory.workingSetSize, 0u);
  std::uint64_t mask = 0, system = 0;
  ASSERT_TRUE(process->GetAffinity(mask, system));
  EXPECT_NE(mask, 0u);
  EXPECT_EQ(mask & ~system, 0u) << "only processors the system has";
  // The priority class reads back as it was set.
  const std::uint32_t before = process->GetPriority();
  EXPECT_NE(before, 0u);
  EXPECT_TRUE(process->SetPriority(kv::win32::kAboveNormalPriorityClass));
  EXPECT_EQ(process->GetPriority(), kv::win32::kAboveNormalPriorityClass);
  EXPECT_TRUE(process->SetPriority(before));
}

TEST_P(ProcessApiContract, AProgramThatDoesNotExistIsNotStarted) {
  const std::string missing = B().MissingProgram();
  EXPECT_LE(Api().ShellOpen(nullptr, missing, ""), 32u) << "a shell result of 32 or less is a failure";
  const kv::sys::ShellRun run = Api().ShellExecuteAndWait(nullptr, missing, "", 5000);
  EXPECT_FALSE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.error, 0u);
  EXPECT_EQ(Api().OpenLibrary(missing), nullptr);
}

}  // namespace hwtest
