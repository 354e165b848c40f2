#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace brevant {

class TimerSource;

// What an application state is made with; the defaults are the application's.
struct AppStateOptions {
    // Clock, timers and main-thread hops; the event loop's when not given.
    std::shared_ptr<TimerSource> timers;
    // The build channel's application-support folder when not given.
    std::optional<std::filesystem::path> supportDirectory;
    // isAutomatedRun() when not given: no recovery file, no stored PIN or save-panel choice.
    std::optional<bool> automatedRun;
};

} // namespace brevant
