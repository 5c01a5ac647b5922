// The update check as a job on a worker, one at a time.
#include "Tools/Hostwarden/Updates/UpdateChecker.h"

#include <exception>

#include "Core/Debug/Logger.h"

namespace hw {

UpdateChecker::UpdateChecker(kv::Worker& worker, UpdateCheckSystem& system, const kv::Clock& clock)
    : m_Worker(worker), m_System(system), m_Clock(clock) {}

UpdateChecker::~UpdateChecker() { *m_Cancelled = true; }

bool UpdateChecker::Start(const UpdateCheckRequest& request, Done done) {
  if (*m_Checking) {
    kv::Log(kv::IMPORTANT, kv::e_Hostwarden,
            "Already checking for updates: this request is ignored until the running check has finished");
    return false;
  }
  *m_Checking = true;
  UpdateCheckSystem* system = &m_System;
  const kv::Clock* clock = &m_Clock;
  UpdateCheckRequest job = request;
  job.cancelled = m_Cancelled;
  m_Worker.Run(
      [system, clock, request = std::move(job)] {
        // A check that fails on its own (out of memory) still comes back, so that the next can start.
        try {
          return CheckForUpdates(*system, *clock, request);
        } catch (const std::exception& e) {
          kv::Log(kv::CODEERROR, kv::e_Hostwarden, "The update check failed: %s", e.what());
        }
        return UpdateCheckResult{};
      },
               [checking = m_Checking, done = std::move(done)](const UpdateCheckResult& result) {
                 *checking = false;
                 if (done) done(result);
               });
  return true;
}

}  // namespace hw
