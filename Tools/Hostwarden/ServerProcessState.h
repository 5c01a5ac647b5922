#pragma once
// State of the watched game server process. Hostwarden derives from it.

#include <cstdint>
#include <string>

struct ServerProcessState {
};
