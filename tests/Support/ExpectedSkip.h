#pragma once

#include <string_view>

namespace testing_support {

// In CI (the variable CI set) a skipped test fails the run: a missing tool, locale or display
// must not let CI pass without running the tests that need it. The exceptions are the skips a
// run of the suite meets on every machine, whose reasons start with "runs only in": a child
// process's own entry point ("runs only inside <the test that starts it>") and a test of the
// other build ("runs only in the optimised build").
inline bool isExpectedSkip(std::string_view reason)
{
    return reason.starts_with("runs only in");
}

} // namespace testing_support
