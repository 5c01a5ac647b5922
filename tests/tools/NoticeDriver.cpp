// noticedriver.exe: sends one notice through the program's own code (BroadcastMessage or
// SendServerReadyMessage on a Hostwarden object whose window is an in-memory table), for the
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
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"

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
  Hostwarden hw;
  auto controls = std::make_unique<kv::win32::MemoryDialogControls>();
  kv::win32::MemoryDialogControls& c = *controls;
  for (const char* item : {"Broadcast", "Server Message", "Alert"}) c.AddItem(IDC_RCON_MESSAGE_METHOD, item);
  hw.SetControls(std::move(controls));
  hw.m_LocalIP = "127.0.0.1";
  hw.m_ExternalIP = "203.0.113.5";
  hw.m_ServerName = "Sim Server";

  std::string mode, text;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--rcon-port") {
      hw.m_RconPort = std::atoi(value.c_str());
      c.SetChecked(IDC_RCON_ENABLE, true);
      if (c.GetSelection(IDC_RCON_MESSAGE_METHOD) < 0) c.SetSelection(IDC_RCON_MESSAGE_METHOD, 0);
    } else if (option == "--rcon-host") {
      hw.m_LocalIP = value;
    } else if (option == "--rcon-password") {
      hw.m_RconPassword = value;
    } else if (option == "--method") {
      c.SetSelection(IDC_RCON_MESSAGE_METHOD, std::atoi(value.c_str()));
    } else if (option == "--rcon-timeout-ms") {
      hw.m_NoticeTimeouts.rconIoMs = static_cast<unsigned>(std::atoi(value.c_str()));
    } else if (option == "--discord") {
      c.SetChecked(IDC_DISCORD_ENABLE, true);
      c.SetText(IDC_DISCORD_WEB_HOOKS, value);
    } else if (option == "--time-stamps") {
      c.SetChecked(IDC_DISCORD_TIME_STAMPS, value == "1");
    } else if (option == "--name") {
      c.SetText(IDC_DISCORD_NAME, value);
    } else if (option == "--ready-message") {
      c.SetText(IDC_READY_MESSAGE, value);
    } else if (option == "--server-name") {
      hw.m_ServerName = value;
    } else if (option == "--reason") {
      hw.m_RestartReason = value;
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
  const bool result = mode == "--broadcast" ? hw.BroadcastMessage(text) : hw.SendServerReadyMessage(text);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  kv::WaitForLogQueueEmpty();
  kv::RemoveAppender(&sink);
  kv::StopLogging();
  std::printf("RESULT %d %lld\n", result ? 1 : 0, static_cast<long long>(ms));
  std::fflush(stdout);
  return result ? 0 : 1;
}
