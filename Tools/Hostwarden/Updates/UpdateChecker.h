#pragma once
// The update check off the owner's thread: CheckForUpdates runs as a job on the worker given to
// the checker, with a request taken as values when it starts, and its result comes back to the
// owner's thread through the worker's completion queue. At most one check runs at a time; a
// request while one runs is logged and dropped.

#include <atomic>
#include <functional>
#include <memory>

#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Updates/UpdateCheck.h"
#include "Tools/Hostwarden/Updates/UpdateCheckSystem.h"

namespace hw {

class UpdateChecker {
 public:
  using Done = std::function<void(const UpdateCheckResult& result)>;

  // The system and the clock must outlive every check (the program's are process-wide); a
  // check may take minutes, so the worker is best one of its own.
  UpdateChecker(kv::Worker& worker, UpdateCheckSystem& system, const kv::Clock& clock);
  // A check still running stops before its next item.
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Starts a check unless one is running (then logs "Already checking for updates..." and
  // returns false, and `done` is never called). `done` runs on the owner's thread with the
  // result, after the checker counts as idle again.
  bool Start(const UpdateCheckRequest& request, Done done);
  bool IsChecking() const { return *m_Checking; }

 private:
  kv::Worker& m_Worker;
  UpdateCheckSystem& m_System;
  const kv::Clock& m_Clock;
  // Shared with the completion, which may run after the checker has gone.
  std::shared_ptr<bool> m_Checking = std::make_shared<bool>(false);
  std::shared_ptr<std::atomic<bool>> m_Cancelled = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace hw
