// The main function of every test program: GoogleTest's own, and in CI a failure for each skip
// that is not expected on every machine.
#include <cstdlib>
#include <memory>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "Support/ExpectedSkip.h"

namespace {

// CI is set, and not to a false value.
bool runsInCi()
{
    const char* value = std::getenv("CI");
    if (!value)
        return false;
    const std::string_view text = value;
    return !text.empty() && text != "0" && text != "false";
}

std::string skipReason(const testing::TestResult& result)
{
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.skipped())
            return part.message();
    }
    return {};
}

// Turns an unexpected skip into a failure of the same test, reported with its reason.
class UnexpectedSkipsFail final : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo& test) override
    {
        const testing::TestResult& result = *test.result();
        if (!result.Skipped())
            return;
        const std::string reason = skipReason(result);
        if (!testing_support::isExpectedSkip(reason))
            ADD_FAILURE() << "skipped in CI, where every test must run: "
                          << (reason.empty() ? std::string("(no reason given)") : reason)
                          << "\n(scripts/install-deps installs what the tests need)";
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (runsInCi()) {
        // The list of listeners owns them.
        testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<UnexpectedSkipsFail>().release());
    }
    return RUN_ALL_TESTS();
}
