/*
 * Turns MIDI packets from the sources of the wanted name into timecode readings and hands them to
 * the main thread. receive() splits packets into messages, gives quarter frames straight to the
 * decoder and collects system-exclusive pieces through gather() until a full frame can be tried.
 * connectLock_ guards the port, the wanted name and the connections; lock_ guards the decoder and
 * the gathered bytes. connect() needs both and takes connectLock_ first. Callbacks hold only a
 * weak reference to self_, so one that starts after destruction does nothing.
 */
#include "Audio/Timecode/Mtc/MtcChaseInput.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Platform/Midi/MidiDestinations.h"

namespace brevant {

MtcChaseInput::MtcChaseInput(MidiSetupWatcher& watcher, Post postToMain, Clock clock)
    : system_(watcher.system()), post_(std::move(postToMain)), clock_(std::move(clock)),
      self_(std::make_shared<MtcChaseInput*>(this))
{
    // The gathered bytes never exceed this and clear() keeps the capacity, so receive() does not
    // allocate for them.
    sysex_.reserve(maxSysexBytes);
    std::weak_ptr<MtcChaseInput*> weak = self_;
    watcher.addObserver([weak] {
        if (const auto self = weak.lock())
            (*self)->connect();
    });
}

MtcChaseInput::~MtcChaseInput()
{
    // The token expires before the port loses its sources, so later callbacks find nothing to
    // call.
    self_.reset();
    std::lock_guard guard(connectLock_);
    if (port_ != 0)
        system_.setSources(port_, {});
}

void MtcChaseInput::start(std::optional<std::string> sourceName)
{
    {
        // This scope must close before connect(), which locks the same non-recursive mutex. A port
        // once made is kept; later calls only change the name.
        std::lock_guard guard(connectLock_);
        wantedName_ = std::move(sourceName);
        if (port_ == 0) {
            std::weak_ptr<MtcChaseInput*> weak = self_;
            port_ = system_.createInputPort(portName, [weak](const midi::EventList& list) {
                if (const auto self = weak.lock())
                    (*self)->receive(list);
            });
        }
    }
    connect();
}

void MtcChaseInput::connect()
{
    std::lock_guard guard(connectLock_);
    connected_.clear();
    {
        // Half a quarter-frame cycle or message from the old sources must not be completed by
        // bytes from the new ones.
        std::lock_guard decoding(lock_);
        decoder_ = MtcDecoder{};
        sysex_.clear();
        sysexOverflow_ = false;
    }
    if (wantedName_ && port_ != 0)
        for (const auto& source : system_.sources())
            if (source.name == *wantedName_)
                connected_.push_back(source.ref);
    if (port_ != 0)
        system_.setSources(port_, connected_);
}

std::vector<midi::EndpointRef> MtcChaseInput::connected() const
{
    std::lock_guard guard(connectLock_);
    return connected_;
}

std::size_t MtcChaseInput::pendingSysexBytes()
{
    std::lock_guard guard(lock_);
    return sysex_.size();
}

void MtcChaseInput::gather(std::uint32_t w, std::uint32_t second, std::vector<TimecodeReading>& out)
{
    // Status 0 is a whole message in one packet, 1 a start, 2 a middle piece, 3 an end. A full
    // frame's eight bytes take two packets: a start with six, then an end with two.
    const std::uint32_t status = (w >> 20) & 0xF;
    const std::uint32_t count = std::min<std::uint32_t>((w >> 16) & 0xF, 6);
    const std::uint8_t bytes[6] = {
        static_cast<std::uint8_t>((w >> 8) & 0x7F),       static_cast<std::uint8_t>(w & 0x7F),
        static_cast<std::uint8_t>((second >> 24) & 0x7F), static_cast<std::uint8_t>((second >> 16) & 0x7F),
        static_cast<std::uint8_t>((second >> 8) & 0x7F),  static_cast<std::uint8_t>(second & 0x7F)};
    if (status == 0 || status == 1) {
        sysex_.clear();
        sysexOverflow_ = false;
    }
    for (std::uint32_t i = 0; i < count && !sysexOverflow_; ++i) {
        if (sysex_.size() == maxSysexBytes) {
            // Not timecode: drop the rest of this message rather than grow without end.
            sysex_.clear();
            // Byte 129 lands here. While the flag is set, later pieces add nothing and the end
            // piece is not decoded.
            sysexOverflow_ = true;
            break;
        }
        sysex_.push_back(bytes[i]);
    }
    if (status == 0 || status == 3) {
        if (!sysexOverflow_)
            if (const auto reading = decoder_.fullFrame(sysex_))
                out.push_back(*reading);
        sysex_.clear();
        sysexOverflow_ = false;
    }
}

void MtcChaseInput::receive(const midi::EventList& list)
{
    // A reading arrived with the packet that completed it: the time the port took it in, not the
    // later moment this thread got to it (a busy machine would make the master look behind).
    const double now = clock_();
    std::vector<std::pair<TimecodeReading, double>> readings;
    {
        std::lock_guard guard(lock_);
        const std::size_t packets = std::min(list.size(), midi::maxListPackets);
        std::vector<TimecodeReading> decoded;
        for (std::size_t p = 0; p < packets; ++p) {
            const auto& packet = list[p];
            // A packet without a stamp counts as arriving now, and a stamp ahead of the clock is
            // cut back: with now at 2.6, 2,500,000,000 ns gives 2.5 and 2,700,000,000 ns gives
            // 2.6.
            const double arrival = packet.timeNs > 0 ? std::min(now, static_cast<double>(packet.timeNs) * 1e-9) : now;
            const std::size_t words = std::min<std::size_t>(packet.wordCount, packet.words.size());
            std::size_t i = 0;
            while (i < words) {
                const std::uint32_t w = packet.words[i];
                // The top four bits give the message type and with it the length in words. Types
                // not decoded are still stepped over whole, or their data words would be read as
                // new messages.
                switch (w >> 28) {
                case 4:
                case 8:
                case 9:
                case 10:
                    i += 2;
                    break;
                case 5:
                case 13:
                case 14:
                case 15:
                    i += 4;
                    break;
                case 11:
                case 12:
                    i += 3;
                    break;
                case 3:
                    if (i + 1 < words)
                        gather(w, packet.words[i + 1], decoded);
                    i += 2;
                    break;
                case 1:
                    // For example, 0x10F12500 carries data 0x25: piece 2, nibble 5.
                    if (((w >> 16) & 0xFF) == 0xF1)
                        if (const auto reading = decoder_.quarterFrame(static_cast<std::uint8_t>((w >> 8) & 0x7F)))
                            decoded.push_back(*reading);
                    i += 1;
                    break;
                default:
                    i += 1;
                    break;
                }
            }
            for (const auto& reading : decoded)
                readings.emplace_back(reading, arrival);
            decoded.clear();
        }
    }
    if (readings.empty() || !post_)
        return;
    std::weak_ptr<MtcChaseInput*> weak = self_;
    // One post carries the whole list's readings in packet order, made after lock_ is released.
    post_([weak, readings = std::move(readings)] {
        const auto self = weak.lock();
        if (!self || !(*self)->onReading)
            return;
        for (const auto& [reading, arrival] : readings)
            (*self)->onReading(reading, arrival);
    });
}

std::vector<std::string> MtcChaseInput::sourceNames(midi::MidiSystem& system)
{
    std::set<std::string> names;
    for (const auto& source : system.sources())
        if (!MidiDestinations::ownSourceNames().contains(source.name))
            names.insert(source.name);
    return {names.begin(), names.end()};
}

} // namespace brevant
