// Learned computer keys: lookup, learning, binding, clearing, storage and clashes.
#include <gtest/gtest.h>

#include "App/ShowControl/KeyMapController.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

// Runs a key map on its own settings store and records what it signals. Action keys are kept in
// the settings and cue keys are reported through a signal, so the tests watch stored() for the
// first and reported for the second. A key goes in through bind, or through a learn followed by
// received. The recorded lists then show whether it was dispatched or only bound.
struct KeyMapRig {
    explicit KeyMapRig(bool automatedRun = false) : keys(settings, KeyMapController::Options{automatedRun})
    {
        QObject::connect(&keys, &KeyMapController::actionFired, [this](ShowAction a) { actions.push_back(a); });
        QObject::connect(&keys, &KeyMapController::cueFired, [this](const Uuid& id) { cues.push_back(id); });
        QObject::connect(&keys, &KeyMapController::cueMappingsEdited,
                         [this](const std::map<Uuid, KeyStroke>& m) { reported.push_back(m); });
    }
    // Gives JSON null when nothing was ever saved, which differs from the empty object saved once
    // the last action key has gone.
    SettingsStore::Json stored() const { return settings.jsonValue(KeyMapController::settingsKey).value_or(nullptr); }

    // Stays ahead of keys, because members are built in the order they are declared and the
    // controller is constructed on this store.
    SettingsStore settings;
    KeyMapController keys;
    std::vector<ShowAction> actions;
    std::vector<Uuid> cues;
    std::vector<std::map<Uuid, KeyStroke>> reported;
};

TEST(KeyMap, LookupPrefersTheExactKeyThenTheKeypadFallbackAndActionsOverCues)
{
    KeyMapRig r;
    const Uuid plain = Uuid::random(), keypad = Uuid::random();
    r.keys.bind(KeyStroke("5"), KeyMapTarget::forCue(plain));
    // Nothing holds "num5" yet, so the keypad key falls back to the owner of "5". Once "num5" has
    // an owner of its own, that one is found and "5" keeps its cue.
    EXPECT_EQ(r.keys.target(KeyStroke("num5")), KeyMapTarget::forCue(plain));
    r.keys.bind(KeyStroke("num5"), KeyMapTarget::forCue(keypad));
    EXPECT_EQ(r.keys.target(KeyStroke("num5")), KeyMapTarget::forCue(keypad));
    EXPECT_EQ(r.keys.target(KeyStroke("5")), KeyMapTarget::forCue(plain));
    EXPECT_FALSE(r.keys.target(KeyStroke("numclear")));

    EXPECT_TRUE(r.keys.received(KeyStroke("num5")));
    EXPECT_EQ(r.cues, std::vector<Uuid>{keypad});
    // With the handler gone, the result can only depend on whether the key is bound, not on
    // whether anyone acted on it.
    QObject::disconnect(&r.keys, &KeyMapController::cueFired, nullptr, nullptr);
    EXPECT_TRUE(r.keys.received(KeyStroke("5"))) << "consumed even without a handler";
    EXPECT_FALSE(r.keys.received(KeyStroke("6")));

    r.keys.setMapMode(true);
    // "5" is still bound here, so the refusal comes from map mode alone.
    EXPECT_FALSE(r.keys.received(KeyStroke("5"))) << "map mode: nothing dispatched";
}

TEST(KeyMap, LearningMovesAKeyBetweenOwnersAndStoresTheActionKeys)
{
    KeyMapRig r;
    const Uuid cue = Uuid::random();
    r.keys.beginLearning(KeyMapTarget::forAction(ShowAction::go));
    // The key counts as received although it is bound and not dispatched, so the caller does not
    // pass it on.
    EXPECT_TRUE(r.keys.received(KeyStroke("g")));
    EXPECT_FALSE(r.keys.learning());
    EXPECT_TRUE(r.actions.empty()) << "a learnt key is not dispatched";
    EXPECT_EQ(r.stored(), SettingsStore::Json({{"go", "g"}}));

    // A cue takes the key from the action: the stored actions lose it, the cue keys report it.
    r.keys.beginLearning(KeyMapTarget::forCue(cue));
    r.keys.received(KeyStroke("g"));
    EXPECT_TRUE(r.keys.actionMappings().empty());
    EXPECT_EQ(r.stored(), SettingsStore::Json::object());
    ASSERT_FALSE(r.reported.empty());
    EXPECT_EQ(r.reported.back(), (std::map<Uuid, KeyStroke>{{cue, KeyStroke("g")}}));

    // Rebinding an action replaces its key; the old key is free again.
    r.keys.bind(KeyStroke("a"), KeyMapTarget::forAction(ShowAction::stop));
    r.keys.bind(KeyStroke("b"), KeyMapTarget::forAction(ShowAction::stop));
    EXPECT_FALSE(r.keys.target(KeyStroke("a")));
    EXPECT_EQ(r.stored(), SettingsStore::Json({{"stop", "b"}}));

    // Choosing the target being learnt again cancels; switching map mode off cancels too.
    r.keys.beginLearning(KeyMapTarget::forAction(ShowAction::go));
    // The second call names the target already being learnt and so works as a toggle.
    r.keys.beginLearning(KeyMapTarget::forAction(ShowAction::go));
    EXPECT_FALSE(r.keys.learning());
    r.keys.beginLearning(KeyMapTarget::forAction(ShowAction::go));
    // Map mode was never switched on in this test, and setting it to false still ends the learn.
    r.keys.setMapMode(false);
    EXPECT_FALSE(r.keys.learning());
}

// Clearing a cue key must only report and clearing an action key must only save.
TEST(KeyMap, ClearingTouchesOnlyWhatTheTargetLivesIn)
{
    KeyMapRig r;
    const Uuid cue = Uuid::random();
    r.keys.bind(KeyStroke("c"), KeyMapTarget::forCue(cue));
    r.keys.bind(KeyStroke("p"), KeyMapTarget::forAction(ShowAction::panic));
    // The marker is written behind the controller's back. Any save of the action keys replaces it,
    // so finding it unchanged proves that none took place.
    const auto marker = SettingsStore::Json({{"marker", "x"}});
    r.settings.setJson(KeyMapController::settingsKey, marker);
    const auto reports = r.reported.size();

    r.keys.clear(KeyMapTarget::forCue(cue));
    EXPECT_EQ(r.stored(), marker) << "clearing a cue key does not rewrite the action keys";
    EXPECT_EQ(r.reported.size(), reports + 1);
    r.keys.clear(KeyMapTarget::forAction(ShowAction::panic));
    // Panic was the only action key, so this save leaves an empty object in place of the marker.
    EXPECT_EQ(r.stored(), SettingsStore::Json::object());
    EXPECT_EQ(r.reported.size(), reports + 1) << "clearing an action key reports no cue keys";

    // Clearing all cue keys ends a cue learn but not an action learn.
    r.keys.beginLearning(KeyMapTarget::forCue(cue));
    r.keys.clearAllCueMappings();
    EXPECT_FALSE(r.keys.learning());
    // An action learn has nothing to do with the cue keys, so clearing them leaves it waiting for
    // its key.
    r.keys.beginLearning(KeyMapTarget::forAction(ShowAction::go));
    r.keys.clearAllCueMappings();
    EXPECT_TRUE(r.keys.learning());
}

TEST(KeyMap, SectionKeysAreHandedOnAndMayClash)
{
    KeyMapRig r;
    std::vector<std::optional<KeyStroke>> learned;
    QObject::connect(&r.keys, &KeyMapController::sectionKeyLearned,
                     [&](const Uuid&, const Uuid&, const std::optional<KeyStroke>& k) { learned.push_back(k); });
    const Uuid cueID = Uuid::random(), sectionID = Uuid::random();
    r.keys.bind(KeyStroke("g"), KeyMapTarget::forAction(ShowAction::go));
    // For a section the controller stores nothing itself: the key goes out through
    // sectionKeyLearned, and clearing sends nullopt the same way. That is why "g" can stay with
    // GO.
    r.keys.setLearning(KeyMapTarget::forSection(cueID, sectionID));
    r.keys.received(KeyStroke("g"));
    EXPECT_EQ(learned, std::vector<std::optional<KeyStroke>>{KeyStroke("g")});
    EXPECT_TRUE(r.keys.actionMappings().contains(ShowAction::go)) << "a section key takes nobody's key";
    r.keys.clear(KeyMapTarget::forSection(cueID, sectionID));
    EXPECT_EQ(learned.back(), std::nullopt);

    // Clashes: exact keys and the keypad fallback in both directions; an action is named first.
    const Uuid cueA = Uuid::random(), cueB = Uuid::random();
    Show show;
    Track track;
    const auto withKey = [](const char* key) {
        Section s;
        s.hotkey = key;
        return s;
    };
    // Of the five sections three clash: "g" with the action, "num5" with the cue on "5", and "7"
    // with the cue on "num7". Nobody else holds "z", and a blank is no key. The clashes come in
    // the order of the sections.
    track.sections = {withKey("g"), withKey("num5"), withKey("7"), withKey("z"), withKey(" ")};
    show.tracks = {track};
    const std::map<Uuid, KeyStroke> cueKeys{{cueA, KeyStroke("5")}, {cueB, KeyStroke("num7")}};
    const auto clashes = KeyClash::all(show, cueKeys, r.keys.actionMappings());
    ASSERT_EQ(clashes.size(), 3u);
    EXPECT_EQ(clashes[0].other, KeyMapTarget::forAction(ShowAction::go));
    EXPECT_EQ(clashes[0].sectionID, track.sections[0].id);
    EXPECT_EQ(clashes[1].other, KeyMapTarget::forCue(cueA));
    EXPECT_EQ(clashes[1].key, KeyStroke("num5"));
    EXPECT_EQ(clashes[2].other, KeyMapTarget::forCue(cueB));

    // The first owner wins also when it reaches the section only through the keypad fallback:
    // an action on "5" comes before a cue on "num5" itself.
    Track keypad;
    keypad.sections = {withKey("num5")};
    show.tracks = {keypad};
    // Both owners match the section's "num5", the cue exactly and the action through "5". Only one
    // clash is listed and it names the action, whereas the lookup in the first test lets the exact
    // key win.
    const auto first = KeyClash::all(show, {{cueA, KeyStroke("num5")}}, {{ShowAction::go, KeyStroke("5")}});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].other, KeyMapTarget::forAction(ShowAction::go));
}

TEST(KeyMap, StoredActionKeysLoadOneByOneAndAutomatedRunsWriteNothing)
{
    struct Case {
        const char* name;
        SettingsStore::Json stored;
        std::map<ShowAction, KeyStroke> loaded;
    };
    // Entries that are text are judged singly: " G " is trimmed and lowered to "g", while an
    // unknown action or a blank key drops out alone. A value that is not text, such as 5, discards
    // the valid "go" beside it too.
    const Case cases[] = {
        {"good entries, normalised",
         {{"go", " G "}, {"stop", "home"}},
         {{ShowAction::go, KeyStroke("g")}, {ShowAction::stop, KeyStroke("home")}}},
        {"unknown action and keyless value dropped",
         {{"go", "g"}, {"jump", "j"}, {"stop", "  "}},
         {{ShowAction::go, KeyStroke("g")}}},
        {"one value that is no text: nothing", {{"go", "g"}, {"stop", 5}}, {}},
        {"not a dictionary", SettingsStore::Json::array({"go"}), {}},
    };
    for (const auto& c : cases) {
        SettingsStore settings;
        // The store is filled before the controller exists, because the keys are read while it is
        // constructed.
        settings.setJson(KeyMapController::settingsKey, c.stored);
        KeyMapController keys(settings, KeyMapController::Options{false});
        EXPECT_EQ(keys.actionMappings(), c.loaded) << c.name;
    }

    // An automated run binds as usual but must leave the settings without even an empty entry.
    KeyMapRig automated(true);
    automated.keys.bind(KeyStroke("g"), KeyMapTarget::forAction(ShowAction::go));
    EXPECT_FALSE(automated.settings.contains(KeyMapController::settingsKey));
}

} // namespace
} // namespace brevant
