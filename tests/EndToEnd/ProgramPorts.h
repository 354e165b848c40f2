#pragma once

// The program's audio output ports on a JACK server, as another client of the server sees them.

#include <string>
#include <vector>

namespace brevant::e2e {

// Its output ports once it has made at least two (none when it never did).
std::vector<std::string> programPorts(const std::string& server);

} // namespace brevant::e2e
