#pragma once

#include <optional>
#include <string>

namespace brevant {

// Which JACK library the program runs on. It links jackd2's libjack, which finds no server on a
// desktop whose sound server is PipeWire; PipeWire ships a libjack of its own that serves its
// sinks as JACK clients. The library is loaded before main() runs, so switching means starting
// the program again with PipeWire's library first on the search path (as pw-jack does).
struct SoundServerFacts {
    // A JACK server accepts connections on its socket.
    bool jackServerAnswers = false;
    // A PipeWire daemon accepts connections on its socket.
    bool pipeWireAnswers = false;
    // PipeWire's JACK library folder, when the library is installed.
    std::optional<std::string> pipeWireJackFolder;
    // The library search path as it is now (none when unset).
    std::optional<std::string> libraryPath;
};

// The library search path to start again with, or none to carry on as we are: a running JACK
// server is preferred, and a search path that already names PipeWire's JACK library (an earlier
// start did this, or the user ran pw-jack) is kept, so the program never starts itself twice.
std::optional<std::string> pipeWireLibraryPath(const SoundServerFacts& facts);

// The facts of this process: the servers' sockets (JACK_DEFAULT_SERVER; PIPEWIRE_REMOTE,
// PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR), PipeWire's library beside the loaded libjack, and
// LD_LIBRARY_PATH. A few system calls: no library of either server is asked.
SoundServerFacts soundServerFacts();

// True when a Unix socket at `path` accepts a connection (closed again at once).
bool socketAnswers(const std::string& path);

// Starts this program again on PipeWire's JACK library when the facts call for it; returns only
// when they do not, or when starting again failed (then with the reason on standard error).
void runOnDesktopSoundServer(char* argv[]);

} // namespace brevant
