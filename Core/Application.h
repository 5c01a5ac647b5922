#pragma once
// The framework's application object: a fixed start-up sequence of virtual steps
// (Run -> ReadConfiguration -> Initialize -> StartServer -> Shutdown) and the identity
// operations. Exactly one is current per process.

#include <cstdint>
#include <functional>
#include <string>

#include <fmt/printf.h>

#include "Core/System.h"

namespace kv {

class Configuration {};  // project configuration: kept for the framework's sequence only

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  virtual int Run(int argc, char** argv, char** environment);
  virtual void RequestShutdown();
  virtual int GetProjectId() const { return -1; }
  virtual int GetLocationId() const { return -1; }
  virtual std::string GetConfigurationFile() const { return {}; }
  virtual int GetApplicationKind() const = 0;
  virtual std::string GetProductName() const = 0;
  virtual std::string GetApplicationName() const = 0;
  virtual std::string GetVersion() const { return {}; }
  virtual std::string GetTitle() const;
  virtual std::string GetBugReportUrl() const { return {}; }
  virtual std::int64_t GetUptime() const;
  virtual std::int64_t GetStartTime() const { return m_StartTime; }
  virtual std::string GetLogFileName(const std::string& extension) const;
  virtual unsigned GetLogTargets() const { return 3; }
  virtual std::string GetLogFolder() const { return "."; }
  virtual std::string GetBugReportEmail() const { return {}; }
  virtual bool SetBugReportEmail(const std::string&) { return false; }
  virtual void OnIdle() {}
  virtual bool IsInteractive() const { return true; }
  virtual WindowHandle GetMainWindow() const { return nullptr; }
  virtual bool ReadConfiguration() { return true; }
  virtual bool Initialize();
  virtual bool StartServer() { return true; }
  virtual void Shutdown() {}
  virtual void OnShutdownRequested() {}

  const std::string& GetUserName() const { return m_UserName; }

 protected:
  Configuration m_Configuration;
  std::int64_t m_StartTime = 0;
  std::string m_UserName;
};

// The current application, or null.
Application* GetCurrentApplication();

// Ends the process at once after 500 ms: no Shutdown, no destructors.
[[noreturn]] void HardExit(int code);

// Writes to the standard error stream (unbuffered).
void WriteStandardError(const std::string& text);

}  // namespace kv
