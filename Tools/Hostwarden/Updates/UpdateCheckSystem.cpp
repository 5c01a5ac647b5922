// The update check's system implementation: the toolbox's hidden run and process search, and
// URLLoader for the pages.
#include "Tools/Hostwarden/Updates/UpdateCheckSystem.h"

#include "Core/IO/URLLoader.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hw {

namespace {

class SystemChecks final : public UpdateCheckSystem {
 public:
  HiddenRun RunHidden(const std::string& commandLine, unsigned timeLimitMs) override {
    HiddenRun run;
    std::uint32_t exitCode = 0;
    run.started = kv::win32::StartProcessGetOutput(commandLine, run.output, exitCode, timeLimitMs, run.timedOut);
    (void)kv::win32::TakeErrorContext();  // the caller reports a run that did not start
    return run;
  }

  bool IsProgramRunning(const std::string& imagePath) override {
    std::string found;
    return kv::win32::FindProcessByImagePath(imagePath, found) != 0;
  }

  Page LoadPage(const PageRequest& request) override {
    kv::URLLoader loader;
    loader.SetConnectTimeout(request.connectTimeoutSeconds);
    loader.SetTimeout(request.timeoutSeconds);
    loader.SetMaxResponseBytes(request.maxBytes);
    if (!request.cookie.empty()) loader.SetCookie(request.cookie);
    Page page;
    page.loaded = loader.Load(request.url);
    page.outcome = loader.GetOutcome();
    if (page.loaded) page.body = loader.GetResponseText();
    return page;
  }
};

}  // namespace

UpdateCheckSystem& SystemUpdateCheck() {
  static SystemChecks system;
  return system;
}

}  // namespace hw
