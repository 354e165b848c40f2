// Status feedback and cue trigger output, received by liblo's oscdump.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "App/Link/LinkController.h"
#include "App/ShowControl/OscTestSupport.h"
#include "App/ShowControl/ShowControlTestSupport.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Platform/Net/UdpLink.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// Runs OSCController's outgoing side against real UDP sockets: status messages go to a feedback
// target and cue triggers to a trigger target, and a dump process turns what arrives into text
// lines to compare. The dump must be listening before its port goes into the settings, since a
// datagram sent earlier would be lost. Debounce, playhead and health rounds move when the test
// advances the timers, while arrival over the socket is waited for in real time. A new connection
// sends the full status and later reads send changes, so tests take or clear the received lines
// between steps.
struct FeedbackRig : testing::ShowRig {
    FeedbackRig() : osc(app.timers)
    {
        chase = std::make_unique<ChaseController>(chaseSettings);
        // Status times come from the rig's clock, so a test moves the playhead by advancing that
        // clock. The lambda holds `this`, so the rig must stay where it was built.
        osc.osc->engineClock = [this] { return rig().clockSeconds; };
        osc.osc->start(engine(), state(), chase.get());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(dump.waitListening());
    }
    // Kept apart from the constructor so that a test can add cues and select one first; the full
    // status sent on connecting then already shows them. It starts from the current settings and
    // changes the feedback fields alone.
    void target()
    {
        OSCController::Settings s = osc.osc->settings();
        s.feedbackEnabled = true;
        s.feedbackHost = "127.0.0.1";
        s.feedbackPort = dump.port();
        osc.osc->applySettings(s);
    }
    // Waits for `count` lines at the receiver and returns them, emptying the list.
    std::vector<std::string> take(std::size_t count)
    {
        // Waits for at least `count`, then hands over all lines present. A test that compares the
        // result with an exact list therefore also fails on surplus lines that have arrived by
        // then.
        EXPECT_TRUE(osc.wait([&] { return dump.lines().size() >= count; })) << dump.lines().size();
        auto lines = dump.lines();
        dump.clear();
        return lines;
    }

    testing::OscRig osc;
    testing::OscDump dump;
    SettingsStore chaseSettings;
    std::unique_ptr<ChaseController> chase;
};

TEST(OSCStatusFeedback, FullStatusInOrderThenOnlyChanges)
{
    FeedbackRig r;
    const auto ids = r.addCues({"Intro", "Song", "Outro"});
    r.state().selection().setSelectedTrackID(ids[0]);
    r.target();
    // Cue positions count from 1, and 0 with an empty name means none, as for the section here.
    // With the first of three cues selected, track reads 1 and next reads 2. There is no link
    // message because this rig starts the controller without a link.
    const std::vector<std::string> full{
        "/brevant/status/playing i 0",
        "/brevant/status/track is 1 \"Intro\"",
        "/brevant/status/mode s \"edit\"",
        "/brevant/status/trackCount i 3",
        "/brevant/status/chase is 0 \"off\"",
        "/brevant/status/next is 2 \"Song\"",
        "/brevant/status/title iis 0 0 \"\"",
        "/brevant/status/setlist is 0 \"All Cues\"",
        "/brevant/status/click ii 0 0",
        "/brevant/status/section is 0 \"\"",
        "/brevant/status/time ffi 0.000000 20.000000 0",
    };
    EXPECT_EQ(r.take(full.size()), full);
    EXPECT_EQ(r.osc.count("feedback ready → 127.0.0.1:" + std::to_string(r.dump.port())), 1u);

    // Nothing changed: reads send nothing. The next change is the first line that follows.
    r.osc.osc->sendFeedbackIfChanged();
    r.osc.osc->playheadTick();
    r.state().selection().setSelectedTrackID(ids[1]);
    // Changes are gathered until the debounce has passed, so nothing is on its way before this
    // advance.
    r.osc.timers->advance(OSCController::debounceSeconds);
    // Moving from cue 1 to cue 2 alters two of the eleven messages: track becomes 2 and next
    // becomes 3.
    EXPECT_EQ(r.take(2),
              (std::vector<std::string>{"/brevant/status/track is 2 \"Song\"", "/brevant/status/next is 3 \"Outro\""}));
    // Another cue of the same name at the same place is still a change of the track message.
    Show show = r.state().show();
    // A copy that differs in its id alone. Its track line reads the same as the last one sent, so
    // it can only go out again if the comparison looks at the cue's identity and not just at the
    // text.
    Track twin = show.tracks[1];
    twin.id = Uuid::random();
    show.tracks.update(ids[1], [&](Track& t) { t = twin; });
    r.state().setShow(show);
    // The old id has left the show, so the selection has to move to the new one. This, the new
    // show and the mode change fall within one debounce and give one line each for track and mode;
    // next is still 3 "Outro" and stays quiet.
    r.state().selection().setSelectedTrackID(twin.id);
    r.state().setMode(AppMode::show);
    r.osc.timers->advance(OSCController::debounceSeconds);
    EXPECT_EQ(r.take(2),
              (std::vector<std::string>{"/brevant/status/track is 2 \"Song\"", "/brevant/status/mode s \"show\""}));

    // A reconnect sends everything again.
    r.osc.osc->setFeedbackPort(r.dump.port());
    // The port set above is the one already in use, so setting it reconnects even without a new
    // value.
    EXPECT_EQ(r.take(full.size()).size(), full.size());
}

TEST(OSCStatusFeedback, PlayheadTimerSendsSectionAndTimeWhilePlaying)
{
    FeedbackRig r;
    const auto ids = r.addCues({"Song"});
    Section verse;
    verse.name = "Verse";
    verse.timeSeconds = 0;
    r.editTrack(ids[0], [&](Track& t) { t.sections = {verse}; });
    r.target();
    // Removes the eleven lines of the first status, so the searches below find later messages
    // only.
    r.take(11);
    // Counts running timers by their interval. Comparing the floating-point values exactly works
    // because both sides come from the same constant.
    const auto playheadTimers = [&] {
        const auto running = r.osc.timers->activeRepeatingTimers();
        return std::count_if(running.begin(), running.end(),
                             [](const auto& timer) { return timer.interval == OSCController::playheadSeconds; });
    };
    EXPECT_EQ(playheadTimers(), 0) << "stopped, the playhead is not read";
    r.playCue(ids[0]);
    EXPECT_EQ(playheadTimers(), 1);
    r.osc.timers->advance(OSCController::debounceSeconds);
    // A match counts only at the start of a line. Lines are left in the dump, so the two messages
    // waited for below may arrive in either order.
    const auto saw = [&](const std::string& prefix) {
        for (const auto& l : r.dump.lines())
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(r.osc.wait(
        [&] { return saw("/brevant/status/playing i 1") && saw("/brevant/status/section is 1 \"Verse\""); }));
    // The playhead moves without any change signal: the 0.25 s timer reads it.
    r.rig().advance(1.0);
    // The rig's clock and the timers move separately: the step above puts the playhead 1 s on, and
    // this one lets the timer fire and read it.
    r.osc.timers->advance(OSCController::playheadSeconds);
    EXPECT_TRUE(r.osc.wait([&] { return saw("/brevant/status/time ffi 1."); }));
    r.engine().stop();
    EXPECT_EQ(playheadTimers(), 0) << "stopped again, the timer goes";
}

TEST(OSCStatusFeedback, AFailedSendIsSentAgainOnTheNextRead)
{
    FeedbackRig r;
    // 70000 characters exceed the 65507 bytes a UDP datagram can carry over IPv4, so the track
    // message for this cue cannot be sent.
    const auto ids = r.addCues({std::string(70000, 'x'), "B"});
    r.state().selection().setSelectedTrackID(ids[0]);
    r.target();
    const std::string failed = "send /brevant/status/track failed: ";
    ASSERT_TRUE(r.osc.waitForLine("feedback ready → "));
    // The count so far is taken as the base, because the number of attempts made while connecting
    // is not what this test fixes.
    const auto failures = r.osc.count(failed);
    ASSERT_GE(failures, 1u);
    // The value did not change, but it never arrived: the next read tries again.
    r.osc.osc->sendFeedbackIfChanged();
    EXPECT_EQ(r.osc.count(failed), failures + 1);
    // With a name that fits, the next read succeeds: no failure is added and the message arrives.
    r.editTrack(ids[0], [](Track& t) { t.name = "Short"; });
    r.osc.osc->sendFeedbackIfChanged();
    EXPECT_EQ(r.osc.count(failed), failures + 1);
    bool arrived = false;
    // The result of the wait is dropped because `arrived` keeps the answer for the check below.
    r.osc.wait([&] {
        for (const auto& l : r.dump.lines())
            arrived = arrived || l == "/brevant/status/track is 1 \"Short\"";
        return arrived;
    });
    EXPECT_TRUE(arrived);
}

// Listening on port 0 lets the system pick an unused port. The probe closes on return, which
// releases the port for the link to listen on.
std::uint16_t freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The link message sits after the chase message and follows the role and what the link does.
// Status feedback with an instance link, and a chase controller when asked, sent to a receiver.
struct LinkFeedbackRig {
    explicit LinkFeedbackRig(bool withChase) : link(show.app.settings, linkOptions(show)), osc(show.app.timers)
    {
        // Without a chase controller the start call gets null and the chase message is left out:
        // 11 lines with the link alone, 12 with both.
        if (withChase)
            chase = std::make_unique<ChaseController>(chaseSettings);
        link.start(&show.engine(), &show.state());
        osc.osc->start(show.engine(), show.state(), chase.get(), &link);
        EXPECT_TRUE(dump.waitListening());
        OSCController::Settings s = osc.osc->settings();
        s.feedbackEnabled = true;
        s.feedbackHost = "127.0.0.1";
        s.feedbackPort = dump.port();
        osc.osc->applySettings(s);
    }
    // Static because it runs in the initialiser list, before the link exists. It reads `show`,
    // which is therefore declared ahead of `link`.
    static LinkController::Options linkOptions(testing::ShowRig& show)
    {
        LinkController::Options options;
        // The link runs on the same timers as the feedback, so the test can step past its
        // reconnect delay.
        options.timers = show.app.timers;
        options.appVersion = "test";
        options.listenAddress = "127.0.0.1";
        return options;
    }

    testing::ShowRig show;
    LinkController link;
    SettingsStore chaseSettings;
    std::unique_ptr<ChaseController> chase;
    testing::OscRig osc;
    testing::OscDump dump;
};

TEST(OSCStatusFeedback, TheLinkMessageFollowsTheRoleAndTheLinkState)
{
    LinkFeedbackRig r(false);
    auto& show = r.show;
    auto& link = r.link;
    auto& osc = r.osc;
    auto& dump = r.dump;
    // The space at the end of the prefix makes the whole address match, not just its beginning.
    const auto linkLines = [&] {
        std::vector<std::string> found;
        for (const auto& line : dump.lines())
            if (line.rfind("/brevant/status/link ", 0) == 0)
                found.push_back(line);
        return found;
    };
    ASSERT_TRUE(osc.wait([&] { return dump.lines().size() >= 11; })) << dump.lines().size();
    // Index 4 follows playing, track, mode and trackCount; this rig has no chase message to come
    // before the link.
    EXPECT_EQ(dump.lines()[4], "/brevant/status/link ss \"off\" \"off\"");

    // Each change of role or state sends one message; the rest of the status stays quiet.
    struct Step {
        std::function<void()> change;
        std::string line;
    };
    // The steps build on each other: the address is set while the role is still backup, and the
    // last step starts from that state. Its port is set before the role becomes main, so that the
    // link listens on a free one.
    const Step steps[] = {
        {[&] { link.setRole(LinkController::Role::backup); }, "/brevant/status/link ss \"backup\" \"searching\""},
        {[&] { link.setMainAddress("127.0.0.1:1"); }, "/brevant/status/link ss \"backup\" \"needspin\""},
        {[&] {
             link.setPort(freeTcpPort());
             link.setRole(LinkController::Role::main);
         },
         "/brevant/status/link ss \"main\" \"waiting\""},
    };
    for (const auto& step : steps) {
        dump.clear();
        step.change();
        // Past the link's own reconnect delay, then the feedback's debounce.
        show.app.timers->advance(LinkController::settingsReconnectDelay);
        show.app.timers->advance(OSCController::debounceSeconds);
        // ASSERT, because the later steps depend on the state this one leaves.
        ASSERT_TRUE(osc.wait([&] { return !linkLines().empty(); })) << step.line;
        // The exact list also rejects an intermediate state sent on the way to the expected one.
        EXPECT_EQ(linkLines(), std::vector<std::string>{step.line});
    }
}

// The names the README's list of status messages gives, in its order.
std::vector<std::string> readmeStatusNames()
{
    // If the file cannot be read the text stays empty, the search finds nothing and the empty list
    // fails the comparison in the test.
    std::ifstream file(BREVANT_README);
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const auto start = readme.find("/brevant/status/");
    if (start == std::string::npos)
        return {};
    // "playing, track, ... section and time (...": names until the first word that is not one.
    std::istringstream words(readme.substr(start + std::string("/brevant/status/").size(), 400));
    std::vector<std::string> names;
    const std::regex name("[A-Za-z]+");
    for (std::string word; words >> word;) {
        // The comma goes first, then "and" is skipped, then the word is tested. "click, section
        // and time (" gives click, section, time and stops at the bracket.
        if (!word.empty() && word.back() == ',')
            word.pop_back();
        if (word == "and")
            continue;
        if (!std::regex_match(word, name))
            break;
        names.push_back(word);
    }
    return names;
}

TEST(OSCStatusFeedback, TheReadmeNamesEveryMessageAPeerReceivesInOrder)
{
    // Both a chase controller and a link are needed to bring out all 12 messages.
    LinkFeedbackRig r(true);
    // Everything the feedback sends: the full status of a new connection.
    ASSERT_TRUE(r.osc.wait([&] { return r.dump.lines().size() >= 12; })) << r.dump.lines().size();
    std::vector<std::string> received;
    for (const auto& line : r.dump.lines()) {
        // The address ends at the first space, so "/brevant/status/mode s ..." leaves "mode" once
        // the prefix is cut.
        const std::string address = line.substr(0, line.find(' '));
        ASSERT_EQ(address.rfind("/brevant/status/", 0), 0u) << line;
        received.push_back(address.substr(std::string("/brevant/status/").size()));
    }
    EXPECT_EQ(readmeStatusNames(), received);
}

TEST(OSCStatusFeedback, StatusValues)
{
    // Times are rounded to tenths, so 12.345 gives 12.3 and 47.25 gives 47.3. Negative, infinite
    // and NaN values become 0.
    EXPECT_EQ(OSCController::timeStatus(12.345, 47.25), std::make_pair(12.3, 47.3));
    EXPECT_EQ(OSCController::timeStatus(-1, INFINITY), std::make_pair(0.0, 0.0));
    EXPECT_EQ(OSCController::timeStatus(NAN, 0.05), std::make_pair(0.0, 0.1));

    Setlist unnamed, named;
    named.name = "  Late Set ";
    const std::vector<Setlist> lists{unnamed, named};
    using Choice = OSCController::SetlistChoice;
    using Result = std::optional<std::optional<Uuid>>;
    // The outer optional tells whether the choice was understood, the inner one which setlist it
    // means, with none standing for all cues. std::in_place is needed: a plain std::nullopt would
    // make the outer one empty, which means "no such setlist".
    const Result allCues(std::in_place, std::nullopt);
    EXPECT_EQ(OSCController::setlistStatus({}, std::nullopt), (OSCController::CueStatus{0, "All Cues"}));
    // Setlists count from 1, and one without a name is shown as "Untitled Setlist". An id that is
    // not in the list falls back to 0, all cues.
    EXPECT_EQ(OSCController::setlistStatus(lists, unnamed.id), (OSCController::CueStatus{1, "Untitled Setlist"}));
    EXPECT_EQ(OSCController::setlistStatus(lists, Uuid::random()), (OSCController::CueStatus{0, "All Cues"}));
    struct Case {
        Choice choice;
        Result expected;
    };
    // With two setlists, numbers 0 and 3 are out of range. Names match without regard to case or
    // surrounding blanks, so "late set" finds "  Late Set ". An empty name means all cues, and an
    // unnamed setlist is found by the title shown for it.
    const Case cases[] = {
        {Choice::byNumber(0), std::nullopt},
        {Choice::byNumber(2), Result(std::in_place, named.id)},
        {Choice::byNumber(3), std::nullopt},
        {Choice::all(), allCues},
        {Choice::byName(" all cues "), allCues},
        {Choice::byName(""), allCues},
        {Choice::byName("untitled setlist"), Result(std::in_place, unnamed.id)},
        {Choice::byName("late set"), Result(std::in_place, named.id)},
        {Choice::byName("nothing"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OSCController::setlistID(c.choice, lists), c.expected) << c.choice.name << c.choice.number;
    // A setlist that really bears the name "All Cues" wins over the built-in meaning of that name.
    Setlist calledAll;
    calledAll.name = "All Cues";
    EXPECT_EQ(OSCController::setlistID(Choice::byName("all cues"), {calledAll}), Result(std::in_place, calledAll.id));
}

// The target is a numeric address, so triggers can be sent straight after construction, without
// waiting for the ready line.
struct TriggerRig : testing::OscRig {
    explicit TriggerRig(std::uint16_t port)
    {
        OSCController::Settings s = osc->settings();
        s.triggerOutputEnabled = true;
        s.triggerHost = "127.0.0.1";
        s.triggerPort = port;
        osc->applySettings(s);
    }
};

OSCTrigger trigger(std::string address, OSCArgumentKind kind = OSCArgumentKind::none, std::string text = {})
{
    OSCTrigger t;
    t.address = std::move(address);
    t.argumentKind = kind;
    t.argumentText = std::move(text);
    return t;
}

TEST(OSCTriggerOutput, EachArgumentKindArrivesAsTheTableSays)
{
    testing::ensureNetApplication();
    testing::OscDump dump;
    ASSERT_TRUE(dump.waitListening());
    TriggerRig r(dump.port());
    using K = OSCArgumentKind;
    struct Case {
        OSCTrigger trigger;
        // The dump prints the address, a space, the type tags and then the values. A message
        // without arguments ends after the first space, hence "/cue/1 ".
        std::string line;
    };
    // A missing leading slash is added to the address. An integer must fill the whole text apart
    // from blanks around it, so "4.5" and "0x10" give 0. 9999999999 fits 64 bits and is clamped to
    // 2147483647, while twenty nines do not fit and give 0. Floats also take exponents and hex,
    // 0x1p3 being 8, but a leading newline makes the text invalid. Strings go out unchanged,
    // blanks included.
    const Case cases[] = {
        {trigger("cue/1"), "/cue/1 "},
        {trigger("/cue/2", K::none, "ignored"), "/cue/2 "},
        {trigger(""), "/ "},
        {trigger("/i", K::int32, "  42\t"), "/i i 42"},
        {trigger("/i", K::int32, "+7"), "/i i 7"},
        {trigger("/i", K::int32, "-7"), "/i i -7"},
        {trigger("/i", K::int32, "4.5"), "/i i 0"},
        {trigger("/i", K::int32, "0x10"), "/i i 0"},
        {trigger("/i", K::int32, ""), "/i i 0"},
        {trigger("/i", K::int32, "9999999999"), "/i i 2147483647"},
        {trigger("/i", K::int32, "99999999999999999999"), "/i i 0"},
        {trigger("/f", K::float32, "1.5"), "/f f 1.500000"},
        {trigger("/f", K::float32, " -2.5e1 "), "/f f -25.000000"},
        {trigger("/f", K::float32, "0x1p3"), "/f f 8.000000"},
        {trigger("/f", K::float32, "1,5"), "/f f 0.000000"},
        {trigger("/f", K::float32, "word"), "/f f 0.000000"},
        {trigger("/f", K::float32, "\n1.5"), "/f f 0.000000"},
        {trigger("/s", K::string, ""), "/s s \"\""},
        {trigger("/s", K::string, " two words "), "/s s \" two words \""},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(r.osc->send(c.trigger)) << c.line;
    // The result is kept until the received lines are collected, so that a failure can print them.
    // The ASSERT also guards the indexing below.
    const bool all = r.wait([&] { return dump.lines().size() >= std::size(cases); });
    std::string arrived;
    for (const auto& l : dump.lines())
        arrived += l + "\n";
    ASSERT_TRUE(all) << arrived;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(dump.lines()[i], cases[i].line);
}

TEST(OSCTriggerOutput, DeliveredOnlyWhenTheDatagramLeft)
{
    testing::OscRig r;
    EXPECT_FALSE(r.osc->send(trigger("/a"))); // output off
    // One copy of the settings is edited through the whole test, so each applySettings adds to the
    // state left by the one before.
    OSCController::Settings s = r.osc->settings();
    s.triggerOutputEnabled = true;
    r.osc->applySettings(s);
    EXPECT_FALSE(r.osc->send(trigger("/a"))); // no host
    // The .invalid domain is reserved and never resolves, so the connection exists but cannot
    // become ready.
    s.triggerHost = "no-such-host.invalid";
    r.osc->applySettings(s);
    ASSERT_NE(r.osc->triggerConnection(), nullptr);
    EXPECT_FALSE(r.osc->send(trigger("/a"))); // a connection that is not ready carries nothing
    ASSERT_TRUE(r.waitForLine("trigger output waiting: "));
    EXPECT_FALSE(r.osc->send(trigger("/a")));
    s.triggerHost = "127.0.0.1";
    // Nobody needs to listen here: the oversized message fails at the sender.
    s.triggerPort = testing::freeUdpPort();
    r.osc->applySettings(s);
    EXPECT_FALSE(r.osc->send(trigger("/big", OSCArgumentKind::string, std::string(70000, 'x'))));
    EXPECT_EQ(r.count("trigger /big failed: "), 1u);
    s.triggerPort = 0;
    r.osc->applySettings(s);
    EXPECT_EQ(r.count("trigger output not opened: port 0 is outside 1–65535"), 1u);
    // Port 0 was refused before anything was opened, so the health round has no lost connection to
    // report or rebuild.
    r.osc->healthCheck();
    EXPECT_EQ(r.count("health: trigger"), 0u);
}

TEST(OSCTriggerOutput, AClosedTargetIsTornDownAndRebuiltNextRound)
{
    // UDP connects without an answer from the other side, so the output becomes ready although
    // nothing listens on this port.
    const auto closed = testing::freeUdpPort();
    TriggerRig t(closed);
    ASSERT_TRUE(t.waitForLine("trigger output ready → 127.0.0.1:" + std::to_string(closed)));
    // The first send counts as delivered because the datagram left. The refusal comes back
    // afterwards and ends the receive, which tears the connection down.
    EXPECT_TRUE(t.osc->send(trigger("/a")));
    ASSERT_TRUE(t.waitForLine("trigger output receive ended: "));
    EXPECT_NE(t.lines.back().find(" — tearing down"), std::string::npos);
    EXPECT_EQ(t.osc->triggerConnection(), nullptr);
    EXPECT_FALSE(t.osc->send(trigger("/a")));
    // The connection stays null, and sends fail, until a health round opens a new one.
    t.timers->advance(OSCController::healthSeconds);
    EXPECT_EQ(t.count("health: trigger output down — rebuilding"), 1u);
    ASSERT_NE(t.osc->triggerConnection(), nullptr);
}

TEST(OSCTriggerOutput, AStuckConnectionIsReplacedOnTheSecondRound)
{
    testing::OscRig r;
    // connect() refuses broadcast: the path fails at once. Its report is left unprocessed, so
    // the connection stays, stuck, for the health round to find.
    OSCController::Settings s = r.osc->settings();
    s.triggerOutputEnabled = true;
    s.triggerHost = "255.255.255.255";
    s.triggerPort = 9;
    r.osc->applySettings(s);
    const UdpLink* stuck = r.osc->triggerConnection();
    ASSERT_NE(stuck, nullptr);
    // Called directly, with no wait in between, so that the failure report stays unprocessed. The
    // first round only counts the state; the second finds it again and rebuilds.
    r.osc->healthCheck();
    EXPECT_EQ(r.count("health: trigger output state failed (1×)"), 1u);
    EXPECT_EQ(r.count("health: trigger output stuck"), 0u);
    r.osc->healthCheck();
    EXPECT_EQ(r.count("health: trigger output state failed (2×)"), 1u);
    EXPECT_EQ(r.count("health: trigger output stuck in failed — rebuilding"), 1u);
}

TEST(OSCTriggerOutput, TheShowsTargetIsAppliedWithoutBeingStored)
{
    testing::OscRig r;
    std::vector<std::string> handedBack;
    r.osc->onTriggerRouteChanged = [&](const std::string& h, std::int64_t p) {
        handedBack.push_back(h + ":" + std::to_string(p));
    };
    // Restarts are counted by their log lines.
    const auto restarts = [&] { return r.count("restart: enabled="); };
    r.osc->applyTriggerRoute("", 53000); // the target held: nothing restarts
    EXPECT_EQ(restarts(), 0u);
    r.osc->applyTriggerRoute("10.0.0.5", 8000);
    // Host and port both differ from the target held, and each change gives a restart line.
    EXPECT_EQ(restarts(), 2u);
    EXPECT_EQ(r.osc->triggerHost(), "10.0.0.5");
    EXPECT_EQ(r.osc->triggerPort(), 8000);
    EXPECT_FALSE(r.settings.contains("oscTriggerHost"));
    EXPECT_TRUE(handedBack.empty());
    // The operator's own edit is stored and handed back to the show.
    r.osc->setTriggerHost("10.0.0.6");
    EXPECT_EQ(r.settings.stringValue("oscTriggerHost"), "10.0.0.6");
    // Editing the host hands back the full route, with port 8000 still taken from the show's
    // target.
    EXPECT_EQ(handedBack, std::vector<std::string>{"10.0.0.6:8000"});
}

} // namespace
} // namespace brevant
