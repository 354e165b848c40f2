/*
 * Checks how failures in the audio graph reach the caller as text. AudioGraph::attempt has to
 * return a graph exception's reason, or its name when there is none, and let other exceptions
 * pass. AudioGraph::start has to return nothing when the engine runs and the cause when it
 * doesn't, which the test provokes with an output whose start throws in a chosen way.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Audio/Engine/Output/AudioGraph.h"
#include "Catching/AudioGraphException.h"
#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {
namespace {

// A device stream that refuses to start, or raises a graph exception when it is asked to.
class RefusingOutput final : public AudioOutput {
public:
    enum class Failure { refuse, graphException, graphExceptionWithoutReason };
    explicit RefusingOutput(Failure failure) : failure_(failure) {}

    // The same format as the offline output in the last case below, so the format cannot be what
    // makes the cases differ.
    AudioFormat format() const override { return AudioFormat{48000, 2}; }
    void start(RenderSource&) override
    {
        // Each failure value throws, so start never returns normally and isRunning can be a
        // constant false.
        switch (failure_) {
        case Failure::refuse:
            throw MediaError("The audio device is busy.");
        case Failure::graphException:
            throw AudioGraphException("InvalidConnection", "the device lost its format");
        case Failure::graphExceptionWithoutReason:
            throw AudioGraphException("InvalidConnection");
        }
    }
    void stop() override {}
    bool isRunning() const override { return false; }
    std::int64_t currentSampleTime() const override { return 0; }
    void setChannelMap(const std::vector<int>&) override {}
    void setConfigurationChangeHandler(std::function<void()>) override {}

private:
    Failure failure_;
};

TEST(AudioGraph, AttemptTurnsGraphExceptionsIntoTextAndLetsOthersThrough)
{
    // An empty result means the work ended without a graph exception.
    EXPECT_FALSE(AudioGraph::attempt([] {}));
    EXPECT_EQ(AudioGraph::attempt([] { throw AudioGraphException("Busy", "tap already installed"); }),
              "tap already installed");
    EXPECT_EQ(AudioGraph::attempt([] { throw AudioGraphException("InvalidConnection"); }), "InvalidConnection")
        << "no reason: the name";
    int changed = 0;
    EXPECT_TRUE(AudioGraph::attempt([&] {
        changed = 1;
        throw AudioGraphException("Late");
    }));
    EXPECT_EQ(changed, 1) << "work done before the exception stays done";
    EXPECT_THROW(AudioGraph::attempt([] { throw std::logic_error("not ours"); }), std::logic_error);
}

TEST(AudioGraph, StartReportsWhyAnEngineDoesNotRun)
{
    struct Case {
        const char* what;
        std::shared_ptr<AudioOutput> output;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"no device", nullptr, "the engine has no output device"},
        {"device refuses", std::make_shared<RefusingOutput>(RefusingOutput::Failure::refuse),
         "The audio device is busy."},
        {"graph exception", std::make_shared<RefusingOutput>(RefusingOutput::Failure::graphException),
         "the device lost its format"},
        {"graph exception without reason",
         std::make_shared<RefusingOutput>(RefusingOutput::Failure::graphExceptionWithoutReason), "InvalidConnection"},
        {"runs", std::make_shared<OfflineOutput>(AudioFormat{48000, 2}, 2), std::nullopt},
    };
    for (const auto& c : cases) {
        // A new engine for each case, so no output or failure carries over to the next.
        AudioEngine engine;
        // Null marks the "no device" case: the engine is left as constructed.
        if (c.output) {
            engine.setOutput(c.output);
        }
        EXPECT_EQ(AudioGraph::start(engine), c.expected) << c.what;
        // Text and state have to agree: a reported cause means the engine is not running, no cause
        // means it is.
        EXPECT_EQ(engine.isRunning(), !c.expected.has_value()) << c.what;
        // Also reached after a failed start, so stop has to cope with an engine that never ran.
        engine.stop();
    }
}

} // namespace
} // namespace brevant
