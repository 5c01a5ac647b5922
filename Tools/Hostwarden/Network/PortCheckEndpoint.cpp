// The port-check service's request addresses.
#include "Tools/Hostwarden/Network/PortCheckEndpoint.h"

namespace hw {

std::string PortCheckUrl(std::string_view serviceBase, std::string_view path) {
  while (!serviceBase.empty() && serviceBase.back() == '/') serviceBase.remove_suffix(1);
  std::string url(serviceBase);
  url += path;
  return url;
}

}  // namespace hw
