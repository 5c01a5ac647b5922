// The update check of a long mod list against the local Steam Community stand-in
// (testing/services/hw_services.py community): the wall time of CheckForUpdates for the list, each
// mod taking the real path (an HTTPS attempt that the stand-in refuses at once, the page over
// HTTP, the Workshop manifest). The server's hidden SteamCMD run is left out (a SteamCMD run
// counts as under way), so the figure is the mods' part. Prints the figures of each round.
//
//   hw_update_check_bench [mods] [rounds]     (default 50 mods, 3 rounds)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/Updates/UpdateCheck.h"
#include "Win32Toolbox/DebugTrace.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

int main(int argc, char** argv) {
  const int mods = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  kv::StartLogging(0);
  kv::SetDebugTraceSinkForTesting([](const std::string&) {});

  const fs::path folder = fs::temp_directory_path() / ("hw-update-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::string items = "{";
  std::string manifest = "\"AppWorkshop\"\n{\n\t\"appid\"\t\t\"3418270\"\n\t\"WorkshopItemDetails\"\n\t{\n";
  std::string list;
  for (int i = 0; i < mods; ++i) {
    const std::string id = std::to_string(2000000000 + i);
    // Every third mod has a change newer than its download.
    const long long touched = 1700000000;
    const long long changed = i % 3 == 0 ? touched + 3600 : touched - 86400 * (i + 1);
    items += (i ? "," : "") + std::string("\"") + id + "\": {\"title\": \"Mod " + std::to_string(i) +
             " &amp; friends\", \"updates\": [{\"time\": " + std::to_string(changed) +
             ", \"format\": \"day_month_year\"}, {\"time\": 1600000000}]}";
    manifest += "\t\t\"" + id + "\"\n\t\t{\n\t\t\t\"timetouched\"\t\t\"" + std::to_string(touched) + "\"\n\t\t}\n";
    list += (i ? "," : "") + id;
  }
  Write(folder / "items.json", items + "}");
  Write(folder / "appworkshop_3418270.acf", manifest + "\t}\n}\n");

  // The stand-in, on a port of its own.
  const std::string portFile = (folder / "port").string();
  const std::string itemsFile = (folder / "items.json").string();
  std::string script = HW_SERVICES_SCRIPT;
  std::vector<std::string> args = {"/usr/bin/python3", script, "community", "--port", "0", "--port-file", portFile,
                                   "--items", itemsFile, "--max-seconds", "900"};
  std::vector<char*> argvChild;
  for (std::string& a : args) argvChild.push_back(a.data());
  argvChild.push_back(nullptr);
  pid_t server = 0;
  if (::posix_spawn(&server, argvChild[0], nullptr, nullptr, argvChild.data(), environ) != 0) {
    std::fprintf(stderr, "could not start %s\n", script.c_str());
    return 1;
  }
  std::string port;
  for (int waited = 0; waited < 200 && port.empty(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(portFile);
    std::getline(in, port);
  }
  if (port.empty()) {
    std::fprintf(stderr, "the stand-in did not start\n");
    ::kill(server, SIGTERM);
    return 1;
  }

  hw::UpdateCheckRequest request;
  request.modList = list;
  request.serverAppId = 3418280;
  request.workshopAppId = 3418270;
  request.communityHost = "127.0.0.1:" + port;
  request.workshopManifestPath = (folder / "appworkshop_3418270.acf").string();
  request.steamCmdRunUnderWay = true;
  std::printf("update check of %d mods against the community stand-in (127.0.0.1:%s)\n", mods, port.c_str());
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const hw::UpdateCheckResult result = hw::CheckForUpdates(hw::SystemUpdateCheck(), kv::SystemClock(), request);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int failed = 0, newer = 0;
    for (const hw::UpdateCheckItem& mod : result.mods) {
      failed += mod.failed;
      newer += mod.needsUpdate;
    }
    std::printf("round %d: %.0f ms for %zu mods (%.1f ms per mod), %d newer, %d failed\n", round + 1, ms,
                result.mods.size(), ms / static_cast<double>(result.mods.size()), newer, failed);
  }

  ::kill(server, SIGTERM);
  int status = 0;
  ::waitpid(server, &status, 0);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  kv::StopLogging();
  return 0;
}
