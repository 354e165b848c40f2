#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "WebRemote/WebRemoteTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using namespace webremotetest;

// What a page does with a delta: takes the keys under "set", puts each row at its place and cuts
// the list to "count".
JsonValue applied(JsonValue state, const JsonValue& delta)
{
    for (const auto& [key, value] : delta.at("set").items())
        state[key] = value;
    auto& cues = state["cues"];
    const std::size_t count = delta.at("count").get<std::size_t>();
    while (cues.size() > count)
        cues.erase(cues.size() - 1);
    for (const auto& row : delta.at("rows")) {
        const std::size_t i = row.at("n").get<std::size_t>() - 1;
        EXPECT_LT(i, count);
        while (cues.size() <= i)
            cues.push_back(nullptr);
        cues[i] = row;
    }
    return state;
}

// The state a page holds after the state and delta messages it has received, read as they come.
struct Page {
    explicit Page(Peer& peer) : peer(peer) {}
    const JsonValue& read()
    {
        const auto frames = peer.frames();
        for (; seen < frames.size(); ++seen) {
            if (frames[seen].opcode != WebSocketCodec::Opcode::text)
                continue;
            const JsonValue m = JsonValue::parse(frames[seen].payload.toStdString());
            lastKind = m["t"];
            if (m["t"] == "state") {
                held = m;
                ++states;
            } else if (m["t"] == "delta") {
                held = applied(std::move(held), m);
                ++deltas;
                lastDelta = m;
            }
        }
        return held;
    }
    Peer& peer;
    std::size_t seen = 0;
    JsonValue held;
    JsonValue lastDelta;
    std::string lastKind;
    std::size_t states = 0;
    std::size_t deltas = 0;
};

std::vector<std::string> numberedNames(std::size_t count, const std::string& stem = "Cue ")
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i)
        names.push_back(stem + std::to_string(i));
    return names;
}

// A beat answered: every frame the server sent before it has arrived.
void settle(Rig& rig, Peer& peer)
{
    const auto beats = peer.messagesOf("beat").size();
    peer.sendText(R"({"t":"beat","at":1})");
    ASSERT_TRUE(rig.wait([&] { return peer.messagesOf("beat").size() > beats; }));
}

void editShow(Rig& rig, const std::function<void(Show&)>& edit)
{
    Show show = rig.state->show();
    edit(show);
    rig.state->setShow(std::move(show));
}

TEST(WebRemoteDelta, AChangeSendsOnlyTheRowsAndKeysItTouched)
{
    Rig rig;
    rig.state->setShow(testing::showWithCues(numberedNames(40)));
    rig.state->selection().setSelectedTrackID(rig.state->show().tracks[0].id);
    auto peer = rig.signedIn();
    Page page(*peer);
    EXPECT_EQ(page.read()["cues"].size(), 40u);
    EXPECT_EQ(page.states, 1u);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::size_t rows;
        std::set<std::string> keys;
        std::size_t count;
    };
    const auto rename = [&](std::size_t i, const char* name) {
        editShow(rig, [&](Show& s) { s.tracks.update(i, [&](Track& t) { t.name = name; }); });
    };
    const std::vector<Case> cases{
        {"rename one cue", [&] { rename(6, "Encore"); }, 1, {}, 40},
        {"rename the next cue", [&] { rename(1, "Intro"); }, 1, {"next"}, 40},
        {"select another cue",
         [&] { rig.state->selection().setSelectedTrackID(rig.state->show().tracks[9].id); },
         0,
         {"current", "cue", "next"},
         40},
        {"colour one cue, skip another",
         [&] {
             editShow(rig, [](Show& s) {
                 s.tracks.update(3, [](Track& t) { t.colorHex = "#00FF00"; });
                 s.tracks.update(4, [](Track& t) { t.skip = true; });
             });
         },
         2,
         {},
         40},
        // Every later cue moves up one place.
        {"remove a cue", [&] { editShow(rig, [](Show& s) { s.tracks.erase(20); }); }, 19, {}, 39},
        {"add a cue at the end",
         [&] { editShow(rig, [](Show& s) { s.tracks.push_back(testing::namedCue("Bow")); }); },
         1,
         {},
         40},
        {"switch to show mode", [&] { rig.state->setMode(AppMode::show); }, 0, {"mode"}, 40},
    };
    for (const auto& c : cases) {
        const auto deltas = page.deltas;
        c.change();
        rig.timers->advance(WebRemoteController::debounceSeconds + 0.01);
        ASSERT_TRUE(rig.wait([&] { return page.read(), page.deltas == deltas + 1; })) << c.what;
        EXPECT_EQ(page.lastDelta["rows"].size(), c.rows) << c.what;
        std::set<std::string> keys;
        for (const auto& [key, value] : page.lastDelta["set"].items())
            keys.insert(key);
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_EQ(page.lastDelta["count"], c.count) << c.what;
        EXPECT_EQ(page.held, stateOf(rig)) << c.what;
    }

    // An edit that leaves every cue as it was sends nothing.
    const auto deltas = page.deltas;
    editShow(rig, [](Show& s) { s.tracks.update(5, [](Track& t) { t.skip = !t.skip; }); });
    editShow(rig, [](Show& s) { s.tracks.update(5, [](Track& t) { t.skip = !t.skip; }); });
    rig.timers->advance(WebRemoteController::debounceSeconds + 0.01);
    settle(rig, *peer);
    page.read();
    EXPECT_EQ(page.deltas, deltas);

    // An emptied show empties the list.
    rig.state->setShow(testing::showWithCues({}));
    rig.timers->advance(WebRemoteController::debounceSeconds + 0.01);
    ASSERT_TRUE(rig.wait([&] { return page.read(), page.deltas == deltas + 1; }));
    EXPECT_EQ(page.lastDelta["count"], 0);
    EXPECT_EQ(page.held, stateOf(rig));
    EXPECT_EQ(page.states, 1u);
}

TEST(WebRemoteDelta, EverySignInGetsTheWholeStateAndOthersOnlyTheChange)
{
    Rig rig;
    rig.state->setShow(testing::showWithCues(numberedNames(30)));
    auto first = rig.signedIn();
    Page firstPage(*first);
    // Changed, but not yet pushed when the second phone signs in.
    editShow(rig, [](Show& s) { s.tracks.update(2, [](Track& t) { t.name = "Changed"; }); });
    auto second = rig.signedIn();
    Page secondPage(*second);
    ASSERT_TRUE(rig.wait([&] { return firstPage.read(), firstPage.deltas == 1; }));
    EXPECT_EQ(firstPage.lastDelta["rows"].size(), 1u);
    EXPECT_EQ(firstPage.states, 1u);
    EXPECT_EQ(firstPage.held, stateOf(rig));
    secondPage.read();
    EXPECT_EQ(secondPage.states, 1u);
    EXPECT_EQ(secondPage.deltas, 0u);
    EXPECT_EQ(secondPage.held, stateOf(rig));

    // A phone that comes back starts again from the whole state.
    first.reset();
    ASSERT_TRUE(rig.wait([&] { return rig.remote->clientCount() == 1; }));
    editShow(rig, [](Show& s) { s.tracks.update(4, [](Track& t) { t.name = "Again"; }); });
    rig.timers->advance(WebRemoteController::debounceSeconds + 0.01);
    auto back = rig.signedIn();
    Page backPage(*back);
    backPage.read();
    EXPECT_EQ(backPage.states, 1u);
    EXPECT_EQ(backPage.held, stateOf(rig));
    settle(rig, *second);
    EXPECT_EQ(secondPage.read(), stateOf(rig));
    EXPECT_EQ(secondPage.deltas, 1u);
}

// A phone that stops reading is not queued every change it misses: the server stops sending it
// state once a little is waiting, keeps the phone, and sends it the whole state once it reads.
TEST(WebRemoteDelta, APhoneThatStopsReadingCatchesUpWithTheWholeState)
{
    Rig rig;
    const std::string padding(80, 'x');
    rig.state->setShow(testing::showWithCues(numberedNames(3000, padding)));
    auto reader = rig.signedIn();
    Page readerPage(*reader);
    auto stalled = std::make_unique<Peer>(rig.port());
    stalled->write(upgradeRequest());
    ASSERT_TRUE(rig.wait([&] { return stalled->upgraded(); }));
    stalled->sendText(R"({"t":"auth","pin":"0427"})");
    ASSERT_TRUE(rig.wait([&] { return !stalled->messagesOf("pos").empty(); }));
    Page stalledPage(*stalled);
    stalledPage.read();
    // From here the phone takes in no more than 4 KiB: the rest waits in the system's buffers,
    // then in the server's.
    stalled->socket.setReadBufferSize(4096);

    constexpr std::size_t changes = 60;
    for (std::size_t i = 1; i <= changes; ++i) {
        rig.state->setShow(testing::showWithCues(numberedNames(3000, padding + std::to_string(i) + " ")));
        rig.remote->pushState();
        ASSERT_TRUE(rig.wait([&] { return readerPage.read(), readerPage.deltas == i; }));
    }
    EXPECT_EQ(readerPage.held, stateOf(rig));
    EXPECT_EQ(rig.remote->clientCount(), 2);

    stalled->socket.setReadBufferSize(0);
    ASSERT_TRUE(rig.wait([&] { return stalledPage.read() == stateOf(rig); }))
        << stalledPage.states << " states, " << stalledPage.deltas << " deltas, last " << stalledPage.lastKind << ", "
        << stalled->received.size() << " bytes unparsed, " << stalled->socket.bytesAvailable() << " available";
    // The whole state at sign-in, a few changes, then the whole state again.
    EXPECT_EQ(stalledPage.lastKind, "state");
    EXPECT_GE(stalledPage.states, 2u);
    EXPECT_LT(stalledPage.states + stalledPage.deltas, changes / 2);
    EXPECT_EQ(rig.remote->clientCount(), 2);
}

} // namespace
} // namespace brevant
