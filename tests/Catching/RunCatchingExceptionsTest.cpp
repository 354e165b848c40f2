/*
 * Pins down how runCatchingExceptions and attemptFailureText treat a throwing callable. An
 * AudioGraphException, or a subclass of it, comes back as a value or as its text, while other
 * types pass through to the caller. Work done before the throw is not rolled back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "Catching/RunCatchingExceptions.h"

using brevant::attemptFailureText;
using brevant::AudioGraphException;
using brevant::runCatchingExceptions;

namespace {

// A subclass still counts as the audio graph's exception.
class StartRefused : public AudioGraphException {
public:
    StartRefused() : AudioGraphException("StartRefused", "the device is gone") {}
};

} // namespace

TEST(RunCatchingExceptions, ReturnsWhatTheWorkThrewAsAValue)
{
    struct Case {
        const char* label;
        std::function<void()> work;
        std::optional<std::string> name;
        // Empty optional means no failure, which differs from an empty string: a failure whose
        // reason is empty. Without a reason the text falls back to the name.
        std::optional<std::string> failureText;
    };
    const std::vector<Case> cases = {
        {"returns normally", [] {}, std::nullopt, std::nullopt},
        {"with a reason", [] { throw AudioGraphException("InvalidConnection", "formats differ"); }, "InvalidConnection",
         "formats differ"},
        {"without a reason", [] { throw AudioGraphException("InvalidConnection"); }, "InvalidConnection",
         "InvalidConnection"},
        {"with an empty reason", [] { throw AudioGraphException("TapInstalled", ""); }, "TapInstalled", ""},
        {"a subclass", [] { throw StartRefused(); }, "StartRefused", "the device is gone"},
    };
    for (const Case& c : cases) {
        // Counts only the runs made through runCatchingExceptions; attemptFailureText below calls
        // the work directly, a second time.
        int runs = 0;
        const auto caught = runCatchingExceptions([&] {
            ++runs;
            c.work();
        });
        EXPECT_EQ(runs, 1) << c.label;
        EXPECT_EQ(caught.has_value(), c.name.has_value()) << c.label;
        if (caught && c.name) {
            EXPECT_EQ(caught->name(), *c.name) << c.label;
            // Compares characters, since what() returns a pointer. Every case with a name also has
            // a failure text, so the dereference is valid.
            EXPECT_STREQ(caught->what(), c.failureText->c_str()) << c.label;
        }
        EXPECT_EQ(attemptFailureText(c.work), c.failureText) << c.label;
    }
}

TEST(RunCatchingExceptions, OtherExceptionTypesPropagate)
{
    EXPECT_THROW(runCatchingExceptions([] { throw std::runtime_error("disk"); }), std::runtime_error);
    // An int shows that types outside the std::exception hierarchy propagate too.
    EXPECT_THROW(attemptFailureText([] { throw 42; }), int);
}

TEST(RunCatchingExceptions, ChangesMadeBeforeTheThrowStay)
{
    std::vector<std::string> graph = {"player"};
    const auto caught = runCatchingExceptions([&] {
        graph.push_back("mixer");
        throw AudioGraphException("InvalidConnection", "limiter has no input format");
    });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->reason(), "limiter has no input format");
    // "mixer" was added before the throw and must still be there.
    EXPECT_EQ(graph, (std::vector<std::string>{"player", "mixer"}));
}
