#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Catching/AudioGraphException.h"

namespace brevant {

// Runs `work` once, synchronously on the calling thread, and hands back the AudioGraphException
// it threw (none when it returned normally), so that audio code can log it, report it and go on.
// Changes `work` made before it threw stay in place. Exceptions of any other type propagate
// unchanged. Keeps no reference to `work` after returning; has no state, so any thread may call it.
template <class Work>
std::optional<AudioGraphException> runCatchingExceptions(Work&& work)
{
    try {
        std::forward<Work>(work)();
    } catch (const AudioGraphException& exception) {
        return exception;
    }
    return std::nullopt;
}

// The failure text of `work`: none when it returned normally, else the caught exception's
// reason, or its name when it has no reason. This is what the audio graph's attempt gives its
// callers to log ("... failed: <text>") or to turn into a notice.
template <class Work>
std::optional<std::string> attemptFailureText(Work&& work)
{
    if (auto exception = runCatchingExceptions(std::forward<Work>(work)))
        return exception->failureText();
    return std::nullopt;
}

} // namespace brevant
