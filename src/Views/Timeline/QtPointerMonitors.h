#pragma once

#include "App/ShowControl/WaveformController.h"

namespace brevant {

// Releases of the left button seen by an application-wide event filter. The event goes on to
// its target; the call is queued behind it.
class QtPointerMonitors final : public PointerMonitors {
public:
    std::unique_ptr<Token> onLeftRelease(std::function<void()> released) override;
};

} // namespace brevant
