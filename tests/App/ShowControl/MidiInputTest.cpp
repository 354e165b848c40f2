// The MIDI input on the in-process MIDI service: what is heard, learning, moving and dispatch.
#include <deque>

#include <gtest/gtest.h>

#include "App/ShowControl/MidiController.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the MIDI input on an in-process service with one pad source, without threads. What the
// controller and the setup watcher send to the main thread waits in posted until play runs it. The
// signals then fill fired and reported, which the tests compare. Learning is driven the same way:
// begin a learn, play a message, look at the mappings, the settings text or the reported cue keys.
struct MidiRig {
    MidiRig() { make(); }

    void make()
    {
        // Stored keys are read on construction, so tests write the settings and call this again.
        // The old controller goes first, so that two never listen at once, and the new one needs
        // its own connections.
        controller.reset();
        controller = std::make_unique<MidiController>(
            settings, watcher, [this](std::function<void()> task) { posted.push_back(std::move(task)); });
        // Actions are recorded by name and cues by their id in one shared list, so the order
        // between the two kinds can be checked as well.
        QObject::connect(controller.get(), &MidiController::actionFired,
                         [this](ShowAction a) { fired.push_back(std::string(enumName(a))); });
        QObject::connect(controller.get(), &MidiController::cueFired,
                         [this](const Uuid& id) { fired.push_back(id.toString()); });
        QObject::connect(controller.get(), &MidiController::trackMappingsEdited,
                         [this](const std::map<Uuid, MidiKey>& m) { reported.push_back(m); });
    }
    // Plays messages from the pad controller and runs what reached the main thread.
    void play(const std::vector<Bytes>& messages)
    {
        // All messages are played before any task runs, so several can be waiting together. An
        // empty list plays nothing and only runs what is already waiting.
        for (const auto& bytes : messages)
            midi.play(pad, bytes);
        // A task may post another, so the loop runs until the queue is empty instead of counting
        // beforehand.
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }

    midi::LoopbackMidi midi;
    midi::EndpointRef pad = midi.addSource("Pads");
    // Declared before the watcher and the controller, whose callbacks push into it, so it exists
    // before either is built.
    std::deque<std::function<void()>> posted;
    MidiSetupWatcher watcher{midi, [this](std::function<void()> task) { posted.push_back(std::move(task)); }};
    SettingsStore settings;
    std::unique_ptr<MidiController> controller;
    std::vector<std::string> fired;
    std::vector<std::map<Uuid, MidiKey>> reported;
};

// Channels count from 0, as in the low half of the status byte: 0x90 with 36 is note(0, 36), and
// 0xB1 with 7 is cc(1, 7).
MidiKey note(std::int64_t channel, std::int64_t number)
{
    return {MidiKey::Kind::note, channel, number};
}
MidiKey cc(std::int64_t channel, std::int64_t number)
{
    return {MidiKey::Kind::cc, channel, number};
}

// Three keys are learnt by playing them, and the table then plays against those bindings. The
// value that came with a learnt message is not part of its key.
TEST(MidiInput, OnlyPressesFireNoteOnsAndNonZeroControllers)
{
    MidiRig r;
    r.controller->beginLearning(ShowAction::go);
    r.play({{0x90, 36, 100}});
    r.controller->beginLearning(ShowAction::stop);
    r.play({{0xB0, 20, 127}});
    r.controller->beginLearning(ShowAction::next);
    r.play({{0xB1, 7, 1}});
    ASSERT_EQ(r.controller->mappings().size(), 3u);
    EXPECT_EQ(r.controller->mappings().at(ShowAction::go), note(0, 36));
    EXPECT_EQ(midiKeyLabel(note(0, 36)), "N36");
    EXPECT_EQ(midiKeyLabel(cc(1, 7)), "CC7");

    struct Case {
        const char* name;
        std::vector<Bytes> messages;
        std::vector<std::string> fired;
    };
    // A fader shows the rule best: 10 and 11 each run "next", the closing 0 runs nothing, so three
    // messages give two actions.
    const Case cases[] = {
        {"note-on", {{0x90, 36, 100}}, {"go"}},
        {"release: velocity 0 and note-off", {{0x90, 36, 0}, {0x80, 36, 64}}, {}},
        {"button: 127 on press, 0 on release", {{0xB0, 20, 127}, {0xB0, 20, 0}}, {"stop"}},
        {"fader: every non-zero value", {{0xB1, 7, 10}, {0xB1, 7, 11}, {0xB1, 7, 0}}, {"next", "next"}},
        {"same note on another channel is another key", {{0x91, 36, 100}}, {}},
        {"other messages", {{0xE0, 0, 64}, {0xA0, 36, 10}, {0xF8}}, {}},
        {"in the order read", {{0xB0, 20, 1}, {0x90, 36, 1}, {0xB1, 7, 1}}, {"stop", "go", "next"}},
    };
    for (const auto& c : cases) {
        // The rig and its bindings are shared by all cases, so only the record is emptied between
        // them.
        r.fired.clear();
        r.play(c.messages);
        EXPECT_EQ(r.fired, c.fired) << c.name;
    }
}

// The same note is played throughout and has one owner at a time. Whichever side loses it must be
// updated too: actions in the settings, cues through the report.
TEST(MidiInput, LearningMovesKeysAndSavesOrReportsWhatLostThem)
{
    MidiRig r;
    const Uuid cue = Uuid::random();
    r.controller->beginLearning(ShowAction::go);
    r.play({{0x90, 40, 100}});
    EXPECT_TRUE(r.fired.empty()) << "a learnt key is not dispatched";
    EXPECT_EQ(r.settings.stringValue(MidiController::settingsKey), R"({"go":{"channel":0,"kind":"note","number":40}})")
        << "compact JSON text";

    // Another action takes the key: saved at once.
    r.controller->beginLearning(ShowAction::panic);
    r.play({{0x90, 40, 100}});
    EXPECT_EQ(r.controller->mappings(), (std::map<ShowAction, MidiKey>{{ShowAction::panic, note(0, 40)}}));
    EXPECT_EQ(r.settings.stringValue(MidiController::settingsKey),
              R"({"panic":{"channel":0,"kind":"note","number":40}})");

    // A cue takes it: the action loses it, the cue keys are reported.
    r.controller->beginLearningTrack(cue);
    r.play({{0x90, 40, 100}});
    EXPECT_TRUE(r.controller->mappings().empty());
    // The action's loss is saved at once, as an empty object. Otherwise the next start would bring
    // the key back to the action.
    EXPECT_EQ(r.settings.stringValue(MidiController::settingsKey), "{}");
    ASSERT_FALSE(r.reported.empty());
    EXPECT_EQ(r.reported.back(), (std::map<Uuid, MidiKey>{{cue, note(0, 40)}}));

    // And an action takes it back from the cue: the cue keys are reported without it.
    r.controller->beginLearning(ShowAction::go);
    r.play({{0x90, 40, 100}});
    // A report carries the full set of cue keys and not just the change, so losing the last one
    // gives an empty map.
    EXPECT_TRUE(r.reported.back().empty());

    // Map mode on without a learn still dispatches.
    r.controller->setMapMode(true);
    r.play({{0x90, 40, 100}});
    EXPECT_EQ(r.fired, std::vector<std::string>{"go"});
}

TEST(MidiInput, LearnStatesSwitchAndCancel)
{
    MidiRig r;
    // The reference holds only as long as make is not called again, since that replaces the
    // controller.
    auto& c = *r.controller;
    const Uuid cue = Uuid::random();
    c.beginLearning(ShowAction::go);
    c.beginLearning(ShowAction::go);
    EXPECT_FALSE(c.learning()) << "the same action twice cancels";
    c.beginLearning(ShowAction::go);
    c.beginLearning(ShowAction::stop);
    EXPECT_EQ(c.learning(), ShowAction::stop);
    c.beginLearningTrack(cue);
    EXPECT_EQ(c.learningTrack(), cue);
    EXPECT_FALSE(c.learning()) << "a cue learn ends the action learn";
    c.setMapMode(true);
    EXPECT_EQ(c.learningTrack(), cue) << "switching map mode on leaves the learn";
    c.setMapMode(false);
    EXPECT_FALSE(c.learningTrack());
    c.beginLearningTrack(cue);
    // The cue has no key to clear, yet the call still ends its learn.
    c.clearTrackMapping(cue);
    EXPECT_FALSE(c.learningTrack());
    c.beginLearning(ShowAction::go);
    // This clears both kinds, so it ends an action learn and also reports an empty set of cue
    // keys.
    c.clearAllMappings();
    EXPECT_FALSE(c.learning());
    EXPECT_EQ(r.reported.back(), (std::map<Uuid, MidiKey>{}));
}

TEST(MidiInput, AnActionWinsOverACueHoldingTheSameKey)
{
    MidiRig r;
    r.settings.setString(MidiController::settingsKey, R"({"go":{"kind":"note","channel":0,"number":50}})");
    r.make();
    const Uuid cue = Uuid::random(), other = Uuid::random();
    // Handing over a show's keys does not settle the clash on note 50. Both owners keep it, and
    // the action is chosen when the key is played.
    r.controller->setTrackMappings({{cue, note(0, 50)}, {other, cc(2, 3)}});
    EXPECT_TRUE(r.reported.empty()) << "an assigned show's keys are not reported back";
    // The second message is cc(2, 3), which no action holds, so its cue fires and shows that the
    // cue keys were taken in.
    r.play({{0x90, 50, 1}, {0xB2, 3, 9}});
    EXPECT_EQ(r.fired, (std::vector<std::string>{"go", other.toString()}));
}

// Only an unknown action is skipped singly. One malformed entry voids the valid ones beside it, so
// the second case loads 0 keys and not 1.
TEST(MidiInput, StoredKeysLoadAsAWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        const char* stored;
        std::size_t loaded;
    };
    const Case cases[] = {
        {"an unknown action is left out",
         R"({"go":{"kind":"cc","channel":1,"number":2},"jump":{"kind":"cc","channel":1,"number":3}})", 1},
        {"an entry without number: nothing",
         R"({"go":{"kind":"cc","channel":1,"number":2},"stop":{"kind":"cc","channel":1}})", 0},
        {"a wrong kind: nothing", R"({"go":{"kind":"pitch","channel":1,"number":2}})", 0},
        {"not JSON: nothing", "{go", 0},
    };
    for (const auto& c : cases) {
        MidiRig r;
        r.settings.setString(MidiController::settingsKey, c.stored);
        r.make();
        EXPECT_EQ(r.controller->mappings().size(), c.loaded) << c.name;
        // Loading must not write back, or text it could not read would be lost just by starting.
        EXPECT_EQ(r.settings.stringValue(MidiController::settingsKey), c.stored) << "kept until the next save";
    }
}

TEST(MidiInput, ListensToEverySourceButOurOwnAndPicksUpNewOnes)
{
    MidiRig r;
    const auto own = r.midi.addSource("Brevant Clock");
    r.play({}); // the setup change reaches the main thread
    EXPECT_EQ(r.midi.connectionsOf(r.controller->port()), std::vector<midi::EndpointRef>{r.pad});
    r.controller->beginLearning(ShowAction::go);
    // Played on the service directly, because the rig's play uses the pad and would empty the
    // queue that has to be seen empty here.
    r.midi.play(own, {0x90, 60, 100});
    EXPECT_TRUE(r.posted.empty()) << "our own output is never heard";

    const auto keyboard = r.midi.addSource("Keyboard");
    r.play({});
    EXPECT_EQ(r.midi.connectionsOf(r.controller->port()), (std::vector<midi::EndpointRef>{r.pad, keyboard}));
    r.midi.play(keyboard, {0x90, 61, 100});
    r.play({});
    // The learn begun before the keyboard appeared was still waiting. It takes 61, which shows
    // again that the 60 from our own source never arrived.
    EXPECT_EQ(r.controller->mappings().at(ShowAction::go), note(0, 61));
}

// The reader gets the packets directly here, without a source, so that a word count no real packet
// could have can be tried.
TEST(MidiInput, EventListsAreReadWithinTheirBounds)
{
    midi::EventList list(2);
    list[0].wordCount = 2;
    list[0].words[0] = 0x20903664; // note-on ch 0, 54, 100
    list[0].words[1] = 0x10F80000; // clock: not a channel voice message
    list[1].wordCount = 1000; // more than a packet holds: read no further than it
    // Each filled word is a press of controller 1 on channel 1 with value 1, so every word read
    // adds one key.
    list[1].words.fill(0x20B10101);
    std::vector<MidiKey> keys;
    MidiController::keysIn(list, keys);
    // One key comes from the first packet, whose clock word adds none. The second adds maxWords
    // keys, not 1000, which shows where the reading stopped.
    ASSERT_EQ(keys.size(), 1u + MidiController::maxWords);
    EXPECT_EQ(keys[0], note(0, 0x36));
    EXPECT_EQ(keys[1], cc(1, 1));
}

} // namespace
} // namespace brevant
