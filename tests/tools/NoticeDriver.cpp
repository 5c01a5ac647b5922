// noticedriver.exe: sends one notice through the program's own code (BroadcastMessage or
// SendServerReadyMessage with a notice context made from the options), for the
// scenario tests against the simulated game server and the Discord sink. Log lines go to the
// standard output as "LEVEL: Category - message"; the last line is "RESULT <0|1> <ms>".
//
//   noticedriver [--rcon-port N] [--rcon-password P] [--method -1|0|1|2] [--rcon-host IP]
//                [--discord URL] [--time-stamps] [--name TEXT] [--ready-message TEXT]
//                [--server-name TEXT] [--reason TEXT] [--rcon-timeout-ms N]
//                (--broadcast TEXT | --ready EXTRA)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "Core/Debug/Logger.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Notices/Notifier.h"

namespace {

class PlainStdout : public kv::LogAppender {
 public:
  void Write(const kv::LogEntry&, std::string_view line, kv::Logger&) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  int GetKind() const override { return kStdout; }
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the log lines' own CR LF, byte for byte
#endif
  // The placeholders' values of a fresh installation, as the settings start out.
  NoticeContext c;
  c.values.gamePort = 7777;
  c.values.queryPort = 27015;
  c.values.rconPort = 25575;
  c.rconPort = 25575;
  c.rconHost = "127.0.0.1";
  c.values.externalIP = "203.0.113.5";
  c.values.serverName = "Sim Server";

  std::string mode, text;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--rcon-port") {
      c.rconPort = std::atoi(value.c_str());
      c.values.rconPort = c.rconPort;
      c.rconEnabled = true;
      if (c.rconMessageMethod < 0) c.rconMessageMethod = 0;
    } else if (option == "--rcon-host") {
      c.rconHost = value;
    } else if (option == "--rcon-password") {
      c.rconPassword = value;
      c.values.rconPassword = value;
    } else if (option == "--method") {
      c.rconMessageMethod = std::atoi(value.c_str());
    } else if (option == "--rcon-timeout-ms") {
      c.timeouts.rconIoMs = static_cast<unsigned>(std::atoi(value.c_str()));
    } else if (option == "--discord") {
      c.discordEnabled = true;
      c.discordWebHook = value;
    } else if (option == "--time-stamps") {
      c.discordTimeStamps = value == "1";
    } else if (option == "--name") {
      c.discordUsername = value;
    } else if (option == "--ready-message") {
      c.serverReadyMessage = value;
    } else if (option == "--server-name") {
      c.values.serverName = value;
    } else if (option == "--reason") {
      c.values.reason = value;
    } else if (option == "--broadcast" || option == "--ready") {
      mode = option;
      text = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (mode.empty()) {
    std::fprintf(stderr, "--broadcast TEXT or --ready EXTRA is required\n");
    return 2;
  }

  PlainStdout sink;
  kv::AddAppender(&sink);
  kv::StartLogging(0);
  const auto start = std::chrono::steady_clock::now();
  const kv::DateTime now = kv::NowUtc();
  const bool result =
      mode == "--broadcast" ? hw::BroadcastMessage(text, c, now) : hw::SendServerReadyMessage(text, c, now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  kv::WaitForLogQueueEmpty();
  kv::RemoveAppender(&sink);
  kv::StopLogging();
  std::printf("RESULT %d %lld\n", result ? 1 : 0, static_cast<long long>(ms));
  std::fflush(stdout);
  return result ? 0 : 1;
}
