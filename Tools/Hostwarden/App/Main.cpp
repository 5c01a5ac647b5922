// The process entry: the windowed entry point hands the arguments, as UTF-8, to the entry
// function, which builds the one Hostwarden object and runs it.
#include <windows.h>

#include <csignal>
#include <string>
#include <vector>

#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Win32Toolbox/Wide.h"

namespace {

void OnInterrupt(int) {
  if (kv::Application* app = kv::GetCurrentApplication()) app->RequestShutdown();
}

int HostwardenMain(int argc, char** argv) {
  Hostwarden hostwarden;
  std::signal(SIGINT, OnInterrupt);
  return hostwarden.Run(argc, argv, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::vector<std::string> arguments;
  for (int i = 0; __wargv && i < __argc; ++i) arguments.push_back(kv::win32::Narrow(__wargv[i]));
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  return HostwardenMain(static_cast<int>(arguments.size()), argv.data());
}
