/*
 * Starts this very test program again as a child process to see how its main treats skipped tests.
 * The two disabled tests only skip, and the last test runs them one at a time with the CI variable
 * set or unset. It then compares the exit code and the printed text.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

// The test programs' own main, run as CI runs it: a skip for a missing tool fails there, a child
// entry point's skip does not, and outside CI a skip stays a skip.

TEST(SkipPolicyChild, DISABLED_MissingTool)
{
    GTEST_SKIP() << "frobnicate is not installed";
}

// The DISABLED_ prefix keeps it out of normal runs; the child gets it through the flag that also
// runs disabled tests.
TEST(SkipPolicyChild, DISABLED_EntryPoint)
{
    GTEST_SKIP() << "runs only inside SkipPolicy.ASkipFailsInCiUnlessEveryMachineMeetsIt";
}

TEST(SkipPolicy, ASkipFailsInCiUnlessEveryMachineMeetsIt)
{
    const struct {
        const char* test;
        const char* ci; // none: unset
        int exitCode;
        const char* said;
    } cases[] = {
        {"MissingTool", "true", 1, "skipped in CI, where every test must run: frobnicate is not installed"},
        {"MissingTool", "1", 1, "skipped in CI"},
        {"MissingTool", nullptr, 0, "[  SKIPPED ]"},
        {"MissingTool", "false", 0, "[  SKIPPED ]"},
        {"EntryPoint", "true", 0, "[  SKIPPED ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.test) + " with CI=" + (c.ci ? c.ci : "(unset)"));
        // Starts from the current environment, so only CI differs. It has to be removed where a
        // case leaves it unset, as this test may itself run in CI.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (c.ci)
            environment.insert(QStringLiteral("CI"), QString::fromUtf8(c.ci));
        else
            environment.remove(QStringLiteral("CI"));
        QProcess child;
        child.setProcessEnvironment(environment);
        // Merges both output streams, so the message is found whichever one it went to.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=SkipPolicyChild.DISABLED_") + QString::fromUtf8(c.test)});
        ASSERT_TRUE(child.waitForFinished(120000));
        const std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), c.exitCode) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
    }
}
