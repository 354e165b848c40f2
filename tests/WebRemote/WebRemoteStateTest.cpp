/*
 * Checks what the remote tells its clients about the show, how it announces itself on the network,
 * and how it treats its stored PIN and port. State tests change rig.state, then read the message
 * through stateOf or from a signed-in Peer. Changes are gathered for a quiet time, so a test has
 * to advance the timers before it can see a delta or a renamed advertisement. The settings tests
 * partly build a controller without Rig, to see what it makes of stored values before it is
 * started.
 */
#include <gtest/gtest.h>

#include "App/WebRemote/RemoteAdvertisement.h"
#include "WebRemote/WebRemoteTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using namespace webremotetest;

// A show whose values try the state message: markup in a name, style text behind or in place of a
// colour, an end before its start, and a skipped cue with a trimmed length. The expected strings
// in the next test are worked out from these numbers.
Show colouredShow()
{
    Show show = testing::showWithCues({"<img src=x onerror=alert(1)>", "Plain", "Skipped"});
    show.name = "Gala";
    show.tracks.update(0, [](Track& t) {
        t.colorHex = "ff8800";
        t.duration = 90;
    });
    // The end at 3 lies before the start at 12, so the plain difference would be -9 seconds.
    show.tracks.update(1, [](Track& t) {
        t.colorHex = "red;background:url(http://evil.example/x)";
        t.duration = 10;
        t.startSeconds = 12;
        t.endSeconds = 3;
    });
    // Trimmed from 5 to 20.5, this plays 15.5 of its 30 seconds.
    show.tracks.update(2, [](Track& t) {
        t.skip = true;
        t.duration = 30;
        t.startSeconds = 5;
        t.endSeconds = 20.5;
    });
    Section named;
    named.name = "Verse";
    named.colorHex = "#00aa00";
    Section hostile;
    hostile.colorHex = "#123456;position:fixed";
    show.tracks.update(0, [&](Track& t) { t.sections = {named, hostile}; });
    return show;
}

TEST(WebRemoteState, DescribesTheShowWithSafeColours)
{
    Rig rig;
    rig.state->setShow(colouredShow());
    const auto& tracks = rig.state->show().tracks;
    rig.state->selection().setSelectedTrackID(tracks[0].id);
    const JsonValue state = stateOf(rig);
    EXPECT_EQ(state["t"], "state");
    EXPECT_EQ(state["show"], "Gala");
    EXPECT_EQ(state["setlist"], "");
    ASSERT_EQ(state["cues"].size(), 3u);
    // The name travels unchanged, markup included: the JSON does not escape it, so whoever
    // displays it must treat it as text. The 90 seconds read "1:30.00", and the colour gains its
    // "#" and capitals.
    const JsonValue first{
        {"n", 1}, {"name", "<img src=x onerror=alert(1)>"}, {"skip", false}, {"len", "1:30.00"}, {"color", "#FF8800"}};
    EXPECT_EQ(state["cues"][0], first);
    // A cue with an unusable colour has no "color" key at all.
    EXPECT_FALSE(state["cues"][1].contains("color"));
    // The reversed trim gives zero, not a negative time and not the full 10 seconds.
    EXPECT_EQ(state["cues"][1]["len"], "0:00.00");
    EXPECT_EQ(state["cues"][2]["len"], "0:15.50");
    EXPECT_EQ(state["cues"][2]["skip"], true);
    // Cue numbers count from 1, matching "n" in the rows; 0 stands for none, as in "preselected"
    // here.
    EXPECT_EQ(state["current"], 1);
    EXPECT_EQ(state["preselected"], 0);
    EXPECT_EQ(state["cue"], "<img src=x onerror=alert(1)>");
    EXPECT_EQ(state["sections"], JsonValue({"Verse", "Section"}));
    // Unlike a cue, a section with an unusable colour keeps an empty entry. The names and colours
    // are two lists matched by position, so leaving one out would shift the colours behind it.
    EXPECT_EQ(state["sectionColors"], JsonValue({"#00AA00", ""}));
    EXPECT_EQ(state["next"], "Plain");
    EXPECT_EQ(state["nextAutoplay"], false);
    EXPECT_EQ(state["mode"], "edit");
    // Counts the top-level keys, so a field added to or dropped from the message has to be changed
    // here on purpose.
    EXPECT_EQ(state.size(), 20u);
    // Equal states give equal bytes, so an unchanged state is never sent again.
    EXPECT_EQ(*rig.remote->stateData(), *rig.remote->stateData());
}

TEST(WebRemoteState, EmptyShowGivesEmptyLists)
{
    Rig rig;
    const JsonValue state = stateOf(rig);
    // An empty list and not null, so a reader can loop over it without a special case.
    EXPECT_EQ(state["cues"], JsonValue::array());
    EXPECT_EQ(state["current"], 0);
    EXPECT_EQ(state["cue"], "");
    EXPECT_EQ(state["sections"], JsonValue::array());
    // The position is a message of its own and not part of the state, so it is read from a client
    // that has just signed in.
    auto peer = rig.signedIn();
    const JsonValue pos = peer->messagesOf("pos").front();
    const JsonValue expected{{"t", "pos"},   {"playing", false}, {"elapsed", 0.0}, {"remaining", 0.0},
                             {"section", 0}, {"jump", 0},        {"preroll", 0.0}};
    EXPECT_EQ(pos, expected);
}

TEST(WebRemoteState, ChangesReachSignedInClientsAfterTheQuietTime)
{
    Rig rig;
    rig.state->setShow(colouredShow());
    auto peer = rig.signedIn();
    ASSERT_EQ(peer->messagesOf("state").size(), 1u);
    // Two changes inside one quiet time. They must come as a single delta holding both, and the
    // wait below asks for exactly one.
    rig.state->selection().setSelectedTrackID(rig.state->show().tracks[1].id);
    rig.state->setMode(AppMode::show);
    // Half of the 0.1 seconds: too early for the delta. The second half below completes it.
    rig.timers->advance(0.05);
    rig.wait([&] { return true; });
    EXPECT_TRUE(peer->messagesOf("delta").empty());
    rig.timers->advance(0.05);
    // What changed, not the whole state again.
    ASSERT_TRUE(rig.wait([&] { return peer->messagesOf("delta").size() == 1; }));
    const JsonValue delta = peer->messagesOf("delta").back();
    EXPECT_EQ(delta["set"]["current"], 2);
    EXPECT_EQ(delta["set"]["mode"], "show");
    // No cue row changed, so "rows" is empty, while "count" still gives the full number of cues.
    // The selected second cue shows as "current" 2.
    EXPECT_EQ(delta["rows"], JsonValue::array());
    EXPECT_EQ(delta["count"], 3);

    // A second sign-in sends the unchanged state only to the newcomer; positions go to both.
    auto second = rig.signedIn();
    // The newcomer has nothing to apply a delta to, so it gets the whole state, the same as
    // stateOf gives.
    EXPECT_EQ(second->messagesOf("state").size(), 1u);
    EXPECT_EQ(second->messagesOf("state")[0], stateOf(rig));
    // Two positions: one from its own sign-in and one more since. The state and delta counts below
    // stay as they were, so the second sign-in did not make the server repeat either to the first
    // client.
    ASSERT_TRUE(rig.wait([&] { return peer->messagesOf("pos").size() >= 2; }));
    EXPECT_EQ(peer->messagesOf("state").size(), 1u);
    EXPECT_EQ(peer->messagesOf("delta").size(), 1u);
}

TEST(WebRemoteState, AdvertisesTheServiceWithTheShowName)
{
    Rig rig;
    ASSERT_EQ(rig.network->entries.size(), 1u);
    const auto& entry = rig.network->entries.front();
    EXPECT_EQ(entry.service.type, "_brevant._tcp");
    EXPECT_EQ(entry.endpoint.port, rig.port());
    // The whole record is compared, so an extra key fails too. "app" is the version text Rig
    // passes in.
    const ServiceDiscovery::Txt first{{"proto", "1"}, {"app", "test"}, {"show", "Untitled Show"}};
    EXPECT_EQ(entry.service.txt, first);
    Show renamed = rig.state->show();
    renamed.name = "Matinee";
    rig.state->setShow(renamed);
    rig.timers->advance(0.1);
    // Still one entry: a new show name updates the advertisement and does not add a second one
    // beside it.
    ASSERT_EQ(rig.network->entries.size(), 1u);
    EXPECT_EQ(rig.network->entries.front().service.txt.at("show"), "Matinee");
    rig.remote->setEnabled(false);
    EXPECT_TRUE(rig.network->entries.empty());
}

TEST(WebRemoteSettings, KeepsOnlyFourDigitPins)
{
    struct Case {
        std::optional<std::string> stored;
        bool kept;
    };
    // A PIN is four digits kept as text, so the zeros of "0042" survive. "12 4" has four
    // characters too, which shows that length alone does not decide.
    for (const Case& c : {Case{"0042", true}, Case{"abcd", false}, Case{"12345", false}, Case{"", false},
                          Case{std::nullopt, false}, Case{"12 4", false}}) {
        testing::AppRig rig;
        // Without a value the key is left unset, the situation on a first start.
        if (c.stored)
            rig.settings.setString("remotePIN", *c.stored);
        // Constructing is enough to check the stored PIN and write a new one in place of a bad
        // one; start() is not needed for it.
        WebRemoteController remote(rig.settings);
        EXPECT_TRUE(WebRemoteController::isValidPIN(remote.pin()));
        if (c.kept) {
            EXPECT_EQ(remote.pin(), *c.stored);
        }
        EXPECT_EQ(rig.settings.stringValue("remotePIN"), remote.pin());
    }
}

TEST(WebRemoteSettings, ReadsDefaultsAndReportsBadPorts)
{
    testing::AppRig plain;
    // The port is stored as text where a number belongs, so it is passed over and the default 8765
    // applies, not 8000.
    plain.settings.setString("remotePort", "8000");
    plain.settings.setBool("remoteEnabled", true);
    WebRemoteController::Options options;
    options.timers = plain.timers;
    WebRemoteController remote(plain.settings, options);
    EXPECT_EQ(remote.port(), 8765);
    EXPECT_TRUE(remote.directConnection());
    EXPECT_TRUE(remote.enabled());
    // Not started: nothing opens.
    EXPECT_FALSE(remote.listeningPort());

    Rig rig;
    const auto good = rig.remote->port();
    // The values just outside the range, plus a negative one. Each refused port also stops a
    // server that was running, so the test sets a good one afterwards to show that the remote
    // recovers.
    for (const std::int64_t bad : {0, 65536, -1}) {
        rig.remote->setPort(bad);
        EXPECT_EQ(rig.remote->problem(), std::optional<std::string>("Choose a port between 1 and 65535.")) << bad;
        EXPECT_FALSE(rig.remote->isListening());
    }
    rig.remote->setPort(good);
    EXPECT_FALSE(rig.remote->problem());
    EXPECT_TRUE(rig.remote->isListening());
    EXPECT_EQ(rig.settings.int64Value("remotePort"), good);
}

TEST(WebRemoteSettings, RetriesAPortInUseThreeTimes)
{
    Rig rig;
    QTcpServer blocker;
    // Port 0 lets the system pick a free port, which the blocker then holds so that the remote
    // can't bind it.
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    rig.remote->setPort(blocker.serverPort());
    ASSERT_TRUE(rig.remote->problem());
    // rfind with position 0 tests for a prefix. What follows the colon is the system's own error
    // text, which varies between platforms.
    EXPECT_EQ(rig.remote->problem()->rfind(
                  "The remote could not listen on port " + std::to_string(blocker.serverPort()) + ": ", 0),
              0u);
    // Each advance of 0.4 seconds lets one retry run. Two fail while the blocker holds the port;
    // the third comes after it has closed and succeeds.
    rig.timers->advance(0.4);
    rig.timers->advance(0.4);
    EXPECT_FALSE(rig.remote->isListening());
    blocker.close();
    rig.timers->advance(0.4);
    EXPECT_TRUE(rig.remote->isListening());
    EXPECT_FALSE(rig.remote->problem());

    // After three retries the remote stays closed until the next restart.
    QTcpServer again;
    ASSERT_TRUE(again.listen(QHostAddress::LocalHost, 0));
    rig.remote->setPort(again.serverPort());
    // All three retries are used up while the port is still held, so freeing it afterwards changes
    // nothing, even after another 5 seconds.
    for (int i = 0; i < 3; ++i)
        rig.timers->advance(0.4);
    again.close();
    rig.timers->advance(5);
    EXPECT_FALSE(rig.remote->isListening());
    // A restart during the wait cancels the pending retry of the old generation.
    rig.remote->setEnabled(false);
    rig.timers->advance(1);
    EXPECT_FALSE(rig.remote->isListening());
}

} // namespace
} // namespace brevant
