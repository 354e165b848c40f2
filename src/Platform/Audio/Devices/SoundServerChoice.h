#pragma once

#include <filesystem>
#include <map>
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

// Where this process's JACK library would find a server: what a look for one can be judged by
// without asking the library, whose failed open costs milliseconds of work.
struct JackServerPlaces {
    // The server asked for; empty for the default one (JACK_DEFAULT_SERVER, else "default").
    std::string serverName;
    // PipeWire's JACK library talks to the PipeWire daemon's socket, not to jackd's.
    bool pipeWireLibrary = false;
    // Where jackd makes its sockets, and the user it makes them for.
    std::filesystem::path jackFolder = "/dev/shm";
    unsigned uid = 0;
    // The variables that move the sockets: the JACK_ and PIPEWIRE_ ones, XDG_RUNTIME_DIR.
    std::map<std::string, std::string> environment;
};

// False only when none of the sockets a server would listen on is there, so that opening a client
// is bound to fail; anything the files cannot settle answers true. A few lstat calls.
bool jackServerMayAnswer(const JackServerPlaces& places);

// This process's places for the server named (empty: the default one).
JackServerPlaces jackServerPlaces(const std::string& serverName, bool pipeWireLibrary);

// Starts this program again on PipeWire's JACK library when the facts call for it; returns only
// when they do not, or when starting again failed (then with the reason on standard error).
void runOnDesktopSoundServer(char* argv[]);

} // namespace brevant
