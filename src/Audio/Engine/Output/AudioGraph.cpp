/*
 * Turns exceptions thrown by audio graph calls into text, with start() also covering a device that
 * refuses to start.
 */
#include "Audio/Engine/Output/AudioGraph.h"

#include <exception>

#include "Catching/RunCatchingExceptions.h"
#include "Platform/Audio/AudioEngine.h"

namespace brevant::AudioGraph {

std::optional<std::string> attempt(const std::function<void()>& work)
{
    return attemptFailureText(work);
}

std::optional<std::string> start(AudioEngine& engine)
{
    std::optional<std::string> refusal;
    const auto exception = attempt([&] {
        try {
            engine.start();
        } catch (const AudioGraphException&) {
            // Passed on to attempt(). This handler stands before the general one so that a graph
            // exception does not end up as a refusal.
            throw;
        } catch (const std::exception& error) {
            // A device that refuses to start says why (MediaError and the like).
            refusal = error.what();
        }
    });
    return exception ? exception : refusal;
}

} // namespace brevant::AudioGraph
