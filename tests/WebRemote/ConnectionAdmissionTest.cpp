/*
 * Checks which waiting connection is given up for a newcomer, and how the record of connections
 * that ended without sign-in fades and stays bounded, all without sockets. The first test runs a
 * table of cases, each building a waiting list and a short history and comparing the choice made.
 * The second drives the history alone. Times are plain numbers handed in by the test, so no clock
 * is involved and results are exact.
 */
#include <gtest/gtest.h>

#include "App/Access/RemoteGate.h"
#include "App/WebRemote/ConnectionAdmission.h"

namespace brevant {
namespace {

using Waiting = ConnectionAdmission::Waiting;

// Connections 1, 2, ... from the addresses given, oldest first.
std::vector<Waiting> from(const std::vector<std::string>& addresses)
{
    std::vector<Waiting> out;
    // Ids are one-based places in the list, so an expected close of 7 means the seventh address.
    // Going through addressKey is what lets fd00::1 and fd00::2 count as one address.
    for (std::size_t i = 0; i < addresses.size(); ++i)
        out.push_back({i + 1, RemoteGate::addressKey(addresses[i])});
    return out;
}

TEST(ConnectionAdmission, TheConnectionToGoForANewcomer)
{
    struct Case {
        const char* what;
        std::vector<std::string> waiting;
        std::vector<std::string> endedBefore; // ends without sign-in, at time 0
        std::string newcomer;
        bool tableFull;
        // Empty both when there is room and when nobody waiting can go; refuse tells the two
        // apart.
        std::optional<std::uint64_t> close;
        bool refuse;
    };
    const std::vector<std::string> sixteen = {
        "10.0.0.1", "10.0.0.2",  "10.0.0.3",  "10.0.0.4",  "10.0.0.5",  "10.0.0.6",  "10.0.0.7",  "10.0.0.8",
        "10.0.0.9", "10.0.0.10", "10.0.0.11", "10.0.0.12", "10.0.0.13", "10.0.0.14", "10.0.0.15", "10.0.0.16"};
    auto withPhone = sixteen;
    withPhone[0] = "10.0.9.9"; // the oldest is a phone that has not typed yet
    const std::vector<Case> cases = {
        {"room left", {"10.0.0.1"}, {}, "10.0.0.2", false, std::nullopt, false},
        {"a fifth from one address pushes out its own oldest",
         {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.1", "10.0.0.1"},
         {},
         "10.0.0.1",
         false,
         1,
         false},
        {"a fifth from one IPv6 /64, other hosts in it",
         {"fd00::1", "fd00::2", "fd00::3", "fd00::4"},
         {},
         "fd00::5",
         false,
         1,
         false},
        {"IPv4-mapped addresses count as IPv4",
         {"::ffff:10.0.0.1", "10.0.0.1", "::ffff:10.0.0.1", "10.0.0.1"},
         {},
         "10.0.0.1",
         false,
         1,
         false},
        {"full: the address holding the most",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.2"},
         {},
         "10.0.0.4",
         true,
         2,
         false},
        {"full: the newcomer's own address counts with it",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
         {},
         "10.0.0.3",
         true,
         3,
         false},
        {"full, all hold one: the address that keeps coming back, not the older phone",
         withPhone,
         {"10.0.0.7", "10.0.0.7", "10.0.0.5"},
         "10.0.0.99",
         true,
         7,
         false},
        {"full, all hold one, none came back: the newest, not a phone there before",
         sixteen,
         {},
         "10.0.0.99",
         true,
         16,
         false},
        {"full of signed-in clients: the newcomer is refused", {}, {}, "10.0.0.1", true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // A new object for each case, so that ends recorded for one do not weigh in the next.
        ConnectionAdmission admission;
        for (const auto& address : c.endedBefore)
            admission.endedUnsigned(RemoteGate::addressKey(address), 0);
        const auto choice = admission.makeRoom(from(c.waiting), RemoteGate::addressKey(c.newcomer), c.tableFull, 1);
        EXPECT_EQ(choice.close, c.close) << c.what;
        EXPECT_EQ(choice.refuse, c.refuse) << c.what;
    }
}

TEST(ConnectionAdmission, EndsFadeAndTheMemoryStaysBounded)
{
    ConnectionAdmission admission;
    admission.endedUnsigned("10.0.0.1", 0);
    admission.endedUnsigned("10.0.0.1", 0);
    // Two ends, one half-life old, count as 2 × 0.5 = 1.
    EXPECT_DOUBLE_EQ(admission.ends("10.0.0.1", ConnectionAdmission::halfLifeSeconds), 1);
    // An address that came back lately weighs more than one that came back often long ago.
    admission.endedUnsigned("10.0.0.2", 4 * ConnectionAdmission::halfLifeSeconds);
    // Four half-lives leave the first address 2 / 16 = 0.125, against 1 for the single fresh end.
    const double later = 4 * ConnectionAdmission::halfLifeSeconds;
    EXPECT_GT(admission.ends("10.0.0.2", later), admission.ends("10.0.0.1", later));

    // Each address is different and ends once, so three times more addresses arrive than the
    // record holds.
    for (std::size_t i = 0; i < 3 * ConnectionAdmission::memory; ++i)
        admission.endedUnsigned("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), later);
    // Equality also catches a record that drops more than it has to.
    EXPECT_EQ(admission.remembered(), ConnectionAdmission::memory);
    // The least suspect went first: the fresh ends are kept over the faded one.
    EXPECT_EQ(admission.ends("10.0.0.1", later), 0);
}

} // namespace
} // namespace brevant
