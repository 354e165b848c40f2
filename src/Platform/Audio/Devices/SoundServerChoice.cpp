#include "Platform/Audio/Devices/SoundServerChoice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <dlfcn.h>
#include <jack/jack.h>
#include <sys/socket.h>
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

} // namespace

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
    execv("/proc/self/exe", argv);
    const int error = errno;
    if (before)
        setenv("LD_LIBRARY_PATH", before->c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    std::fprintf(stderr, "Brevant could not start again on PipeWire's JACK library (%s); playing without it.\n",
                 std::strerror(error));
}

} // namespace brevant
