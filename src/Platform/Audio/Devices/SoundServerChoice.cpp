#include "Platform/Audio/Devices/SoundServerChoice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <jack/jack.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Platform/Core/UniqueFd.h"

namespace brevant {

namespace {

constexpr const char* pipeWireJackSubfolder = "pipewire-0.3/jack";

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// jackd2 listens on /dev/shm/jack_<server>_<uid>_0.
std::string jackSocketPath()
{
    const auto server = variable("JACK_DEFAULT_SERVER");
    const std::string name = server && !server->empty() ? *server : std::string("default");
    return "/dev/shm/jack_" + name + "_" + std::to_string(getuid()) + "_0";
}

// Where a PipeWire client connects: PIPEWIRE_REMOTE (a name, or an absolute path) in the first
// runtime folder set.
std::optional<std::string> pipeWireSocketPath()
{
    const auto remote = variable("PIPEWIRE_REMOTE");
    const std::string name = remote && !remote->empty() ? *remote : std::string("pipewire-0");
    if (name.front() == '/')
        return name;
    for (const char* folder : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"})
        if (const auto value = variable(folder); value && !value->empty())
            return *value + "/" + name;
    return std::nullopt;
}

// PipeWire's JACK library beside the libjack this program was loaded with:
// /usr/lib/<triplet>/pipewire-0.3/jack on Debian.
std::optional<std::string> pipeWireJackFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&jack_client_open), &info) == 0 || info.dli_fname == nullptr)
        return std::nullopt;
    const auto folder = std::filesystem::path(info.dli_fname).parent_path() / pipeWireJackSubfolder;
    std::error_code error;
    if (!std::filesystem::exists(folder / "libjack.so.0", error))
        return std::nullopt;
    return folder.string();
}

bool namesPipeWireJack(const std::string& searchPath)
{
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        const auto end = std::min(searchPath.find(':', start), searchPath.size());
        const std::string_view entry(searchPath.data() + start, end - start);
        if (entry.find(pipeWireJackSubfolder) != std::string_view::npos)
            return true;
        start = end + 1;
    }
    return false;
}

// Something is at `path`, or it cannot be told (no permission to look, say).
bool mayBeThere(const std::filesystem::path& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string valueOf(const JackServerPlaces& places, const std::string& name)
{
    const auto found = places.environment.find(name);
    return found != places.environment.end() ? found->second : std::string();
}

// jackd2 listens on <folder>/jack_<server>_<uid>_0 (jack_<server>_0 for every user when
// promiscuous); jackd1 keeps its sockets in a folder per user.
bool jackdMayAnswer(const JackServerPlaces& places)
{
    std::string name = places.serverName;
    if (name.empty())
        name = valueOf(places, "JACK_DEFAULT_SERVER");
    if (name.empty())
        name = "default";
    // libjack rewrites some names and cuts long ones to fit a socket address: not judged here.
    constexpr std::size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    const std::string uid = std::to_string(places.uid);
    const auto own = places.jackFolder / ("jack_" + name + "_" + uid + "_0");
    if (name.find_first_of("/\\") != std::string::npos || own.native().size() > longest
        || !valueOf(places, "JACK_TMPDIR").empty())
        return true;
    return mayBeThere(own) || mayBeThere(places.jackFolder / ("jack_" + name + "_0"))
           || mayBeThere(places.jackFolder / ("jack-" + uid));
}

// PipeWire's library connects to a remote (PIPEWIRE_REMOTE, the server's name, else pipewire-0):
// an absolute path, or a name in a runtime folder.
bool pipeWireMayAnswer(const JackServerPlaces& places)
{
    std::vector<std::string> names{"pipewire-0"};
    for (const std::string& name :
         {valueOf(places, "PIPEWIRE_REMOTE"), places.serverName, valueOf(places, "JACK_DEFAULT_SERVER")})
        if (!name.empty() && name != "default")
            names.push_back(name);
    std::vector<std::filesystem::path> folders;
    for (const char* folder : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"})
        if (const std::string value = valueOf(places, folder); !value.empty())
            folders.emplace_back(value);
    for (const std::string& name : names) {
        // A list of remotes or a rule is not judged here.
        if (name.find_first_of("[{, ") != std::string::npos)
            return true;
        if (name.front() == '/') {
            if (mayBeThere(name))
                return true;
            continue;
        }
        for (const auto& folder : folders)
            if (mayBeThere(folder / name))
                return true;
    }
    // Without a runtime folder the library may know places of its own.
    return folders.empty();
}

// The program's own file by its real path: the process takes its name (/proc/PID/comm, as ps
// and system monitors show it) from the file name it is started by, and /proc/self/exe would name
// it "exe". The link itself when the path no longer leads to this very file (replaced or removed
// since start).
std::string selfExecutable()
{
    static constexpr const char* self = "/proc/self/exe";
    std::error_code error;
    const auto real = std::filesystem::read_symlink(self, error);
    struct stat running {};
    struct stat named {};
    if (error || real.empty() || ::stat(self, &running) != 0 || ::stat(real.c_str(), &named) != 0
        || running.st_dev != named.st_dev || running.st_ino != named.st_ino)
        return self;
    return real.string();
}

} // namespace

bool jackServerMayAnswer(const JackServerPlaces& places)
{
    return places.pipeWireLibrary ? pipeWireMayAnswer(places) : jackdMayAnswer(places);
}

JackServerPlaces jackServerPlaces(const std::string& serverName, bool pipeWireLibrary)
{
    JackServerPlaces places;
    places.serverName = serverName;
    places.pipeWireLibrary = pipeWireLibrary;
    places.uid = getuid();
    for (const char* name : {"JACK_DEFAULT_SERVER", "JACK_TMPDIR", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
                             "XDG_RUNTIME_DIR", "USERPROFILE"})
        if (const auto value = variable(name))
            places.environment.emplace(name, *value);
    return places;
}

std::optional<std::string> pipeWireLibraryPath(const SoundServerFacts& facts)
{
    if (facts.jackServerAnswers || !facts.pipeWireAnswers || !facts.pipeWireJackFolder)
        return std::nullopt;
    if (facts.libraryPath && namesPipeWireJack(*facts.libraryPath))
        return std::nullopt;
    if (!facts.libraryPath || facts.libraryPath->empty())
        return *facts.pipeWireJackFolder;
    return *facts.pipeWireJackFolder + ":" + *facts.libraryPath;
}

bool socketAnswers(const std::string& path)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    int result = 0;
    do {
        result = connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

SoundServerFacts soundServerFacts()
{
    SoundServerFacts facts;
    facts.libraryPath = variable("LD_LIBRARY_PATH");
    // Nothing to decide when the library search path already names PipeWire's library.
    if (facts.libraryPath && namesPipeWireJack(*facts.libraryPath))
        return facts;
    facts.jackServerAnswers = socketAnswers(jackSocketPath());
    if (facts.jackServerAnswers)
        return facts;
    if (const auto socket = pipeWireSocketPath())
        facts.pipeWireAnswers = socketAnswers(*socket);
    if (facts.pipeWireAnswers)
        facts.pipeWireJackFolder = pipeWireJackFolder();
    return facts;
}

void runOnDesktopSoundServer(char* argv[])
{
    const auto path = pipeWireLibraryPath(soundServerFacts());
    if (!path)
        return;
    const auto before = variable("LD_LIBRARY_PATH");
    if (setenv("LD_LIBRARY_PATH", path->c_str(), 1) != 0)
        return;
    execv(selfExecutable().c_str(), argv);
    const int error = errno;
    if (before)
        setenv("LD_LIBRARY_PATH", before->c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    std::fprintf(stderr, "Brevant could not start again on PipeWire's JACK library (%s); playing without it.\n",
                 std::strerror(error));
}

} // namespace brevant
