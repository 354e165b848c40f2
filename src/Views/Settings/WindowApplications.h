#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Audio/Devices/JackApplications.h"

class QObject;

namespace brevant {

// The applications the Settings window offers when the shell watches none (LTC off): a client of
// its own on the server, opened on a thread of ours the first time the list is asked for, so that
// a server that does not answer holds up no window. The list is empty until the server answers;
// the watchers then hear of every change on the main thread. Main thread only.
class WindowApplications {
public:
    // `serverName` empty: the default server.
    explicit WindowApplications(std::string serverName = {});
    // Letting the list go waits for no server either.
    ~WindowApplications();
    WindowApplications(const WindowApplications&) = delete;
    WindowApplications& operator=(const WindowApplications&) = delete;

    // As of the last look; never waits for the server.
    std::vector<AudioProcess> list();
    // `changed` runs on the main thread after the list may have changed, while `context` lives.
    void watch(QObject* context, std::function<void()> changed);

private:
    struct Watchers;

    std::string serverName_;
    std::shared_ptr<Watchers> watchers_;
    std::unique_ptr<JackApplications> apps_;
};

} // namespace brevant
