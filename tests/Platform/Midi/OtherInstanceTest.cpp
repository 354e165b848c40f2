#include <gtest/gtest.h>

#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {
namespace {

// Another instance's port is listed for the operator to choose, and learnt as known, but never
// chosen by itself as a destination seen for the first time.
TEST(MidiDestinations, AnotherInstancesPortIsKnownButNeverNew)
{
    const std::vector<MidiDestination> listed{
        {1, "Desk"}, {2, "Brevant MIDI-01:Brevant In", false}, {3, "Brevant MIDI-01:Brevant Chase In", false}};
    std::set<std::string> known;
    EXPECT_EQ(MidiDestinations::newNames(listed, known), std::set<std::string>{"Desk"});
    EXPECT_EQ(known, (std::set<std::string>{"Desk", "Brevant MIDI-01:Brevant In", "Brevant MIDI-01:Brevant Chase In"}));
    EXPECT_EQ(MidiDestinations::endpoints(listed, {"Brevant MIDI-01:Brevant In"}), std::vector<midi::EndpointRef>{2});
}

// The server gives a second client of one name that name with "-NN".
TEST(JackClientNames, AreTheNameAskedForOrItWithTheServersNumber)
{
    const struct {
        const char* client;
        bool ours;
    } cases[] = {
        {"Brevant MIDI", true},   {"Brevant MIDI-01", true},  {"Brevant MIDI-12", true},
        {"Brevant MIDI-", false}, {"Brevant MIDI-1a", false}, {"Brevant MIDI Bridge", false},
        {"Brevant MID", false},   {"brevant MIDI", false},    {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devices::isClientOfName(c.client, "Brevant MIDI"), c.ours) << c.client;
    EXPECT_TRUE(devices::isClientOfName("brevant-03", devices::outputClientName));
    EXPECT_FALSE(devices::isClientOfName("brevant-devices", devices::outputClientName));
}

} // namespace
} // namespace brevant
