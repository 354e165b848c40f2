#pragma once

#include "Audio/Timecode/Common/TimecodeRate.h"

namespace brevant {

// What the timecode controller and the playback wiring drive of the LTC output engine.
class LtcOutput {
public:
    virtual ~LtcOutput() = default;
    virtual void setRate(TimecodeRate rate) = 0;
    virtual void setLevel(double db) = 0;
    virtual void locate(double seconds) = 0;
    virtual void update(double seconds, double cap) = 0;
    // The same with the monotonic time at which `seconds` was rendered.
    virtual void update(double seconds, double cap, double renderHostSeconds)
    {
        static_cast<void>(renderHostSeconds);
        update(seconds, cap);
    }
    virtual void stop() = 0;
};

// Stands in while no LTC output engine is built: accepts everything and sends nothing.
class SilentLtcOutput final : public LtcOutput {
public:
    void setRate(TimecodeRate) override {}
    void setLevel(double) override {}
    void locate(double) override {}
    void update(double, double) override {}
    void update(double, double, double) override {}
    void stop() override {}
};

} // namespace brevant
