/*
 * Checks how an automated run is recognised from one environment variable, and what that means for
 * the log. The variable is set before main, because the flag is decided once for the process and
 * the tests of the flag and of the developer lines need it true. Tests that change the variable do
 * so through a guard that puts the old state back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Platform/Core/Environment.h"
#include "Platform/Core/Logging.h"

namespace {

// This test program is an automated run whoever starts it, so that the cached flag is known.
const bool markedAutomated = [] {
    // The last argument keeps a value given from outside; an empty one is enough to mark the run.
    setenv("BREVANT_SNAPSHOT_DIR", "", 0);
    return true;
}();

// Sets or unsets one variable for the life of the guard.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name)
    {
        // Copied before the change, as setenv and unsetenv may invalidate the pointer getenv gave.
        if (const char* old = std::getenv(name))
            previous_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        // Unset and empty are restored as different states, since an empty value still marks an
        // automated run.
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

} // namespace

TEST(Environment, AnyValueOfTheSnapshotVariableMarksAnAutomatedRun)
{
    ASSERT_TRUE(markedAutomated);
    struct Case {
        const char* value;
        bool automated;
    };
    for (const Case c : {Case{"/tmp/snapshots", true}, Case{"", true}, Case{nullptr, false}}) {
        const EnvironmentVariable variable("BREVANT_SNAPSHOT_DIR", c.value);
        EXPECT_EQ(brevant::environmentMarksAutomatedRun(), c.automated) << (c.value ? c.value : "(unset)");
    }
}

TEST(Environment, TheFlagIsDecidedOnceForTheProcess)
{
    // Asked once before the variable goes, so the second answer can only come from the decision
    // already made.
    EXPECT_TRUE(brevant::isAutomatedRun());
    const EnvironmentVariable unset("BREVANT_SNAPSHOT_DIR", nullptr);
    EXPECT_TRUE(brevant::isAutomatedRun());
}

TEST(Logging, CategoriesLiveUnderOneSubsystem)
{
    struct Case {
        const QLoggingCategory& category;
        const char* name;
    };
    const Case cases[] = {
        {brevant::engineLog(), "dov.azezizo.engine"},     {brevant::schedulerLog(), "dov.azezizo.scheduler"},
        {brevant::recoveryLog(), "dov.azezizo.recovery"}, {brevant::chaseLog(), "dov.azezizo.chase"},
        {brevant::loudnessLog(), "dov.azezizo.loudness"}, {brevant::tempoLog(), "dov.azezizo.tempo"},
        {brevant::waveformLog(), "dov.azezizo.waveform"}, {brevant::remoteLog(), "dov.azezizo.remote"},
        {brevant::linkLog(), "dov.azezizo.link"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.category.categoryName(), c.name);
    // Each call must give the same category object, not an equal one.
    EXPECT_EQ(&brevant::engineLog(), &brevant::engineLog());
}

TEST(Logging, DevLinesGoToStandardErrorInAutomatedRuns)
{
    testing::internal::CaptureStderr();
    brevant::devLog("engine: loaded: Overture");
    // Text beyond ASCII must arrive as the same UTF-8 bytes as in the literal below.
    brevant::devLog(QStringLiteral("peaks Intro – Ä.wav: 12 ms"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DEV engine: loaded: Overture\nDEV peaks Intro – Ä.wav: 12 ms\n");
}
