/*
 * Checks how command-line arguments become an action and a list of absolute file paths, and how
 * the file named by the environment variable joins them. The parser gets the working directory as
 * an argument, so the results do not depend on where the tests run. The version text is checked
 * with build information that is replaced for a limited scope.
 */
#include <gtest/gtest.h>

#include "App/Build/BuildInfo.h"
#include "App/Shell/CommandLine.h"

namespace brevant {
namespace {

using LineAction = CommandLine::Action;
using Paths = std::vector<std::filesystem::path>;

// Relative paths are joined to this folder and normalised, so "../b.bv" becomes /home/op/b.bv. The
// folder need not exist.
const std::filesystem::path cwd = "/home/op/shows";

TEST(CommandLine, FilesAndOptions)
{
    struct Case {
        std::vector<std::string> arguments;
        LineAction action;
        Paths files;
    };
    // An unknown option outranks help, and help outranks version, whatever their order. Files
    // given beside "-h" are kept, but a usage error returns none. An empty argument is dropped; it
    // does not turn into the working directory. A file URI that names another host is ignored like
    // a web address.
    const std::vector<Case> cases = {
        {{}, LineAction::run, {}},
        {{"a.bv"}, LineAction::run, {"/home/op/shows/a.bv"}},
        {{"../b.bv", "/tmp/c.bv"}, LineAction::run, {"/home/op/b.bv", "/tmp/c.bv"}},
        // A launcher's %U: file URIs (escaped), other URIs ignored.
        {{"file:///tmp/My%20Show.bv"}, LineAction::run, {"/tmp/My Show.bv"}},
        {{"https://example.org/x.bv", "file:///tmp/a.bv", "mailto:x@y.z"}, LineAction::run, {"/tmp/a.bv"}},
        {{"file://otherhost/tmp/a.bv"}, LineAction::run, {}},
        {{""}, LineAction::run, {}},
        {{"--help"}, LineAction::help, {}},
        {{"-h", "a.bv"}, LineAction::help, {"/home/op/shows/a.bv"}},
        {{"--version"}, LineAction::version, {}},
        {{"--version", "--help"}, LineAction::help, {}},
        // After "--" everything is a file, even what looks like an option.
        {{"--", "--help"}, LineAction::run, {"/home/op/shows/--help"}},
        // A lone "-" is a file name, not an option.
        {{"-"}, LineAction::run, {"/home/op/shows/-"}},
        {{"a.bv", "--frobnicate"}, LineAction::usageError, {}},
        {{"-x"}, LineAction::usageError, {}},
        {{"--help", "--bogus"}, LineAction::usageError, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto parsed = CommandLine::parse(c.arguments, cwd);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.files, c.files);
        // The problem text is checked only for its fixed part.
        if (c.action == LineAction::usageError) {
            EXPECT_NE(parsed.problem.find("unknown option"), std::string::npos);
        }
    }
}

TEST(CommandLine, OpenShowVariableComesLast)
{
    const auto line = CommandLine::parse({"a.bv", "b.bv"}, cwd);
    struct Case {
        std::optional<std::string> variable;
        Paths expected;
    };
    // The variable accepts the same forms as an argument: absolute, relative or a file URI. It
    // goes last, and the last file handed over is the one the app delegate opens. An empty value
    // counts as unset.
    const std::vector<Case> cases = {
        {std::nullopt, {"/home/op/shows/a.bv", "/home/op/shows/b.bv"}},
        {"", {"/home/op/shows/a.bv", "/home/op/shows/b.bv"}},
        {"/srv/x.bv", {"/home/op/shows/a.bv", "/home/op/shows/b.bv", "/srv/x.bv"}},
        {"file:///srv/y.bv", {"/home/op/shows/a.bv", "/home/op/shows/b.bv", "/srv/y.bv"}},
        {"rel.bv", {"/home/op/shows/a.bv", "/home/op/shows/b.bv", "/home/op/shows/rel.bv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        EXPECT_EQ(handedOverFiles(line, c.variable, cwd), c.expected);
    }
}

TEST(CommandLine, UsageAndVersionTexts)
{
    EXPECT_NE(CommandLine::usage().find("--help"), std::string::npos);
    EXPECT_NE(CommandLine::usage().find("--version"), std::string::npos);
    EXPECT_NE(CommandLine::usage().find("BREVANT_OPEN_SHOW"), std::string::npos);

    // Starts from the real build information, so fields the test does not set keep valid values.
    BuildInfo info = BuildInfo::compiled();
    info.version = "1.4.5";
    info.buildNumber = "77";
    info.channel = "release";
    {
        // The block ends this replacement before the next one begins, so the two never overlap.
        ScopedBuildInfo scoped(info);
        EXPECT_EQ(CommandLine::versionText(), "Brevant 1.4.5 (build 77)");
    }
    info.channel = "beta";
    ScopedBuildInfo scoped(info);
    // The release channel adds nothing to the name, while beta appears between the name and the
    // version.
    EXPECT_EQ(CommandLine::versionText(), "Brevant Beta 1.4.5 (build 77)");
}

} // namespace
} // namespace brevant
