#pragma once
// The network diagnostics off the owner's thread: the external address fetch and the port test
// run as jobs on workers of their own (a fetch that waits for a silent service never holds a port
// test back, nor the other way round); their results come back to the owner's thread through the
// completion queue, each port's result as it arrives and the outcome at the end.
//
// Fetches asked for while one runs are not queued one by one: the last one asked for runs once
// the running one is done (a burst of adapter changes fetches twice, not once per change).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/Threads/Worker.h"
#include "Tools/Hostwarden/Network/PortTest.h"

namespace hw {

class NetworkJobs {
 public:
  // The blocking operations the jobs run (tests hand in their own).
  struct Operations {
    // The address of the service's answer, or nothing (FetchExternalAddress).
    std::function<std::optional<std::string>(const std::string& serviceBase, const std::string& localIp)>
        fetchAddress;
    // The whole port test (RunPortAccessibilityTest with the service's requests); `onResult` is
    // called on the job's thread after each port.
    std::function<PortTestOutcome(const std::string& serviceBase, const PortTestPlan& plan,
                                  const PortResultCallback& onResult)>
        testPorts;
  };
  // The product's operations: the service over HTTP, the listeners on the machine's ports.
  static Operations SystemOperations();

  NetworkJobs(kv::Worker& addressWorker, kv::Worker& portWorker, std::shared_ptr<kv::CompletionQueue> completions,
              Operations operations = SystemOperations());

  using AddressDone = std::function<void(const std::optional<std::string>& fetched)>;
  using PortResult = std::function<void(PortTestPort port, int result)>;
  using PortTestDone = std::function<void(const PortTestOutcome& outcome)>;

  // Owner's thread. Fetches the external address through `localIp`; `done` on the owner's
  // thread. While a fetch runs, the request waits (replacing one that waited before).
  void FetchExternalAddress(const std::string& serviceBase, const std::string& localIp, AddressDone done);
  // Owner's thread. Runs the port test; `onResult` after each port and `done` at the end, both on
  // the owner's thread. False (and nothing runs) while a test is under way.
  bool TestPorts(const std::string& serviceBase, const PortTestPlan& plan, PortResult onResult, PortTestDone done);

  bool IsAddressFetchRunning() const { return m_FetchRunning; }
  bool IsPortTestRunning() const { return m_PortTestRunning; }

 private:
  struct FetchRequest {
    std::string serviceBase;
    std::string localIp;
    AddressDone done;
  };
  void StartFetch(FetchRequest request);

  kv::Worker& m_AddressWorker;
  kv::Worker& m_PortWorker;
  std::shared_ptr<kv::CompletionQueue> m_Completions;
  Operations m_Operations;
  bool m_FetchRunning = false;
  std::optional<FetchRequest> m_WaitingFetch;
  bool m_PortTestRunning = false;
  // Completions posted by jobs reach this object only while it lives.
  std::shared_ptr<NetworkJobs*> m_Self;
};

}  // namespace hw
