// hostwarden-portcheck: the port-check service that Hostwarden's network diagnostics ask for
// the machine's external address and for the reachability of the game server's ports.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Core/Net/Socket.h"
#include "Core/System.h"
#include "Core/Time/Clock.h"
#include "Tools/PortCheck/PortCheckOptions.h"
#include "Tools/PortCheck/PortCheckServer.h"

namespace {

// The handler may interrupt main at any point: sig_atomic_t is written in one piece, and volatile
// makes the wait loop read it anew each time.
volatile std::sig_atomic_t g_StopRequested = 0;

// Logging or stopping the server is not allowed inside a signal handler, so it only sets the flag
// and main does the work.
extern "C" void OnStopSignal(int) { g_StopRequested = 1; }

// Plain log lines, "[UTC time] LEVEL: Category - message", to standard output or appended to a
// file.
class LineSink : public kv::LogAppender {
 public:
  // The sink counts as a file sink even when opening fails; main then exits before the sink
  // reaches the logger.
  bool OpenFile(const std::string& path) {
    m_ToFile = true;
    return m_File.Open(path, false);
  }
  // Trailing line ends are stripped and one '\n' is added, so an entry ends in exactly one however
  // it came. The text is put together first and handed over in a single write.
  void Write(const kv::LogEntry& entry, std::string_view line, kv::Logger&) override {
    const kv::CalendarTime c = kv::ToUtcCalendar(entry.m_Time);
    std::string text = fmt::sprintf("[%04d-%02d-%02d %02d:%02d:%02d] ", c.year, c.month, c.day, c.hour, c.minute,
                                    c.second);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    text.append(line);
    text += '\n';
    if (m_ToFile) {
      (void)m_File.Write(text);
    } else {
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
  }
  void Flush() override {
    if (m_ToFile) {
      m_File.Flush();
    } else {
      std::fflush(stdout);
    }
  }
  int GetKind() const override { return m_ToFile ? kFile : kStdout; }

 private:
  bool m_ToFile = false;
  kv::sys::AppendFile m_File;
};

}  // namespace

// The exit code is 2 for a bad command line, 1 when the log file, the socket library or the
// listening port fails, and 0 after --help or a stop by signal.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string error;
  const std::optional<portcheck::PortCheckOptions> options = portcheck::ParsePortCheckOptions(arguments, error);
  if (!options) {
    std::fprintf(stderr, "%s\n\n%s", error.c_str(), portcheck::kPortCheckUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(portcheck::kPortCheckUsage, stdout);
    return 0;
  }

  // The file is opened before the logger takes the sink, while a failure can still be told on
  // standard error.
  auto sink = std::make_unique<LineSink>();
  if (!options->logFile.empty() && !sink->OpenFile(options->logFile)) {
    std::fprintf(stderr, "Cannot open the log file '%s'\n", options->logFile.c_str());
    return 1;
  }
  std::vector<std::unique_ptr<kv::LogAppender>> sinks;
  sinks.push_back(std::move(sink));
  kv::Logger::Instance().Start(std::move(sinks), true);

  // From here on failures set the code instead of returning, so that the logger is stopped on
  // every path.
  int code = 0;
  if (!kv::net::SocketLibraryStartup(2, 2)) {
    kv::Log(kv::CODEERROR, kv::e_Server, "PortCheck: the socket library could not be started");
    code = 1;
  } else {
    portcheck::PortCheckServer server(options->settings);
    if (!server.Start()) {
      kv::Log(kv::CODEERROR, kv::e_Server, "PortCheck: cannot listen on %s:%u", options->settings.bindAddress,
              static_cast<unsigned>(options->settings.port));
      code = 1;
    } else {
      // The handlers go in only once the server listens; until then SIGINT and SIGTERM keep the
      // action they had, by default ending the process.
      std::signal(SIGINT, OnStopSignal);
      std::signal(SIGTERM, OnStopSignal);
      while (!g_StopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // The loop looks at the flag every 200 ms, so a stop request gets here within about that
      // time.
      server.Stop();
      const auto& counts = server.GetCounts();
      kv::Log(kv::IMPORTANT, kv::e_Server, "PortCheck: stopped after %llu checks (%llu answered)",
              static_cast<unsigned long long>(counts.checks.load()),
              static_cast<unsigned long long>(counts.pongs.load()));
    }
    kv::net::SocketLibraryCleanup();
  }
  (void)kv::Logger::Instance().Stop(std::chrono::milliseconds(kv::kLogWaitLimitMs));
  return code;
}
