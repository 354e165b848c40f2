#include "Audio/Engine/Output/OutputDeviceRateSwitcher.h"

#include <thread>

namespace brevant {

OutputDeviceRateSwitcher::OutputDeviceRateSwitcher(std::shared_ptr<AudioDeviceCatalogue> devices, Post post)
    : devices_(std::move(devices)), post_(std::move(post))
{}

OutputDeviceRateSwitcher::~OutputDeviceRateSwitcher() = default;

void OutputDeviceRateSwitcher::start(const OutputDeviceChoice::RateSwitch& rateSwitch, std::int64_t generation,
                                     Landed landed, double timeoutSeconds)
{
    std::weak_ptr<int> alive = alive_;
    // The job owns what it uses, so it may outlive the switcher; it blocks up to the timeout.
    std::thread([devices = devices_, post = post_, alive, rateSwitch, generation, landed = std::move(landed),
                 timeoutSeconds] {
        const bool ok = devices->setNominalSampleRate(rateSwitch.id, rateSwitch.rate, timeoutSeconds);
        post([alive, landed, ok, rateSwitch, generation] {
            if (!alive.expired()) {
                landed(ok, rateSwitch, generation);
            }
        });
    }).detach();
}

} // namespace brevant
