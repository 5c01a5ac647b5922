/*
 * Drives a program from start-up to exit through virtual steps and supplies the identity strings
 * used for its title and log files. The constructor registers the object as current; the logging
 * code looks it up there, so it has to exist before logging starts if its folder and file name are
 * to be used. The first start-up step that returns false skips the later ones and makes the exit
 * code 1.
 */
#include "Core/Application.h"

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Core/Debug/Logger.h"
#include "Core/Time/Clock.h"

namespace kv {

namespace {
Application* g_CurrentApplication = nullptr;
std::string ArgumentValue(int argc, char** argv, const char* option, bool& found) {
  std::string value;
  found = false;
  for (int i = 0; i + 1 < argc; ++i) {
    // The last match wins, and an option in the final position is not found because it has no
    // value. Skipping the value keeps it from being read as an option: "-username -username bob"
    // yields "-username", not "bob".
    if (argv[i] && argv[i][0] == '-' && std::strcmp(argv[i], option) == 0) {
      value = argv[i + 1] ? argv[i + 1] : "";
      found = true;
      ++i;
    }
  }
  return value;
}
}  // namespace

Application::Application() {
  m_StartTime = ToUnixSeconds(NowUtc());
  if (g_CurrentApplication) {
    Log(CODEERROR, e_ErrorHandling, "Assertion failed: %s",
        "There can be only one Application instance at a time");
  }
  g_CurrentApplication = this;
}

Application::~Application() {
  // A newer instance may have taken over the pointer; destroying the older one must not clear it.
  if (g_CurrentApplication == this) g_CurrentApplication = nullptr;
}

Application* GetCurrentApplication() { return g_CurrentApplication; }

std::string Application::GetTitle() const {
  std::string title;
  const std::string product = GetProductName();
  if (!product.empty()) title = product + " - ";
  title += GetApplicationName() + " " + GetVersion();
  return title;
}

std::int64_t Application::GetUptime() const { return ToUnixSeconds(NowUtc()) - m_StartTime; }

std::string Application::GetLogFileName(const std::string& extension) const {
  const CalendarTime c = ToUtcCalendar(NowUtc());
  // Gives names like "App(1.2).2024.03.05 07.08.09-0012-pid42.txt"; the time is read anew, so
  // later calls return different names.
  return fmt::sprintf("%s(%s)", GetApplicationName(), GetVersion()) +
         fmt::sprintf(".%04u.%02u.%02u %02u.%02u.%02u-%04u-pid%u%s", c.year, c.month, c.day, c.hour,
                      c.minute, c.second, c.millisecond, sys::GetCurrentProcessId(), extension);
}

bool Application::Initialize() {
  // Entries logged earlier, such as those from Run, wait in the logger's queue until this starts
  // the writer thread.
  StartLogging(GetLogTargets());
  return true;
}

void Application::RequestShutdown() { OnShutdownRequested(); }

int Application::Run(int argc, char** argv, char** environment) {
  bool found = false;
  const std::string userName = ArgumentValue(argc, argv, "-username", found);
  if (found) {
    m_UserName = userName;
    Log(IMPORTANT, e_Server, "Using command line option: -userName %s", m_UserName);
  }
  if (environment) {
    for (char** e = environment; *e; ++e) Log(INFO2, e_Initialization, "%s", *e);
  }

  int result = 0;
  if (!ReadConfiguration()) {
    WriteStandardError(
        "Error kv::Application: Failed reading configuration.  False was returned, indicating that "
        "either an entry in the config file had a value that doesn't make sense, or we failed "
        "reading config from network/file.  Please see previous error message.\n");
    result = 1;
  } else if (!Initialize()) {
    WriteStandardError("Error kv::Application: Initialize failed for the server.\n");
    result = 1;
  } else {
    sys::SetConsoleTitleText(GetTitle());
    if (!StartServer()) {
      WriteStandardError("Error kv::Application: StartServer failed.\n");
      result = 1;
    }
  }
  // Reached on failed starts too, so an override must cope with steps that never ran.
  Shutdown();
  return result;
}

void HardExit(int code) {
  sys::SleepMs(500);
  sys::TerminateCurrentProcess(code);
}

void WriteStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kv
