#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "GraphTestSupport.h"
#include "Platform/Audio/Devices/SoundServerChoice.h"
#include "Platform/Core/UniqueFd.h"

namespace brevant {
namespace {

constexpr const char* folder = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack";
constexpr const char* folderFirst = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack:/opt/lib";

TEST(SoundServerChoice, StartsAgainOnPipeWireOnlyWhenItAloneAnswersAndNeverTwice)
{
    struct Case {
        const char* what;
        SoundServerFacts facts;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a PipeWire desktop", {false, true, folder, std::nullopt}, std::string(folder)},
        {"the user's search path is kept after it", {false, true, folder, "/opt/lib"}, std::string(folderFirst)},
        {"an empty search path", {false, true, folder, ""}, std::string(folder)},
        {"a running JACK server is preferred", {true, true, folder, std::nullopt}, std::nullopt},
        {"no sound server: the silent device", {false, false, folder, std::nullopt}, std::nullopt},
        {"PipeWire without its JACK library", {false, true, std::nullopt, std::nullopt}, std::nullopt},
        {"started again already", {false, true, folder, folderFirst}, std::nullopt},
        {"run through pw-jack", {false, true, folder, "/usr/${LIB}/pipewire-0.3/jack"}, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(pipeWireLibraryPath(test.facts), test.expected);
    }
}

TEST(SoundServerChoice, ASocketAnswersOnlyWhileSomeoneListens)
{
    testing::TempFolder temp;
    const std::string path = (temp.path() / "server").string();
    EXPECT_FALSE(socketAnswers(path)) << "no socket";
    EXPECT_FALSE(socketAnswers(std::string(200, 'x'))) << "too long for a socket address";
    {
        const UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener.get(), 4), 0);
        EXPECT_TRUE(socketAnswers(path));
    }
    // The file stays when its server died: a stale socket is no server.
    EXPECT_FALSE(socketAnswers(path));
}

} // namespace
} // namespace brevant
