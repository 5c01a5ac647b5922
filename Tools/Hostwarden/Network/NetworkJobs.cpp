// The network diagnostics' jobs.
#include "Tools/Hostwarden/Network/NetworkJobs.h"

#include "Tools/Hostwarden/Network/ExternalAddress.h"

namespace hw {

// Runs the address fetch and the port test on separate workers and hands their results back
// through completions. The worker side uses only copied values and functions, never the object
// itself. Each completion first locks a weak reference to m_Self and drops its result when the
// object is gone. The running flags and the one waiting fetch have no lock, so the entry points
// and the completions must all run on the owner's thread.
NetworkJobs::Operations NetworkJobs::SystemOperations() {
  Operations operations;
  operations.fetchAddress = [](const std::string& serviceBase, const std::string& localIp) {
    return hw::FetchExternalAddress(serviceBase, localIp);
  };
  operations.testPorts = [](const std::string& serviceBase, const PortTestPlan& plan,
                            const PortResultCallback& onResult) {
    return RunPortAccessibilityTest(plan, PortCheckServiceRequest(serviceBase), onResult);
  };
  return operations;
}

NetworkJobs::NetworkJobs(kv::Worker& addressWorker, kv::Worker& portWorker,
                         std::shared_ptr<kv::CompletionQueue> completions, Operations operations)
    : m_AddressWorker(addressWorker),
      m_PortWorker(portWorker),
      m_Completions(std::move(completions)),
      m_Operations(std::move(operations)),
      m_Self(std::make_shared<NetworkJobs*>(this)) {}

void NetworkJobs::FetchExternalAddress(const std::string& serviceBase, const std::string& localIp, AddressDone done) {
  FetchRequest request{serviceBase, localIp, std::move(done)};
  if (m_FetchRunning) {
    // Replacing the waiting request also drops its callback, which is then never called: with A
    // running and B, then C asked for, only A and C report back.
    m_WaitingFetch = std::move(request);
    return;
  }
  StartFetch(std::move(request));
}

void NetworkJobs::StartFetch(FetchRequest request) {
  m_FetchRunning = true;
  auto fetch = m_Operations.fetchAddress;
  std::weak_ptr<NetworkJobs*> self = m_Self;
  m_AddressWorker.Run(
      [fetch, serviceBase = request.serviceBase, localIp = request.localIp]() -> std::optional<std::string> {
        return fetch ? fetch(serviceBase, localIp) : std::nullopt;
      },
      [self, done = std::move(request.done)](std::optional<std::string> fetched) {
        const std::shared_ptr<NetworkJobs*> owner = self.lock();
        if (!owner || !*owner) return;
        NetworkJobs& jobs = **owner;
        // Cleared before done is called, so that done may ask for another fetch and have it start
        // at once.
        jobs.m_FetchRunning = false;
        if (done) done(fetched);
        // The flag is read again because done may have started a fetch; the waiting request then
        // stays until that one completes.
        if (!jobs.m_FetchRunning && jobs.m_WaitingFetch) {
          FetchRequest next = std::move(*jobs.m_WaitingFetch);
          // Moving the value out leaves the optional filled, so without the reset the next
          // completion would start an emptied request.
          jobs.m_WaitingFetch.reset();
          jobs.StartFetch(std::move(next));
        }
      });
}

bool NetworkJobs::TestPorts(const std::string& serviceBase, const PortTestPlan& plan, PortResult onResult,
                            PortTestDone done) {
  if (m_PortTestRunning) return false;
  m_PortTestRunning = true;
  auto test = m_Operations.testPorts;
  std::weak_ptr<NetworkJobs*> self = m_Self;
  std::shared_ptr<kv::CompletionQueue> completions = m_Completions;
  // Each port's result is posted as it comes; the outcome follows them in the same queue.
  PortResultCallback post = [completions, self, onResult](PortTestPort port, int result) {
    completions->Post([self, onResult, port, result] {
      const std::shared_ptr<NetworkJobs*> owner = self.lock();
      if (owner && *owner && onResult) onResult(port, result);
    });
  };
  m_PortWorker.Run(
      [test, serviceBase, plan, post]() -> PortTestOutcome {
        return test ? test(serviceBase, plan, post) : PortTestOutcome{};
      },
      [self, done = std::move(done)](PortTestOutcome outcome) {
        const std::shared_ptr<NetworkJobs*> owner = self.lock();
        if (!owner || !*owner) return;
        (*owner)->m_PortTestRunning = false;
        // The running flag is already clear here, so done may start the next test itself.
        if (done) done(outcome);
      });
  return true;
}

}  // namespace hw
