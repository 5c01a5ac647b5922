#pragma once
// A scripted system for the update check: SteamCMD's app-information print as the test writes
// it (and what the run does to the files meanwhile), the running SteamCMD, and the pages by
// address. Every call is recorded.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tools/Hostwarden/Updates/UpdateCheckSystem.h"

namespace hwtest {

class FakeUpdateCheckSystem : public hw::UpdateCheckSystem {
 public:
  // The hidden run.
  bool runStarts = true;
  bool runTimesOut = false;
  bool runThrows = false;
  std::string appInfoOutput;
  std::function<void()> duringRun;  // what SteamCMD does to the files while it runs
  std::vector<std::string> commandLines;
  std::vector<unsigned> timeLimits;

  // Processes running from a path (the SteamCMD of the installation).
  bool steamCmdRunning = false;
  std::vector<std::string> processQueries;

  // Pages by address; an address without a page fails with `failureOutcome`.
  std::map<std::string, Page> pages;
  std::uint32_t failureOutcome = 4;
  std::vector<PageRequest> pageRequests;

  HiddenRun RunHidden(const std::string& commandLine, unsigned timeLimitMs) override {
    if (runThrows) throw std::runtime_error("scripted failure");
    commandLines.push_back(commandLine);
    timeLimits.push_back(timeLimitMs);
    HiddenRun run;
    if (!runStarts) return run;
    if (duringRun) duringRun();
    run.started = true;
    run.timedOut = runTimesOut;
    run.output = appInfoOutput;
    return run;
  }

  bool IsProgramRunning(const std::string& imagePath) override {
    processQueries.push_back(imagePath);
    return steamCmdRunning;
  }

  Page LoadPage(const PageRequest& request) override {
    pageRequests.push_back(request);
    const auto found = pages.find(request.url);
    if (found != pages.end()) return found->second;
    Page failed;
    failed.outcome = failureOutcome;
    return failed;
  }

  // A change-log page as the site writes it.
  static Page ChangeLog(const std::string& title, const std::string& date) {
    Page page;
    page.loaded = true;
    page.outcome = 1;
    page.body = "<!DOCTYPE html>\n<html><body>\n<div class=\"workshopItemTitle\">" + title +
                "</div>\n<div class=\"workshopItemChangeLog\">\n<div class=\"changelog headline\">\n      Update: " +
                date + "\n    </div>\n<p>notes</p>\n</div>\n</body></html>\n";
    return page;
  }
};

}  // namespace hwtest
