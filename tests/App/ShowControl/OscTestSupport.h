#pragma once

// An OSC controller on hand-stepped timers with its diagnostics lines captured, for tests on
// real loopback sockets.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "App/AppTestSupport.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/OscDiagnostics.h"
#include "App/ShowControl/OscInboundFlows.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Net/NetTestSupport.h"

namespace brevant::testing {

struct OscRig {
    explicit OscRig(std::shared_ptr<ManualTimers> sharedTimers = std::make_shared<ManualTimers>())
        : timers(std::move(sharedTimers))
    {
        ensureNetApplication();
        log.observer = [this](const std::string& line) { lines.push_back(line); };
        osc = std::make_unique<OSCController>(settings, timers, log);
    }

    // Runs the event loop and the posted tasks until `done` holds.
    bool wait(const std::function<bool()>& done)
    {
        return waitUntil(done, [this] { timers->runPosted(); });
    }
    bool waitForLine(const std::string& line)
    {
        return wait([&] { return count(line) > 0; });
    }
    std::size_t count(const std::string& prefix) const
    {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::int64_t received() const
    {
        const auto& c = osc->inputCounts();
        return c.malformed + c.unmatched + c.commands;
    }
    // Listens on a free port and waits until the listener is ready.
    std::uint16_t listen()
    {
        const auto port = freeUdpPort();
        OSCController::Settings s = osc->settings();
        s.enabled = true;
        s.port = port;
        osc->applySettings(s);
        waitForLine("listener ready on port " + std::to_string(port));
        return port;
    }

    SettingsStore settings;
    std::shared_ptr<ManualTimers> timers;
    OSCDiagnostics log{std::nullopt};
    std::vector<std::string> lines;
    std::unique_ptr<OSCController> osc;
};

} // namespace brevant::testing
