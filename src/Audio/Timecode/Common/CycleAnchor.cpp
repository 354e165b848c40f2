#include "Audio/Timecode/Common/CycleAnchor.h"

namespace brevant {

double CycleAnchor::frameOf(const AnchorReading& reading, const midi::CycleClock& clock) noexcept
{
    if (reading.framed) {
        const auto ahead =
            static_cast<std::int32_t>(reading.serverFrame - static_cast<std::uint32_t>(clock.firstFrame));
        return static_cast<double>(clock.firstFrame + ahead);
    }
    return clock.frameAt(reading.hostSeconds);
}

bool CycleAnchor::follow(const AnchorReading& reading, const midi::CycleClock& clock, bool force) noexcept
{
    if (reading.framed || !framed_ || force) {
        unframedSeen_ = 0;
    } else {
        if (reading.hostSeconds != unframedHost_) {
            unframedHost_ = reading.hostSeconds;
            ++unframedSeen_;
        }
        if (unframedSeen_ <= 3)
            return false;
    }
    seconds_ = reading.seconds;
    frame_ = frameOf(reading, clock);
    framed_ = reading.framed;
    return true;
}

} // namespace brevant
