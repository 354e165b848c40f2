/*
 * Checks the choice between a JACK server and PipeWire in three steps that do not depend on each
 * other. The first test feeds plain facts to the decision and compares the library path it gives,
 * or none. The second opens a real Unix socket to see when one counts as answering. The third
 * builds a folder tree and a set of variables for each row, and asks whether looking for a server
 * is worth it at all. The tables carry the rules, so a new rule needs a new row, not new code.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "GraphTestSupport.h"
#include "Platform/Audio/Devices/SoundServerChoice.h"
#include "Platform/Core/UniqueFd.h"

namespace brevant {
namespace {

constexpr const char* folder = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack";
// Must begin with the same text as folder: the first table expects it as folder, a ':' and the
// search path "/opt/lib", and also uses it as the path of a program started again already.
constexpr const char* folderFirst = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack:/opt/lib";

TEST(SoundServerChoice, StartsAgainOnPipeWireOnlyWhenItAloneAnswersAndNeverTwice)
{
    struct Case {
        const char* what;
        SoundServerFacts facts;
        std::optional<std::string> expected;
    };
    // Facts in order: JACK answers, PipeWire answers, the folder of PipeWire's JACK library, the
    // search path now. An empty search path gives the folder with no ':' after it. The pw-jack row
    // spells the folder differently, so comparing the search path with folder alone would not stop
    // a second start.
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
    // A Unix socket address holds 108 bytes on Linux, so a name of 200 must be refused, not cut
    // short to some other path.
    EXPECT_FALSE(socketAnswers(std::string(200, 'x'))) << "too long for a socket address";
    {
        const UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The zeroed address supplies the end of the string, as copy() writes none. The temporary
        // path must therefore stay shorter than sun_path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // No accept is needed: the kernel completes a client's connect as soon as it is queued on
        // a listening socket.
        ASSERT_EQ(listen(listener.get(), 4), 0);
        EXPECT_TRUE(socketAnswers(path));
    }
    // The file stays when its server died: a stale socket is no server.
    EXPECT_FALSE(socketAnswers(path));
}

TEST(SoundServerChoice, AServerIsLookedForOnlyWhereItsSocketCouldBe)
{
    struct Case {
        const char* what;
        bool pipeWireLibrary;
        std::string serverName;
        // Files made under the temporary folder (a trailing '/' makes a folder); '@' in a
        // variable stands for that folder.
        std::vector<std::string> files;
        std::map<std::string, std::string> environment;
        // False only where the place of the socket is known and nothing is there. Where the place
        // cannot be worked out (a rewritten or too long name, a list of remotes, no runtime
        // folder) the answer is to look.
        bool look;
    };
    // Longer than a socket address by itself, so the row does not depend on the length of the
    // temporary folder's path.
    const std::string longName(120, 'n');
    const Case cases[] = {
        {"jackd: nothing there", false, "", {}, {}, false},
        {"jackd: the default server", false, "", {"shm/jack_default_1000_0"}, {}, true},
        {"jackd: another user's server", false, "", {"shm/jack_default_1001_0"}, {}, false},
        {"jackd: the server asked for", false, "show", {"shm/jack_show_1000_0"}, {}, true},
        {"jackd: another server than the one asked for", false, "show", {"shm/jack_default_1000_0"}, {}, false},
        {"jackd: JACK_DEFAULT_SERVER names it",
         false,
         "",
         {"shm/jack_show_1000_0"},
         {{"JACK_DEFAULT_SERVER", "show"}},
         true},
        {"jackd: JACK_DEFAULT_SERVER names another",
         false,
         "",
         {"shm/jack_default_1000_0"},
         {{"JACK_DEFAULT_SERVER", "show"}},
         false},
        {"jackd: a server for every user", false, "", {"shm/jack_default_0"}, {}, true},
        {"jackd1's folder of the user", false, "", {"shm/jack-1000/"}, {}, true},
        {"jackd: a name libjack rewrites", false, "a/b", {}, {}, true},
        {"jackd: a name too long for a socket address", false, longName, {}, {}, true},
        {"jackd: sockets in a folder of the user's", false, "", {}, {{"JACK_TMPDIR", "@/elsewhere"}}, true},
        {"jackd: PipeWire's socket is not jackd's",
         false,
         "",
         {"run/pipewire-0"},
         {{"XDG_RUNTIME_DIR", "@/run"}},
         false},
        {"PipeWire: the daemon in the runtime folder",
         true,
         "",
         {"run/pipewire-0"},
         {{"XDG_RUNTIME_DIR", "@/run"}},
         true},
        {"PipeWire: no daemon", true, "", {}, {{"XDG_RUNTIME_DIR", "@/run"}}, false},
        {"PipeWire: its own runtime folder",
         true,
         "",
         {"pw/pipewire-0"},
         {{"XDG_RUNTIME_DIR", "@/run"}, {"PIPEWIRE_RUNTIME_DIR", "@/pw"}},
         true},
        {"PipeWire: jackd's socket is not PipeWire's",
         true,
         "",
         {"shm/jack_default_1000_0"},
         {{"XDG_RUNTIME_DIR", "@/run"}},
         false},
        {"PipeWire: PIPEWIRE_REMOTE names it",
         true,
         "",
         {"run/studio"},
         {{"XDG_RUNTIME_DIR", "@/run"}, {"PIPEWIRE_REMOTE", "studio"}},
         true},
        {"PipeWire: PIPEWIRE_REMOTE is a path",
         true,
         "",
         {"elsewhere/socket"},
         {{"XDG_RUNTIME_DIR", "@/run"}, {"PIPEWIRE_REMOTE", "@/elsewhere/socket"}},
         true},
        {"PipeWire: the server asked for is a remote",
         true,
         "studio",
         {"run/studio"},
         {{"XDG_RUNTIME_DIR", "@/run"}},
         true},
        {"PipeWire: a list of remotes",
         true,
         "",
         {},
         {{"XDG_RUNTIME_DIR", "@/run"}, {"PIPEWIRE_REMOTE", "[a,b]"}},
         true},
        {"PipeWire: no runtime folder named", true, "", {}, {}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // A new folder for each row, so that files of an earlier row cannot answer for this one.
        testing::TempFolder temp;
        for (const std::string& file : test.files) {
            const auto path = temp.path() / file;
            // "shm/jack-1000/" is made as a folder itself; for "run/pipewire-0" only "run" is
            // made, which must exist before the file can be opened. The files are plain ones, not
            // sockets: being there is enough for this question.
            std::filesystem::create_directories(file.back() == '/' ? path : path.parent_path());
            if (file.back() != '/')
                std::ofstream(path).put('\n');
        }
        JackServerPlaces places;
        places.serverName = test.serverName;
        places.pipeWireLibrary = test.pipeWireLibrary;
        // Rows without files under "shm" leave this folder missing, which must count as no server
        // and not as an error.
        places.jackFolder = temp.path() / "shm";
        places.uid = 1000;
        // Taken by copy, as the table is const and the value is changed: "@/run" becomes the
        // temporary folder followed by "/run". The variables travel in places, so the process's
        // own environment stays as it is.
        for (auto [name, value] : test.environment) {
            if (const auto at = value.find('@'); at != std::string::npos)
                value.replace(at, 1, temp.path().string());
            places.environment.emplace(name, value);
        }
        EXPECT_EQ(jackServerMayAnswer(places), test.look);
    }
}

} // namespace
} // namespace brevant
