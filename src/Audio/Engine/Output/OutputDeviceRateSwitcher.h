#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Audio/Engine/Output/OutputDeviceChoice.h"

namespace brevant {

// Runs device rate switches off the main thread: each waits (up to the timeout) for the device
// to report the rate, then hands the result back through `post`, which must run the closure on
// the main thread and may be called from any thread. A result that arrives after the switcher
// is gone is dropped.
class OutputDeviceRateSwitcher {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Landed = std::function<void(bool ok, const OutputDeviceChoice::RateSwitch&, std::int64_t generation)>;

    OutputDeviceRateSwitcher(std::shared_ptr<AudioDeviceCatalogue> devices, Post post);
    ~OutputDeviceRateSwitcher();
    OutputDeviceRateSwitcher(const OutputDeviceRateSwitcher&) = delete;
    OutputDeviceRateSwitcher& operator=(const OutputDeviceRateSwitcher&) = delete;

    void start(const OutputDeviceChoice::RateSwitch& rateSwitch, std::int64_t generation, Landed landed,
               double timeoutSeconds = OutputDeviceChoice::rateSwitchTimeoutSeconds);

private:
    std::shared_ptr<AudioDeviceCatalogue> devices_;
    Post post_;
    // Expires with the switcher; jobs still running hold it weakly.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace brevant
