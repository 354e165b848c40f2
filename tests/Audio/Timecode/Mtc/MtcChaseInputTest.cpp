/*
 * Feeds loopback messages and hand-built event packets to a chase input and checks which sources
 * it connects to, which readings come out and what arrival time each one carries. The input
 * decodes when packets are received but hands its results to a list of posted tasks, and readings
 * appear only once the test runs that list. Moving the simulated clock between the two steps shows
 * which moment a reading was dated by. The later tests cover system-exclusive messages split over
 * packets, up to one that never ends.
 */
#include <gtest/gtest.h>

#include "Audio/Timecode/Mtc/MtcChaseInput.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {
namespace {

using R = TimecodeRate;

std::uint32_t quarterWord(std::uint8_t data)
{
    // The top digit is message type 1, followed by status 0xF1 and the data byte in bits 8 to 15:
    // data 0x61 gives 0x10F16100.
    return 0x10F10000u | (std::uint32_t{data} << 8);
}

// A seven-bit system-exclusive packet: status 0 complete, 1 start, 2 continue, 3 end.
midi::EventPacket sysexPacket(std::uint32_t status, std::vector<std::uint8_t> bytes)
{
    // Short input is padded with zeros because both words are built from six bytes.
    bytes.resize(6, 0);
    midi::EventPacket packet;
    packet.wordCount = 2;
    // Type 3 on top, then the status, the byte count and the first two bytes: a start with 0x7F,
    // 0x7F gives 0x30167F7F. The count is six here even when bytes were padded.
    packet.words[0] = 0x30000000u | (status << 20) | (std::uint32_t{6} << 16) | (bytes[0] << 8) | bytes[1];
    packet.words[1] = (bytes[2] << 24) | (bytes[3] << 16) | (bytes[4] << 8) | bytes[5];
    return packet;
}

midi::EventPacket sysexEnd(std::vector<std::uint8_t> bytes)
{
    auto packet = sysexPacket(3, bytes);
    // Puts the real length in place of the six, so the padding does not count as data. The packet
    // was built from a copy, so the size here is still the caller's: two zero bytes give a first
    // word of 0x30320000.
    packet.words[0] = (packet.words[0] & ~0x000F0000u) | (static_cast<std::uint32_t>(bytes.size()) << 16);
    return packet;
}

// The eight quarter frames of 01:02:03:04 at 25 fps.
std::vector<std::uint8_t> quarterFrames()
{
    // Each byte holds the piece number in its high four bits and half of a field in its low four.
    // The last piece also carries the rate above the hour's top bit: rate 1 and hour 1 give 0x72.
    const std::uint8_t f = 4, s = 3, m = 2, h = 1, rate = 1;
    return {static_cast<std::uint8_t>(0x00 | (f & 0xF)), static_cast<std::uint8_t>(0x10 | (f >> 4)),
            static_cast<std::uint8_t>(0x20 | (s & 0xF)), static_cast<std::uint8_t>(0x30 | (s >> 4)),
            static_cast<std::uint8_t>(0x40 | (m & 0xF)), static_cast<std::uint8_t>(0x50 | (m >> 4)),
            static_cast<std::uint8_t>(0x60 | (h & 0xF)), static_cast<std::uint8_t>(0x70 | (rate << 1) | (h >> 4))};
}

// A chase input on a loopback service. The watcher runs its tasks at once, so a setup change has
// taken effect when addSource returns, while the input's own tasks wait in the posted list. The
// input is declared after the service, watcher, clock and list it uses, so it is built after them
// and destroyed before them.
struct Rig {
    midi::LoopbackMidi midi;
    MidiSetupWatcher watcher{midi, [](std::function<void()> task) { task(); }};
    double clock = 50;
    std::vector<std::function<void()>> posted;
    MtcChaseInput input{watcher, [this](std::function<void()> task) { posted.push_back(std::move(task)); },
                        [this] { return clock; }};
    std::vector<std::pair<TimecodeReading, double>> readings;

    Rig()
    {
        input.onReading = [this](const TimecodeReading& r, double at) { readings.emplace_back(r, at); };
    }
    void runPosted()
    {
        // The list is emptied before the loop, so a task that posts another cannot disturb the
        // iteration; the new one waits for the next call.
        for (auto& task : std::exchange(posted, {}))
            task();
    }
    void list(std::vector<midi::EventPacket> packets) { input.receive(packets); }
};

TEST(MtcChaseInput, ConnectsEverySourceOfTheNameAndFollowsSetupChanges)
{
    Rig rig;
    const auto a = rig.midi.addSource("Desk");
    rig.midi.addSource("Other");
    rig.input.start("Desk");
    EXPECT_EQ(rig.input.connected(), std::vector<midi::EndpointRef>{a});
    const auto b = rig.midi.addSource("Desk"); // the setup change reconnects
    EXPECT_EQ(rig.input.connected(), (std::vector<midi::EndpointRef>{a, b}));

    // Quarter frames from both sources feed one decoder.
    const auto frames = quarterFrames();
    // Even pieces come from one source and odd ones from the other. Neither sends a full sequence
    // alone, so a reading shows that both reach the same decoder.
    for (std::size_t i = 0; i < frames.size(); ++i)
        rig.midi.play(i % 2 ? b : a, {0xF1, frames[i]});
    rig.runPosted();
    ASSERT_FALSE(rig.readings.empty());
    EXPECT_EQ(rig.readings.back().first.rate, R::fps25);
    EXPECT_FALSE(rig.readings.back().first.isLocate);

    // With no name chosen, the input drops its connections, and another source called Desk must
    // not bring them back.
    rig.input.start(std::nullopt);
    rig.midi.addSource("Desk");
    EXPECT_TRUE(rig.input.connected().empty());
    // Three sources are called Desk by now, yet the name is listed once.
    EXPECT_EQ(MtcChaseInput::sourceNames(rig.midi), (std::vector<std::string>{"Desk", "Other"}));
}

TEST(MtcChaseInput, ReadingsOfOneListArriveInOrderWithOneDate)
{
    Rig rig;
    midi::EventPacket packet;
    const auto frames = quarterFrames();
    // Two full cycles: the decoder reports at pieces 3 and 7 of each.
    for (int cycle = 0; cycle < 2; ++cycle)
        for (auto f : frames)
            packet.words[packet.wordCount++] = quarterWord(f);
    packet.words[packet.wordCount++] = 0x20F10000u | (std::uint32_t{frames[0]} << 8); // type 2: ignored
    rig.list({packet});
    // The clock moves on after the packets were received but before the tasks run, so a date of 99
    // would mean the time was taken too late.
    rig.clock = 99;
    rig.runPosted();
    ASSERT_GE(rig.readings.size(), 2u);
    for (std::size_t i = 1; i < rig.readings.size(); ++i) {
        EXPECT_EQ(rig.readings[i].second, 50);
        EXPECT_GE(rig.readings[i].first.seconds, rig.readings[i - 1].first.seconds);
    }
}

TEST(MtcChaseInput, EachReadingArrivesWhenItsPacketDidNotWhenTheListWasRead)
{
    Rig rig;
    const auto frames = quarterFrames();
    const auto cycle = [&](std::int64_t timeNs) {
        midi::EventPacket packet;
        packet.timeNs = timeNs;
        for (auto f : frames)
            packet.words[packet.wordCount++] = quarterWord(f);
        return packet;
    };
    // This first cycle brings the decoder into step, so that each later packet gives the same
    // number of readings. The division into packets below relies on that.
    rig.list({cycle(0)}); // the decoder in step
    rig.runPosted();
    rig.readings.clear();
    // The list is read at 50 s, later than its first packets came in; the main thread gets it at 99 s.
    struct Case {
        std::int64_t timeNs;
        double arrival;
    };
    const std::vector<Case> cases = {
        {40'000'000'000, 40.0}, // taken in before the list was read
        {45'500'000'000, 45.5},
        {0, 50.0}, // no time given: when it was read
        {55'000'000'000, 50.0}, // never after it was read
    };
    std::vector<midi::EventPacket> packets;
    for (const auto& c : cases)
        packets.push_back(cycle(c.timeNs));
    rig.list(packets);
    rig.clock = 99;
    rig.runPosted();
    ASSERT_EQ(rig.readings.size() % cases.size(), 0u);
    ASSERT_FALSE(rig.readings.empty());
    // Maps a reading back to its packet: with eight readings from four packets, each packet has
    // two, and reading 5 belongs to case 2.
    const std::size_t perPacket = rig.readings.size() / cases.size();
    for (std::size_t i = 0; i < rig.readings.size(); ++i)
        EXPECT_EQ(rig.readings[i].second, cases[i / perPacket].arrival) << "reading " << i;
}

TEST(MtcChaseInput, FullFrameSplitOverTwoPacketsIsOneLocate)
{
    Rig rig;
    const std::uint8_t hr = (1 << 5) | 1; // 25 fps, hour 1
    // The message has eight bytes without its 0xF0 and 0xF7: six go here and two in the end
    // packet. They come in separate lists, so the input must keep the unfinished message between
    // calls.
    rig.list({sysexPacket(1, {0x7F, 0x7F, 0x01, 0x01, hr, 0x00})});
    rig.list({sysexEnd({0x00, 0x00})});
    rig.runPosted();
    ASSERT_EQ(rig.readings.size(), 1u);
    EXPECT_TRUE(rig.readings[0].first.isLocate);
    EXPECT_DOUBLE_EQ(rig.readings[0].first.seconds, 3600);

    // Status 0 carries at most six bytes: never a full frame.
    rig.list({sysexPacket(0, {0x7F, 0x7F, 0x01, 0x01, hr, 0x00})});
    rig.runPosted();
    EXPECT_EQ(rig.readings.size(), 1u);
}

TEST(MtcChaseInput, AnEndlessSysexStaysBoundedAndTheNextMessageDecodes)
{
    Rig rig;
    rig.list({sysexPacket(1, {0x7F, 0x7F, 0x01, 0x01, 0x21, 0x00})});
    const std::vector<midi::EventPacket> chunk(4096, sysexPacket(2, {1, 2, 3, 4, 5, 6}));
    // 43 lists make 1,056,768 bytes against the 1,048,576 of 1 MiB; 42 would fall short of it.
    for (int i = 0; i < 43; ++i) // 43 × 4096 × 6 bytes: over 1 MiB
        rig.list(chunk);
    EXPECT_LE(rig.input.pendingSysexBytes(), MtcChaseInput::maxSysexBytes);
    rig.list({sysexEnd({0x00, 0x00})}); // the end of the dropped message gives nothing
    // Hour byte 0x22 is hour 2 at 25 fps, or 7200 s. As the only reading, it shows that the
    // overlong message gave none and that a new start clears what it left behind.
    rig.list({sysexPacket(1, {0x7F, 0x7F, 0x01, 0x01, 0x22, 0x00}), sysexEnd({0x00, 0x00})});
    rig.runPosted();
    ASSERT_EQ(rig.readings.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.readings[0].first.seconds, 7200);
}

} // namespace
} // namespace brevant
