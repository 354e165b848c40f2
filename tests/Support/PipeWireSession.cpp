/*
 * Builds a throwaway sound stack of D-Bus, PipeWire and WirePlumber, drives it with PipeWire's
 * command-line tools and takes it down again. The constructor takes the tests' audio lock, writes
 * configuration into a fresh folder, points this process's environment at it and then starts the
 * daemons in order of need. Daemons come from spawn() and are polled by waitUntil(), while
 * runToEnd() serves the short-lived tools that make sinks and read or write metadata. The process
 * ids are shared state: -1 means not running, and the methods that signal or watch a daemon go by
 * it. shutDown() serves both the destructor and a failed start.
 */
#include "Support/PipeWireSession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/DaemonChild.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace brevant::test {

namespace {

// Hang guards only: every wait ends on its event, and a starved machine can take long.
constexpr auto sessionStartGuard = std::chrono::seconds(120);
// Counted for each daemon on its own: if all three hang, shutDown() takes up to 3 x 30 = 90
// seconds.
constexpr auto sessionExitGuard = std::chrono::seconds(30);

// The JACK test servers' lock (see JackServer): one audio server of the tests at a time.
std::string lockPath()
{
    // User 1000 gets brevant-jack-slot-1000-0.lock. The name must stay the same as the JACK
    // servers' one, or the two kinds of server would no longer exclude each other.
    return (std::filesystem::temp_directory_path() / ("brevant-jack-slot-" + std::to_string(getuid()) + "-0.lock"))
        .string();
}

// Connects rather than looking for the file, because a socket file can exist with nobody listening
// on it. The connection is closed at once; only its success counts.
bool socketAnswers(const std::string& path)
{
    sockaddr_un address{};
    // A path as long as the field is refused too, which keeps one byte for the closing zero that
    // the zeroed structure supplies.
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // The configuration folders do not exist yet in a fresh session folder.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The session manager watches no hardware: the test's sinks are the only devices, and a sound
// card of the machine is never opened behind a desktop's back.
void keepSessionManagerOffTheHardware(const std::filesystem::path& config)
{
    // Files in these folders are read in the order of their names, so the 51 prefix puts the
    // settings after lower-numbered files.
    writeFile(config / "wireplumber" / "main.lua.d" / "51-brevant-test.lua",
              "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
    writeFile(config / "wireplumber" / "bluetooth.lua.d" / "51-brevant-test.lua", "bluez_monitor.enabled = false\n");
}

// Runs a program to its end with the given environment; its output and exit status.
std::pair<std::string, int> runToEnd(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment)
{
    // Both ends close on exec, but the dup2 copies in the child do not inherit that flag, so the
    // program keeps just its standard output and error on the pipe.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The pointers lead into the caller's strings, which outlive the call. Both arrays are built
    // before the fork, since allocating memory in the child of a many-threaded process can hang on
    // a lock.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        // The program is looked up in this process's PATH, not in the one passed in the new
        // environment.
        execvpe(argv[0], argv.data(), envp.data());
        // 127 is the shell's code for a command that could not be run. _exit skips the exit
        // handlers and buffered output copied from the parent.
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and the read below would never see
    // the end of the output.
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    // The output is drained before the child is waited for: a child with more to say than the pipe
    // holds would otherwise block on writing while we block on its exit.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal gives -1, so callers need only compare with 0.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The rates the graph may switch to, in the daemon's own configuration.
void allowRates(const std::filesystem::path& config, const std::vector<int>& rates)
{
    if (rates.empty())
        return;
    // Rates 44100 and 48000 make " 44100 48000", which the file shows as [ 44100 48000 ].
    std::string list;
    for (const int rate : rates)
        list += " " + std::to_string(rate);
    writeFile(config / "pipewire" / "pipewire.conf.d" / "51-brevant-test.conf",
              "context.properties = {\n    default.clock.rate = 48000\n    default.clock.allowed-rates = [" + list
                  + " ]\n}\n");
}

// Read afresh at each call, so the tools get the session's addresses that the constructor has put
// into this process's environment.
std::vector<std::string> ourEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

} // namespace

PipeWireSession::PipeWireSession(const std::vector<int>& allowedRates)
{
    // Close-on-exec matters here: a flock belongs to the open file, which a forked child shares,
    // so a program that inherited the descriptor would keep the lock after we close ours.
    lock_ = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ >= 0)
        flock(lock_, LOCK_EX);
    // mkdtemp replaces the X's in place, hence an array and not a literal. The short path also
    // keeps the sockets within the length socketAnswers() accepts.
    char pattern[] = "/tmp/brevant-pipewire-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("cannot make a folder for the PipeWire session");
    folder_ = pattern;
    const std::filesystem::path folder(folder_);
    runtime_ = (folder / "runtime").string();
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    // Both configuration steps must come before any daemon starts, as the daemons read these files
    // at start.
    keepSessionManagerOffTheHardware(folder / "config");
    allowRates(folder / "config", allowedRates);
    const std::string bus = (folder / "bus").string();

    environment_ = {
        {"XDG_RUNTIME_DIR", runtime_},
        {"PIPEWIRE_RUNTIME_DIR", runtime_},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus},
        {"HOME", (folder / "home").string()},
        {"XDG_CONFIG_HOME", (folder / "config").string()},
        {"XDG_STATE_HOME", (folder / "state").string()},
        {"XDG_DATA_HOME", (folder / "data").string()},
    };
    // This process (and PipeWire's JACK library in it) reaches the session too.
    for (const char* name :
         {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE"}) {
        const char* value = std::getenv(name);
        // The leading "=" tells a variable that was set but empty (saved as "=") from one that was
        // not set at all (saved as ""). shutDown() skips that character when it restores the
        // value.
        saved_[name] = value != nullptr ? std::string("=") + value : std::string();
    }
    // A remote named here would lead clients to another daemon than ours.
    unsetenv("PIPEWIRE_REMOTE");
    // Only the addresses change in this process; the home, configuration, state and data folders
    // go to the daemons alone, through spawn().
    for (const char* name : {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        setenv(name, environment_.at(name).c_str(), 1);

    // The destructor does not run for a constructor that throws, so daemons, environment, folder
    // and lock are given back here.
    try {
        // With --nofork the daemon stays the very child we started, so its process id remains
        // valid for stop() and waitUntil().
        bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, "dbus");
        waitUntil("the D-Bus session bus", [&] { return socketAnswers(bus); });
        startServer();
    } catch (...) {
        shutDown();
        throw;
    }
}

PipeWireSession::~PipeWireSession()
{
    shutDown();
}

// Each step leaves its member empty or at -1, so a second call does nothing. The daemons go in the
// reverse order of their start.
void PipeWireSession::shutDown()
{
    thaw(); // a frozen daemon would only end at the guard's SIGKILL
    stop(wireplumber_);
    stop(pipewire_);
    stop(bus_);
    for (const auto& [name, value] : saved_) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str() + 1, 1);
    }
    saved_.clear();
    if (!folder_.empty()) {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
    // Released last, so that the next test enters only once these daemons and their folder have
    // been dealt with.
    if (lock_ >= 0) {
        close(lock_);
        lock_ = -1;
    }
}

pid_t PipeWireSession::spawn(const std::vector<std::string>& arguments, const std::string& logName)
{
    // Ours, with the session's folders, and no display or desktop sound server to reach.
    std::vector<std::string> environment;
    // Variables the session sets are left out here and appended below, so that no name appears
    // twice with two values.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (environment_.count(name) == 0 && name != "PIPEWIRE_REMOTE" && name != "DISPLAY"
            && name != "WAYLAND_DISPLAY")
            environment.push_back(text);
    }
    for (const auto& [name, value] : environment_)
        environment.push_back(name + "=" + value);
    return startDaemon(arguments, std::move(environment), folder_ + "/" + logName + ".log");
}

// The check runs first, then the look for dead daemons, then the deadline. A check that throws
// ends the wait with its own exception.
void PipeWireSession::waitUntil(const char* what, const std::function<bool()>& ready) const
{
    const auto deadline = std::chrono::steady_clock::now() + sessionStartGuard;
    while (!ready()) {
        for (const pid_t pid : {bus_, pipewire_, wireplumber_}) {
            int status = 0;
            // Ids of daemons not started yet are skipped, because waitpid with -1 would collect
            // any child of the test. The log goes into the message because the constructor's
            // clean-up deletes the files.
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
                throw std::runtime_error(std::string(what)
                                         + ": a daemon ended at start (are dbus-daemon, pipewire and "
                                           "wireplumber installed?):\n"
                                         + log());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string(what) + " did not answer:\n" + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Needs the bus to be running, as it is in the constructor and after killServer(). PipeWire must
// answer before WirePlumber starts, since the session manager is its client.
void PipeWireSession::startServer()
{
    pipewire_ = spawn({"pipewire"}, "pipewire");
    waitUntil("the PipeWire daemon", [&] { return socketAnswers(runtime_ + "/pipewire-0"); });
    wireplumber_ = spawn({"wireplumber"}, "wireplumber");
    // The socket alone says nothing about the session manager; the "default" metadata appears once
    // it has set itself up, and setDefaultSink() depends on it.
    waitUntil("WirePlumber", [&] {
        return pwCli({"ls", "Metadata"}).find("metadata.name = \"default\"") != std::string::npos;
    });
}

void PipeWireSession::killServer()
{
    // Pointers, so that the members themselves become -1 and startServer() can fill them again.
    for (pid_t* pid : {&wireplumber_, &pipewire_}) {
        if (*pid <= 0)
            continue;
        kill(*pid, SIGKILL);
        int status = 0;
        // May wait without a guard: SIGKILL cannot be caught and ends a frozen process too.
        waitpid(*pid, &status, 0);
        *pid = -1;
    }
    // A killed daemon leaves its socket behind: nothing answers there until it is back.
    std::error_code ignored;
    std::filesystem::remove(runtime_ + "/pipewire-0", ignored);
}

void PipeWireSession::stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + sessionExitGuard;
    int status = 0;
    // 0 means still running. The id or an error ends the loop, so a child already collected does
    // not hold it up.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
}

std::string PipeWireSession::pwCli(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"pw-cli"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto [output, status] = runToEnd(command, ourEnvironment());
    if (status != 0)
        throw std::runtime_error("pw-cli failed (" + std::to_string(status) + "): " + output);
    return output;
}

// Both texts are pasted between double quotes as they are, so they must not contain any.
void PipeWireSession::addSink(const std::string& name, const std::string& description, int channels)
{
    // object.linger keeps the node alive after the pw-cli that made it disconnects.
    pwCli({"create-node", "adapter",
           "{ factory.name=support.null-audio-sink node.name=\"" + name + "\" node.description=\"" + description
               + "\" media.class=Audio/Sink audio.channels=" + std::to_string(channels)
               + " object.linger=true monitor.channel-volumes=true }"});
    // The closing quote is part of the search, so a sink "out" is not taken for found when only
    // "out2" is listed.
    waitUntil("the new sink", [&] {
        return pwCli({"ls", "Node"}).find("node.name = \"" + name + "\"") != std::string::npos;
    });
}

// Only the PipeWire daemon stops. The tools run by pwCli() and the metadata methods need its
// answer and have no time limit, so call those before freeze() or after thaw().
void PipeWireSession::freeze()
{
    if (pipewire_ > 0)
        kill(pipewire_, SIGSTOP);
}

void PipeWireSession::thaw()
{
    // SIGCONT does nothing to a daemon that is not stopped, so shutDown() need not know whether it
    // was frozen.
    if (pipewire_ > 0)
        kill(pipewire_, SIGCONT);
}

void PipeWireSession::removeSink(const std::string& name)
{
    // Unlike addSink(), does not wait for the list of nodes to change.
    pwCli({"destroy", name});
}

void PipeWireSession::setDefaultSink(const std::string& name)
{
    const std::string value = "{\"name\":\"" + name + "\"}";
    const auto environment = ourEnvironment();
    if (runToEnd({"pw-metadata", "0", "default.audio.sink", value}, environment).second != 0)
        throw std::runtime_error("pw-metadata failed");
    // Looks for the very text that was written, so the value must stay in the spelling the tool
    // prints back.
    waitUntil("the default sink", [&] {
        return runToEnd({"pw-metadata", "-n", "default", "0", "default.audio.sink"}, environment).first.find(value)
               != std::string::npos;
    });
}

std::string PipeWireSession::clockSetting(const std::string& key) const
{
    const auto [printed, status] = runToEnd({"pw-metadata", "-n", "settings", "0", key}, ourEnvironment());
    if (status != 0)
        throw std::runtime_error("pw-metadata failed: " + printed);
    // For clock.force-rate the tool prints key:'clock.force-rate' value:'44100'; the text from the
    // end of the marker to the next quote is 44100.
    const std::string marker = "key:'" + key + "' value:'";
    const auto start = printed.find(marker);
    if (start == std::string::npos)
        return {};
    const auto from = start + marker.size();
    return printed.substr(from, printed.find('\'', from) - from);
}

void PipeWireSession::setClockSetting(const std::string& key, const std::string& value) const
{
    // Returns when the tool ends, with no reading back as in setDefaultSink().
    if (runToEnd({"pw-metadata", "-n", "settings", "0", key, value}, ourEnvironment()).second != 0)
        throw std::runtime_error("pw-metadata failed");
}

std::string PipeWireSession::log() const
{
    std::string text;
    for (const char* name : {"dbus", "pipewire", "wireplumber"}) {
        // A daemon that has not been started has no file and leaves just its heading.
        std::ifstream in(folder_ + "/" + name + ".log");
        std::stringstream content;
        content << in.rdbuf();
        text += std::string("--- ") + name + "\n" + content.str();
    }
    return text;
}

} // namespace brevant::test
