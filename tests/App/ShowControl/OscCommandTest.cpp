// OSC commands from liblo's oscsend and hostile raw datagrams, on a real listener.
#include <gtest/gtest.h>

#include "App/ShowControl/OscTestSupport.h"

namespace brevant {
namespace {

using testing::OscRig;

std::string onText(std::optional<bool> v)
{
    return v ? (*v ? "on" : "off") : "toggle";
}

// Every handler writes what it was given.
void recordCommands(OSCController& osc, std::vector<std::string>& seen)
{
    osc.actionHandler = [&](ShowAction a) { seen.push_back(std::string(EnumText<ShowAction>::names[int(a)].second)); };
    osc.selectIndexHandler = [&](std::int64_t n) { seen.push_back("select " + std::to_string(n)); };
    osc.goIndexHandler = [&](std::int64_t n) { seen.push_back("goIndex " + std::to_string(n)); };
    osc.sectionJumpHandler = [&](std::int64_t n) { seen.push_back("section " + std::to_string(n)); };
    osc.modeHandler = [&](const std::string& s) { seen.push_back("mode '" + s + "'"); };
    osc.chaseHandler = [&](std::optional<bool> v) { seen.push_back("chase " + onText(v)); };
    osc.clickHandler = [&](std::optional<bool> v) { seen.push_back("click " + onText(v)); };
    osc.setlistHandler = [&](const OSCController::SetlistChoice& c) {
        using K = OSCController::SetlistChoice::Kind;
        seen.push_back(c.kind == K::all ? "setlist all"
                                        : (c.kind == K::number ? "setlist #" + std::to_string(c.number)
                                                               : "setlist '" + c.name + "'"));
    };
}

struct Received : OscRig {
    Received()
    {
        recordCommands(*osc, seen);
        port = listen();
    }
    // Sends with oscsend and returns what the handlers were given (empty: nothing).
    std::string send(const QStringList& message)
    {
        const auto before = received();
        seen.clear();
        EXPECT_TRUE(testing::oscsend(port, message));
        EXPECT_TRUE(wait([&] { return received() > before; }));
        return seen.empty() ? std::string() : seen.front();
    }
    std::vector<std::string> seen;
    std::uint16_t port = 0;
};

TEST(OSCControlInput, EveryAddressAndArgumentKindFromOscsend)
{
    Received r;
    struct Case {
        QStringList message;
        std::string expected;
    };
    const Case cases[] = {
        {{"/brevant/go", "i", "1"}, "go"},
        {{"/brevant/go", "s", "0"}, "go"},
        {{"/brevant/go", "f", "0.4"}, "go"},
        {{"/brevant/go"}, "go"},
        {{"/brevant/go", "i", "0"}, ""},
        {{"/brevant/go", "f", "0.0"}, ""},
        {{"/brevant/go", "d", "inf"}, ""},
        {{"/brevant/go", "d", "-0.0"}, ""},
        {{"/brevant/go", "h", "0"}, ""},
        {{"/brevant/go", "h", "5"}, "go"},
        {{"/brevant/go", "T"}, "go"},
        {{"/brevant/go", "N"}, "go"},
        {{"/brevant/go", "c", "x"}, "go"},
        {{"/brevant/go", "m", "01020304"}, "go"},
        {{"/brevant/go", "ii", "1", "0"}, "go"},
        {{"/BREVANT/GO", "i", "1"}, ""},
        {{"/brevant/Go"}, ""},
        {{"/brevant/stop", "i", "1"}, "stop"},
        {{"/brevant/playPause", "f", "1"}, "playPause"},
        {{"/brevant/next", "i", "127"}, "next"},
        {{"/brevant/previous"}, "previous"},
        {{"/brevant/panic", "S", "now"}, "panic"},
        {{"/brevant/section/next", "i", "1"}, "sectionNext"},
        {{"/brevant/section/previous", "i", "1"}, "sectionPrevious"},
        {{"/brevant/track/go", "f", "2.5"}, "goIndex 3"},
        {{"/brevant/track/go", "f", "2.4"}, "goIndex 2"},
        {{"/brevant/track/go", "d", "-2.5"}, "goIndex -3"},
        {{"/brevant/track/go", "s", "2"}, ""},
        {{"/brevant/track/go"}, ""},
        {{"/brevant/track/go", "d", "1e300"}, ""},
        {{"/brevant/track/select", "i", "0"}, ""},
        {{"/brevant/track/select", "i", "4"}, "select 4"},
        {{"/brevant/track/select", "h", "9000000000"}, "select 9000000000"},
        {{"/brevant/section/jump", "i", "1"}, "section 1"},
        {{"/brevant/mode", "s", "show"}, "mode 'show'"},
        {{"/brevant/mode", "S", "Show"}, "mode 'Show'"},
        {{"/brevant/mode", "s", ""}, "mode ''"},
        {{"/brevant/mode", "i", "1"}, ""},
        {{"/brevant/chase"}, "chase toggle"},
        {{"/brevant/chase", "s", "ON"}, "chase on"},
        {{"/brevant/chase", "s", "False"}, "chase off"},
        {{"/brevant/chase", "s", "maybe"}, "chase toggle"},
        {{"/brevant/chase", "T"}, "chase toggle"},
        {{"/brevant/chase", "d", "nan"}, ""},
        {{"/brevant/click", "F"}, "click toggle"},
        {{"/brevant/click", "s", "1"}, "click on"},
        {{"/brevant/setlist", "i", "2"}, "setlist #2"},
        {{"/brevant/setlist", "s", "all cues"}, "setlist 'all cues'"},
        {{"/brevant/setlist"}, ""},
        {{"/brevant/setlist", "i", "0"}, ""},
        {{"/brevant/setlist/all"}, "setlist all"},
        {{"/brevant/setlist/all", "i", "0"}, ""},
        {{"/brevant/unknown", "i", "1"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.send(c.message), c.expected) << c.message.join(' ').toStdString();
    EXPECT_EQ(r.osc->inputCounts().malformed, 0);
}

TEST(OSCControlInput, ASwitchLetGoWithinHalfASecondIsAPushButtonRelease)
{
    Received r;
    EXPECT_EQ(r.send({"/brevant/chase", "i", "1"}), "chase on");
    r.timers->advance(0.49);
    EXPECT_EQ(r.send({"/brevant/chase", "i", "0"}), ""); // the button let go: chasing stays on
    EXPECT_EQ(r.send({"/brevant/chase", "i", "0"}), "chase off"); // no press before it
    EXPECT_EQ(r.send({"/brevant/click", "f", "1"}), "click on");
    r.timers->advance(0.5);
    EXPECT_EQ(r.send({"/brevant/click", "f", "-0.0"}), "click off"); // 0.5 s or later switches off
    // A press of one switch does not make a release of the other.
    EXPECT_EQ(r.send({"/brevant/chase", "i", "1"}), "chase on");
    EXPECT_EQ(r.send({"/brevant/click", "i", "0"}), "click off");
}

TEST(OSCControlInput, MalformedDatagramsAreDroppedSilently)
{
    Received r;
    const std::size_t linesBefore = r.lines.size();
    const std::vector<std::string> malformed{
        "2f62726576616e742f676f", // address without a zero byte
        "2f62726576616e742f676f00", // the padded address alone: go without argument
        "2f62726576616e742f676f002c690000", // int tag without its value
        "2f62726576616e742f676f002c730000616263", // string cut before its zero byte
        "2f62726576616e742f676f002c620000000000ff", // blob longer than the datagram
        "2f62726576616e742f676f002c62000080000000", // blob of negative size
        "2f62726576616e742f676f002c740000000000", // time tag cut short
        "2f62726576616e742f676f002c680000000000000000", // 64-bit int cut short
        "", // empty datagram
    };
    // Decoded but matching nothing: a bundle and unknown or multi-byte tags before the value.
    const std::vector<std::string> unmatched{
        "2362756e646c65000000000000000001000000102f62726576616e742f676f002c000000",
        "2f62726576616e742f70616e696300002c78690000000000", // unknown tag x: no argument, panic
        "2f62726576616e742f676f002cc3a9690000000000000001", // é is no tag: go without argument
        "2f6272c328616e742f676f002c000000", // invalid UTF-8 address reads as empty
    };
    std::vector<std::string> all = malformed;
    all.insert(all.end(), unmatched.begin(), unmatched.end());
    ASSERT_TRUE(testing::pythonSend(r.port, all));
    // The empty datagram is never passed on; the valid no-argument go is a command.
    ASSERT_TRUE(r.wait([&] { return r.received() >= static_cast<std::int64_t>(all.size() - 1); }));
    EXPECT_EQ(r.osc->inputCounts().malformed, 7);
    EXPECT_EQ(r.osc->inputCounts().commands, 3); // the padded go, panic and go
    EXPECT_EQ(r.osc->inputCounts().unmatched, 2); // the bundle and the unreadable address
    EXPECT_EQ(r.seen, (std::vector<std::string>{"go", "panic", "go"}));
    EXPECT_EQ(r.lines.size(), linesBefore);
}

TEST(OSCControlInput, ListenerLifecycleFollowsTheSettings)
{
    OscRig r;
    EXPECT_FALSE(r.osc->listenerReady());
    const auto port = r.listen();
    EXPECT_TRUE(r.osc->listenerReady());

    // A second instance on the same port gets the bind error, and the health round retries.
    OscRig second;
    OSCController::Settings s = second.osc->settings();
    s.enabled = true;
    s.port = port;
    second.osc->applySettings(s);
    ASSERT_TRUE(second.waitForLine("listener FAILED on port " + std::to_string(port) + ": "));
    EXPECT_FALSE(second.osc->listenerReady());
    second.osc->healthCheck();
    EXPECT_EQ(second.count("health: listener down — rebuilding"), 1u);
    ASSERT_TRUE(second.wait([&] { return second.count("listener FAILED on port") == 2; }));

    // Ports outside 1–65535 open nothing.
    for (const std::int64_t bad : {0, 70000}) {
        r.osc->setPort(bad);
        EXPECT_EQ(r.count("listener not opened: port " + std::to_string(bad) + " is outside 1–65535"), 1u);
        EXPECT_FALSE(r.osc->listenerReady());
        r.osc->healthCheck();
        EXPECT_EQ(r.count("health: listener"), 0u);
    }
    // Everything off stops the health round; feedback alone keeps it without a listener.
    r.osc->setEnabled(false);
    EXPECT_EQ(r.count("restart: OSC disabled — listener, feedback and trigger output stay down"), 1u);
    EXPECT_FALSE(r.osc->healthTimerRunning());
    s = r.osc->settings();
    s.feedbackEnabled = true;
    s.feedbackHost = "127.0.0.1";
    s.feedbackPort = testing::freeUdpPort();
    r.osc->applySettings(s);
    EXPECT_TRUE(r.osc->healthTimerRunning());
    EXPECT_EQ(r.osc->listener(), nullptr);
    r.osc->healthCheck();
    EXPECT_EQ(r.count("health: listener"), 0u);
    EXPECT_EQ(r.timers->activeRepeatingTimers().size(), 1u);
    EXPECT_EQ(r.timers->activeRepeatingTimers()[0].interval, 10);
}

TEST(OSCControlInput, SettingsAreStoredAndACommitOfSeveralFieldsRestartsOnce)
{
    OscRig r;
    const auto restarts = [&] { return r.count("restart: enabled="); };
    OSCController::Settings s;
    s.enabled = true;
    s.port = testing::freeUdpPort();
    s.feedbackEnabled = true;
    s.feedbackHost = "127.0.0.1";
    s.feedbackPort = 9;
    r.osc->applySettings(s);
    EXPECT_EQ(restarts(), 1u);
    EXPECT_EQ(r.lines.front(), "restart: enabled=true port=" + std::to_string(s.port)
                                   + " feedbackEnabled=true host=127.0.0.1 feedbackPort=9 triggerOutput=false"
                                     " triggerHost= triggerPort=53000");
    EXPECT_EQ(r.settings.boolValue("oscEnabled"), true);
    EXPECT_EQ(r.settings.int64Value("oscPort"), s.port);
    EXPECT_EQ(r.settings.stringValue("oscFeedbackHost"), "127.0.0.1");
    EXPECT_FALSE(r.settings.contains("oscTriggerHost")); // unchanged fields are not written
    r.osc->applySettings(s);
    EXPECT_EQ(restarts(), 1u); // the same commit again changes nothing
    // An explicit assignment of the value held restarts: the operator's retry.
    r.osc->setPort(s.port);
    EXPECT_EQ(restarts(), 2u);

    // A new controller reads what was stored.
    OSCController again(r.settings, r.timers, r.log);
    EXPECT_EQ(again.settings(), s);
}

} // namespace
} // namespace brevant
