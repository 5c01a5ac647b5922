// One contract for the shipped service and the stand-in the scenario tests use: the launcher's
// own port test and external-address fetch give the same results against both.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LoopbackHttp.h"
#include "Tools/Hostwarden/Network/ExternalAddress.h"
#include "Tools/Hostwarden/Network/PortTest.h"
#include "Tools/PortCheck/PortCheckServer.h"
#include "unit/Network/PortPeer.h"

namespace {

// The stand-in (testing/services/hw_services.py portcheck) as a child process on a free port.
class StandIn {
 public:
  // The child is told to take port 0 and prints the port it got, so the constructor blocks until
  // that first line or the end of the pipe arrives. A failed pipe, fork or exec, or a line of
  // another form, leaves m_Port at 0, which the test asserts against.
  StandIn() {
    int out[2];
    if (::pipe(out) != 0) return;
    m_Pid = ::fork();
    // In the child the pipe's write end becomes standard output. If exec fails, _exit ends the
    // child without flushing stdio buffers copied from the parent, and the parent then reads end
    // of file.
    if (m_Pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(HW_PYTHON, HW_PYTHON, HW_SERVICES_SCRIPT, "portcheck", "--port", "0", "--max-seconds", "120",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // "LISTENING 127.0.0.1 <port>"
    FILE* lines = ::fdopen(out[0], "r");
    char line[128] = {};
    if (lines && std::fgets(line, sizeof line, lines)) {
      unsigned port = 0;
      if (std::sscanf(line, "LISTENING 127.0.0.1 %u", &port) == 1) m_Port = static_cast<std::uint16_t>(port);
    }
    // This closes out[0] too, since fdopen took the descriptor over.
    if (lines) std::fclose(lines);
  }
  ~StandIn() {
    // The guard matters because kill with -1, the value before or after a failed fork, would
    // signal every process the user may signal.
    if (m_Pid > 0) {
      ::kill(m_Pid, SIGTERM);
      int status = 0;
      ::waitpid(m_Pid, &status, 0);
    }
  }
  std::uint16_t Port() const { return m_Port; }

 private:
  pid_t m_Pid = -1;
  std::uint16_t m_Port = 0;
};

struct Observed {
  hw::PortTestResults results{};
  std::string report;
  std::optional<std::string> externalAddress;
};

Observed RunAgainst(const std::string& base, const std::string& plannedAddress) {
  hw::PortTestPlan plan;
  plan.address = plannedAddress;
  plan.gamePort = porttest::FreeUdpPort();
  plan.rawPort = porttest::FreeUdpPort();
  plan.queryPort = porttest::FreeUdpPort();
  plan.rconPort = porttest::FreeTcpPort();
  plan.webPort = porttest::FreeTcpPort();
  // With both switched on, all five ports are tested, which the five ones expected below rely on.
  plan.rconEnabled = plan.webEnabled = true;
  Observed observed;
  const hw::PortTestOutcome outcome = hw::RunPortAccessibilityTest(plan, hw::PortCheckServiceRequest(base));
  observed.results = outcome.results;
  observed.report = outcome.report;
  observed.externalAddress = hw::FetchExternalAddress(base, "127.0.0.1");
  return observed;
}

TEST(PortCheckContract, TheLaunchersTestSeesTheSameFromTheServiceAndTheStandIn) {
  loopback::SocketLibrary library;
  StandIn standIn;
  ASSERT_NE(standIn.Port(), 0) << "the stand-in did not start";
  portcheck::PortCheckSettings settings;
  settings.bindAddress = "127.0.0.1";
  settings.port = 0;
  portcheck::PortCheckServer service(settings);
  ASSERT_TRUE(service.Start());

  for (const char* address : {"localhost", "127.0.0.1"}) {
    // One base address ends without a slash and the other with one, so both forms must work.
    const Observed fromService = RunAgainst("http://127.0.0.1:" + std::to_string(service.GetListeningPort()), address);
    const Observed fromStandIn = RunAgainst("http://127.0.0.1:" + std::to_string(standIn.Port()) + "/", address);
    EXPECT_EQ(fromService.results, (hw::PortTestResults{1, 1, 1, 1, 1})) << address;
    EXPECT_EQ(fromService.report, "") << address;
    EXPECT_EQ(fromService.externalAddress, "127.0.0.1");
    EXPECT_EQ(fromStandIn.results, fromService.results) << address;
    EXPECT_EQ(fromStandIn.report, fromService.report) << address;
    EXPECT_EQ(fromStandIn.externalAddress, fromService.externalAddress);
  }
  // Two addresses times five ports. That also uses up the ten checks a minute the service grants a
  // caller, so a third address in this loop would be refused.
  EXPECT_EQ(service.GetCounts().pongs.load(), 10u);
}

}  // namespace
