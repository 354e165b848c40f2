#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brevant {

class AudioEngine;

// Calls into the audio graph that may fail by throwing instead of returning: each failure comes
// back as text for the caller to log and to turn into a notice. Stateless; any thread.
namespace AudioGraph {

// Runs `work` now; the failure text of a graph exception it threw (its reason, else its name),
// none when it completed.
std::optional<std::string> attempt(const std::function<void()>& work);

// Starts the engine; none when it runs. A graph exception's text wins over a device's refusal.
std::optional<std::string> start(AudioEngine& engine);

} // namespace AudioGraph

} // namespace brevant
