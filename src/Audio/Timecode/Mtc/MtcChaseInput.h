#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Timecode/Mtc/MtcDecoder.h"
#include "Audio/Timecode/Common/TimecodeReading.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant {

class MidiSetupWatcher;

// Listens to the MIDI sources of one name on our input port "Brevant Chase In", decodes their
// quarter frames and full frames and hands each reading with its arrival date to the main
// thread. A setup change reconnects by name, so a source that comes back is heard again.
class MtcChaseInput {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Clock = std::function<double()>;

    // `clock`: the engine's monotonic clock, stamped on arrivals.
    MtcChaseInput(MidiSetupWatcher& watcher, Post postToMain, Clock clock);
    ~MtcChaseInput();
    MtcChaseInput(const MtcChaseInput&) = delete;
    MtcChaseInput& operator=(const MtcChaseInput&) = delete;

    // Where readings go, on the main thread.
    std::function<void(const TimecodeReading&, double arrival)> onReading;

    static constexpr const char* portName = "Brevant Chase In";
    // A system-exclusive message is gathered up to this many bytes; the rest of a longer one
    // is dropped until the next start or complete message.
    static constexpr std::size_t maxSysexBytes = 128;

    // The source to listen to; none: listen to nothing.
    void start(std::optional<std::string> sourceName);
    // Drops every connection, starts decoding afresh, connects every source of the wanted name.
    void connect();
    // One event list from the port (the MIDI service's receive thread).
    void receive(const midi::EventList& list);

    std::vector<midi::EndpointRef> connected() const;
    // Bytes of the system-exclusive message being gathered.
    std::size_t pendingSysexBytes();
    // The sources the user may choose: ours left out, each name once, sorted.
    static std::vector<std::string> sourceNames(midi::MidiSystem& system);

private:
    void gather(std::uint32_t word, std::uint32_t second, std::vector<TimecodeReading>& out);

    midi::MidiSystem& system_;
    Post post_;
    Clock clock_;
    std::shared_ptr<MtcChaseInput*> self_;

    std::mutex lock_;
    MtcDecoder decoder_;
    std::vector<std::uint8_t> sysex_;
    bool sysexOverflow_ = false;

    mutable std::mutex connectLock_;
    midi::PortRef port_ = 0;
    std::vector<midi::EndpointRef> connected_;
    std::optional<std::string> wantedName_;
};

} // namespace brevant
