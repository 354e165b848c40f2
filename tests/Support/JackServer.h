#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace brevant::test {

// A private JACK server on the dummy driver, started for one test and stopped again when the
// fixture goes away. Never relies on a server that happens to run.
//
// Only one test server runs at a time on the machine (per user): its name is held by a lock file
// while in use and other tests wait for it. Servers of one user share jackd's metadata database,
// and one starting or stopping while another's clients open it makes those clients fail or
// crash. A fixed name also lets a server that died uncleanly (jackd can die of SIGPIPE when a
// client closes while it shuts down) have its entry in jackd's machine-wide registry, which holds
// only 8, reclaimed by the next test. Anything else in tests or benchmarks that opens JACK
// clients should hold a JackServer for as long as it does.
// Make the fixture on the test's main thread: the server is also ended when the thread that made
// it ends, so a crashed test leaves no server behind.
class JackServer {
public:
    struct Options {
        int sampleRate = 48000;
        int period = 256;
        int playbackPorts = 2;
        int capturePorts = 2;
    };

    JackServer();
    // Starts jackd and waits until it accepts clients; throws std::runtime_error with jackd's
    // output when it ends at start or hangs (minutes: a starved server is only slow).
    explicit JackServer(Options options);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& name() const { return name_; }
    const Options& options() const { return options_; }
    bool isRunning() const { return pid_ > 0; }
    // Starts the server again under the same name after stop().
    void start();
    // SIGTERM, then waits for the server to end (SIGKILL only when it hangs: a killed server leaves
    // its shared memory for the next start to clean up).
    void stop();
    // SIGKILL at once: the server dies without telling its clients.
    void kill();
    // SIGSTOP and SIGCONT: a frozen server answers nothing, as one starved of CPU, until thawed.
    void freeze();
    void thaw();
    // What jackd has printed so far.
    std::string log() const;

private:
    enum class Launch { started, nameTaken, registryFull };
    Launch launch();
    void end(int signal);

    Options options_;
    std::string name_;
    std::string logPath_;
    int slotLock_ = -1;
    pid_t pid_ = -1;
};

// A call as the window makes it, named for the report.
using WindowCall = std::pair<const char*, std::function<void()>>;

// Runs the calls one after another on a thread of their own, as the window's thread would, and
// thaws the frozen server only once they have all returned (or, when one waits for the server,
// at the fail-safe). Empty when every one returned while the server stayed frozen, else the
// name of the one that did not.
std::string firstWaitingForTheServer(JackServer& server, const std::vector<WindowCall>& calls,
                                     std::chrono::seconds failSafe);

} // namespace brevant::test
