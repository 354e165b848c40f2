// A program killed while it forces a rate on the desktop's sound server: PipeWire keeps the forced
// rate after its client has gone, and the next start puts back what the desktop had.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>

#include "Platform/Audio/PipeWire/PipeWireRig.h"
#include "Support/DaemonChild.h"

namespace brevant {
namespace {

using testing::eightName;
using testing::PipeWireRig;

constexpr std::chrono::milliseconds answered{60000};

std::vector<std::filesystem::path> records(const std::string& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("brevant-forced-rate-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

std::string contents(const std::string& file)
{
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

class PipeWireJackRateRecovery : public PipeWireRig {
public:
    PipeWireJackRateRecovery() { allowedRates = {44100, 48000, 96000}; }
};

TEST_F(PipeWireJackRateRecovery, ARateForcedByAKilledProgramIsPutBackAtTheNextStart)
{
    struct Case {
        const char* name;
        // What the desktop had forced before the program came.
        std::string before;
        // What the user set between the crash and the next start; empty: nothing.
        std::string userAfter;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing forced before", "0", "", "0"},
        {"96 kHz forced before", "96000", "", "96000"},
        {"the user changed it after the crash", "0", "48000", "48000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->setClockSetting("clock.force-rate", c.before);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back(*entry);
        const std::string log = session->runtimeFolder() + "/child.log";
        const pid_t child = test::startDaemon({BREVANT_FORCED_RATE_CHILD, eightName, "44100"}, environment, log);
        const bool forced = test::eventually(
            [&] {
                // The libraries may say things of their own on its error stream.
                return contents(log).find("asked\n") != std::string::npos
                       && session->clockSetting("clock.force-rate") == "44100";
            },
            answered);
        const auto written = records(session->runtimeFolder());
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(forced) << contents(log);
        ASSERT_EQ(written.size(), 1u) << "the program keeps a record while it forces a rate";
        struct stat info {};
        ASSERT_EQ(stat(written[0].c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "for the user's eyes only";
        EXPECT_EQ(session->clockSetting("clock.force-rate"), "44100") << "the daemon still holds the killed one's rate";

        if (!c.userAfter.empty())
            session->setClockSetting("clock.force-rate", c.userAfter);
        {
            // The next start, once the catalogue has looked at the graph's clock.
            AudioDevices devices(PipeWireRig::deviceOptions());
            EXPECT_TRUE(test::eventually([&] { return records(session->runtimeFolder()).empty(); }, answered))
                << "the record stays";
            EXPECT_EQ(session->clockSetting("clock.force-rate"), c.expected);
        }
        EXPECT_EQ(session->clockSetting("clock.force-rate"), c.expected) << "and stays so once the program quits";
    }
}

} // namespace
} // namespace brevant
