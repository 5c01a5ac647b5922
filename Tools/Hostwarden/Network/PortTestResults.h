#pragma once
// The port test's results by port, and an icon shown on a status control: what the port test
// gives and what the window shows of it.

#include <array>

namespace hw {

// Results of the last port test, by port: 0 not tested, 1 accessible, anything else not.
enum PortTestPort { kGamePortTest, kRawPortTest, kQueryPortTest, kRconPortTest, kWebPortTest, kPortTestCount };
using PortTestResults = std::array<int, kPortTestCount>;

struct StatusIcon {
  int control;
  int icon;
  bool operator==(const StatusIcon&) const = default;
};

}  // namespace hw
