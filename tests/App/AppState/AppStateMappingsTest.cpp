/*
 * Checks how key, MIDI and OSC triggers are kept with a show and how older app-wide settings are
 * carried into it. The show stores its mappings under cue ids as text, while the readers of the
 * state return typed maps and leave out what they cannot resolve. The setters write typed maps
 * back as text and record an undo step only for a real change. Migration works on a Show passed in
 * by reference, so it can be tested without loading that show.
 */
#include "App/AppTestSupport.h"

namespace brevant::testing {
namespace {

TEST(AppStateMappings, ReadersSkipUnknownCuesAndBadTokens)
{
    AppRig rig;
    AppState& state = rig.start();
    Show show = showWithCues({"A", "B"});
    const Uuid a = show.tracks[0].id;
    const Uuid b = show.tracks[1].id;
    const MidiKey key{MidiKey::Kind::cc, 2, 64};
    // Three entries, one usable: the second id does not parse and the third names no cue in this
    // show.
    show.midiTrackMappings = {{a.toString(), key}, {"not-a-uuid", key}, {Uuid::random().toString(), key}};
    show.keyMappings = {{a.toString(), "A"}, {b.toString(), "   "}};
    rig.edit(show);

    EXPECT_EQ(state.midiTrackMappings(), (std::map<Uuid, MidiKey>{{a, key}}));
    const auto keys = state.keyMappings();
    ASSERT_EQ(keys.size(), 1u);
    // The stored "A" comes back as the token "a", and the blank entry of the other cue is dropped.
    EXPECT_EQ(keys.at(a).token(), "a");

    // Written back, the stale entries are gone.
    state.setMidiTrackMappings(state.midiTrackMappings());
    EXPECT_EQ(state.show().midiTrackMappings.size(), 1u);
    EXPECT_EQ(state.show().midiTrackMappings.count(a.toString()), 1u);
}

TEST(AppStateMappings, EqualMapsRecordNothingAndTheOscRouteIsOneStep)
{
    AppRig rig;
    AppState& state = rig.start();
    rig.edit(showWithCues({"A"}));
    state.resetHistory();
    const Uuid a = state.show().tracks[0].id;

    state.setKeyMappings({{a, KeyStroke("5")}});
    // Time passes between the two calls, so the single undo step is owed to the equal map and not
    // to two edits made at the same moment.
    rig.timers->advance(1);
    state.setKeyMappings({{a, KeyStroke("5")}});
    state.setMidiTrackMappings({});
    EXPECT_EQ(state.undoDepth(), 1u);
    EXPECT_EQ(state.show().keyMappings.at(a.toString()), "5");

    struct Case {
        std::string host;
        std::int64_t port;
        std::size_t steps;
    };
    // The rows build on each other. The first sets the host, the second changes just the port, and
    // the third repeats the second and must record nothing.
    for (const Case& c : {Case{"10.0.0.2", 53000, 1}, Case{"10.0.0.2", 9000, 1}, Case{"10.0.0.2", 9000, 0}}) {
        state.resetHistory();
        state.setOSCTriggerRoute(c.host, c.port);
        EXPECT_EQ(state.undoDepth(), c.steps) << c.host << ":" << c.port;
        rig.timers->advance(1);
    }
    EXPECT_EQ(state.show().oscTriggerPort, 9000);
}

TEST(AppStateMappings, OlderSettingsAreImportedIntoShowsWithoutTheirOwn)
{
    AppRig rig;
    AppState& state = rig.start();
    Show show = showWithCues({"A", "B"});
    const std::string a = show.tracks[0].id.toString();
    const std::string b = show.tracks[1].id.toString();
    const std::string stranger = Uuid::random().toString();
    // Only the 3 can be imported: 12 cannot be typed with one digit key, and the last id belongs
    // to no cue in the show.
    rig.settings.setJson("numberTrackMappings", {{a, 3}, {b, 12}, {stranger, 5}});
    // Stored as a string holding JSON, unlike the number mappings above, which are stored as JSON
    // directly.
    rig.settings.setString("midiTrackMappings",
                           json::Json{{b, {{"kind", "note"}, {"channel", 1}, {"number", 60}}}}.dump());
    rig.settings.setString("oscTriggerHost", "lights.local");

    Show imported = show;
    state.migrateLegacyMappings(imported);
    EXPECT_EQ(imported.keyMappings, (std::map<std::string, std::string>{{a, "3"}}));
    ASSERT_EQ(imported.midiTrackMappings.size(), 1u);
    EXPECT_EQ(imported.midiTrackMappings.at(b).number, 60);
    EXPECT_EQ(imported.oscTriggerHost, "lights.local");
    EXPECT_EQ(imported.oscTriggerPort, 53000) << "no stored port: the show keeps its own";

    // A show with mappings of its own imports none of that kind.
    Show own = show;
    own.keyMappings = {{b, "x"}};
    own.midiTrackMappings = {{a, MidiKey{}}};
    own.oscTriggerHost = "sound.local";
    // Host and port are imported as a pair: the show has its own host, so the stored 7000 must not
    // replace its 53000.
    rig.settings.setInt64("oscTriggerPort", 7000);
    state.migrateLegacyMappings(own);
    // Nothing is merged. Cue A has a stored number but gets no key, because the show already has a
    // key mapping for B.
    EXPECT_EQ(own.keyMappings, (std::map<std::string, std::string>{{b, "x"}}));
    EXPECT_EQ(own.midiTrackMappings.size(), 1u);
    EXPECT_EQ(own.oscTriggerHost, "sound.local");
    EXPECT_EQ(own.oscTriggerPort, 53000);

    // Empty or undecodable older entries are ignored.
    rig.settings.setString("oscTriggerHost", "");
    rig.settings.setString("midiTrackMappings", "{broken");
    rig.settings.setJson("numberTrackMappings", {{a, "three"}});
    Show plain = show;
    state.migrateLegacyMappings(plain);
    EXPECT_TRUE(plain.keyMappings.empty());
    EXPECT_TRUE(plain.midiTrackMappings.empty());
    EXPECT_TRUE(plain.oscTriggerHost.empty());
}

} // namespace
} // namespace brevant::testing
