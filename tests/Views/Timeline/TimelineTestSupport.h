#pragma once

// A hand-driven engine position and pointer monitors for the timeline tests.

#include <QApplication>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/ShowControl/WaveformController.h"
#include "Views/Timeline/PlayheadSource.h"

namespace brevant::testing {

// One widget application for the whole test program (the engine helpers accept it as theirs),
// gone with the test environment rather than among the statics at exit.
inline void ensureWidgetApplication()
{
    struct Holder final : ::testing::Environment {
        void TearDown() override { app.reset(); }
        std::unique_ptr<QApplication> app;
    };
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "test_timeline";
        static char* argv[] = {name, nullptr};
        auto holder = std::make_unique<Holder>();
        holder->app = std::make_unique<QApplication>(argc, argv);
        ::testing::AddGlobalTestEnvironment(holder.release()); // owned by the test framework
    }
}

// Put first in a test rig: the application exists before any widget member.
struct WidgetApplication {
    WidgetApplication() { ensureWidgetApplication(); }
};

// The engine's position as the test sets it: a playing position advances with the clock from
// the last tick, capped, and follow time steps in 1/60 s.
class FakePlayhead final : public PlayheadSource {
public:
    bool playing = false;
    std::optional<Uuid> cue;
    double length = 0;
    double clock = 100;
    double tickPosition = 0;
    double tickDate = 100;
    double cap = 1e9;

    bool isPlaying() const override { return playing; }
    std::optional<Uuid> currentCueID() const override { return cue; }
    double duration() const override { return length; }
    double now() const override { return clock; }
    double displayTime(double date) const override
    {
        if (!playing)
            return tickPosition;
        return std::min(tickPosition + std::max(0.0, date - tickDate), cap);
    }
    double followTime(double date) const override
    {
        const double t = displayTime(date);
        return playing ? std::floor(t * 60) / 60 : t;
    }
    PlayheadMotion displayMotion(double date) const override
    {
        const double p = displayTime(date);
        return {p, playing, playing ? std::max(p, cap) : p};
    }
    // A tick at the clock now, at `position`.
    void tickAt(double position)
    {
        tickPosition = position;
        tickDate = clock;
        emit ticks();
    }
    void changed() { emit stateChanged(); }
};

// Release monitors the test fires by hand; `fire` runs each live watch's call once, as the
// queued end would.
class FakeMonitors final : public PointerMonitors {
public:
    struct Watch {
        std::function<void()> released;
        bool alive = true;
    };
    struct Handle final : Token {
        explicit Handle(std::shared_ptr<Watch> w) : watch(std::move(w)) {}
        ~Handle() override { watch->alive = false; }
        std::shared_ptr<Watch> watch;
    };

    std::unique_ptr<Token> onLeftRelease(std::function<void()> released) override
    {
        auto watch = std::make_shared<Watch>(Watch{std::move(released)});
        watches.push_back(watch);
        return std::make_unique<Handle>(watch);
    }
    int installed() const
    {
        int n = 0;
        for (const auto& w : watches)
            n += w->alive ? 1 : 0;
        return n;
    }
    void release()
    {
        std::vector<std::function<void()>> calls;
        for (const auto& w : watches) {
            if (w->alive)
                calls.push_back(w->released);
        }
        for (const auto& call : calls)
            call();
    }

    std::vector<std::shared_ptr<Watch>> watches;
};

} // namespace brevant::testing
