#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace brevant::test {

// A private desktop sound server for one test: a D-Bus session bus, a PipeWire daemon and the
// WirePlumber session manager, each started by us in a temporary folder of its own (runtime
// folder, home, configuration and state), so that nothing of a desktop session that happens to
// run is used or touched. While it lives, this process's environment points PipeWire clients
// (and PipeWire's JACK library) at it. Sinks stand in for output interfaces.
//
// Only one runs at a time on the machine: it holds the same lock as the JACK test servers, which
// keeps audio tests from starving one another. Make it on the test's main thread; the daemons end
// when that thread ends, so a crashed test leaves none behind.
class PipeWireSession {
public:
    // Starts the three daemons and waits until the session manager has made the default metadata;
    // throws std::runtime_error with their output when one ends or hangs. The graph runs at 48 kHz
    // and may switch to the `allowedRates` (none: PipeWire's own default, 48 kHz only).
    explicit PipeWireSession(const std::vector<int>& allowedRates = {});
    ~PipeWireSession();
    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    // A null sink, as a sound card's output: `name` is its node name, `description` the name the
    // desktop shows. Returns once PipeWire lists it.
    void addSink(const std::string& name, const std::string& description, int channels);
    // Destroys the sink, as when its interface is unplugged.
    void removeSink(const std::string& name);
    // Kills the PipeWire daemon and the session manager at once, as a crash does; the D-Bus bus
    // stays. Sinks made before are gone with them.
    void killServer();
    // Starts both again, as the desktop restarts them, and waits until they answer.
    void startServer();
    // Makes the sink the desktop's default output, as its sound settings do; returns once the
    // session's default metadata says so.
    void setDefaultSink(const std::string& name);

    // Environment variables a program started by the test needs to reach this session.
    const std::map<std::string, std::string>& environment() const { return environment_; }
    // A value of the daemon's settings metadata ("clock.force-rate"), empty when it has none.
    std::string clockSetting(const std::string& key) const;
    // Sets a value of the daemon's settings metadata, as a user or another program does.
    void setClockSetting(const std::string& key, const std::string& value) const;

    // SIGSTOP and SIGCONT to the PipeWire daemon: frozen, it answers nothing and runs no graph
    // cycle, as one starved of CPU, until thawed.
    void freeze();
    void thaw();

    // The runtime folder (PipeWire's socket is in it).
    const std::string& runtimeFolder() const { return runtime_; }
    // What the daemons printed so far.
    std::string log() const;
    // Runs pw-cli with the arguments to its end; its output. Throws when it fails.
    std::string pwCli(const std::vector<std::string>& arguments) const;

private:
    pid_t spawn(const std::vector<std::string>& arguments, const std::string& logName);
    void waitUntil(const char* what, const std::function<bool()>& ready) const;
    void stop(pid_t& pid);
    void shutDown();

    std::string folder_;
    std::string runtime_;
    std::map<std::string, std::string> environment_;
    std::map<std::string, std::string> saved_;
    int lock_ = -1;
    pid_t bus_ = -1;
    pid_t pipewire_ = -1;
    pid_t wireplumber_ = -1;
};

} // namespace brevant::test
