// The lists and texts of the Keys, MIDI, Remote and Link settings pages.
#include <gtest/gtest.h>

#include "App/Settings/ControlPageModel.h"
#include "App/Settings/NetworkPageText.h"

namespace brevant {
namespace {

using namespace ControlPageModel;
using namespace NetworkPageText;

Track cue(const std::string& name, std::vector<Section> sections = {})
{
    Track track;
    track.name = name;
    track.sections = std::move(sections);
    return track;
}

Section section(const std::string& name, std::optional<std::string> hotkey)
{
    Section s;
    s.name = name;
    s.hotkey = std::move(hotkey);
    return s;
}

TEST(KeysPageModel, CueKeysReadInKeyOrderWithTheirLabels)
{
    // The ids are random, so the map holds these keys in a random order and the order below can
    // only come from sortedCueKeys.
    const char* tokens[] = {"f10", "num1", "a", "0", "f2", "2"};
    std::map<Uuid, KeyStroke> mappings;
    for (const char* token : tokens)
        mappings.emplace(Uuid::random(), KeyStroke(token));
    QStringList shown;
    for (const auto& [id, key] : sortedCueKeys(mappings))
        shown << keyText(key);
    // Number-row digits come first in keyboard order, with 0 after 2, then letters, keypad keys
    // and function keys. F2 stands before F10 because function keys sort by number, where plain
    // text would put "f10" first.
    EXPECT_EQ(shown, (QStringList{"Key 2", "Key 0", "Key A", "Key Num 1", "Key F2", "Key F10"}));
    EXPECT_EQ(keyStatusText(std::nullopt), "Not mapped");
    EXPECT_EQ(keyStatusText(KeyStroke("f5")), "Key F5");
}

TEST(KeysPageModel, SectionRowsFollowTheRunningOrderAndNameEverySection)
{
    Show show;
    // Four kinds of section: a named one with a key, an unnamed one with a key, one without a key
    // and one whose key is only spaces. The last two get no row, and the unnamed one is shown as
    // "Section".
    Track intro = cue("Intro", {section("Chorus", "c"), section("", "num1"), section("Bridge", std::nullopt),
                                section("Blank", "  ")});
    Track outside = cue("Encore", {section("Coda", "x")});
    Track closer = cue("Closer", {section("Verse", "v")});
    show.tracks = TrackList({intro, outside, closer});

    std::vector<QString> labels;
    for (const auto& row : sectionKeyRows(show))
        labels.push_back(row.label + " / " + keyText(row.key));
    // No setlist is active yet, so the rows follow the order of the tracks in the show.
    EXPECT_EQ(labels, (std::vector<QString>{"Intro — Chorus / Key C", "Intro — Section / Key Num 1",
                                            "Encore — Coda / Key X", "Closer — Verse / Key V"}));

    // A setlist lists only its cues' sections, in its order, each once.
    Setlist setlist;
    // The setlist reverses the two cues and leaves out "Encore", so both its order and its
    // selection show in the rows.
    setlist.trackIDs = {closer.id, intro.id};
    show.setlists = {setlist};
    show.activeSetlistID = setlist.id;
    labels.clear();
    for (const auto& row : sectionKeyRows(show))
        labels.push_back(row.label);
    EXPECT_EQ(labels, (std::vector<QString>{"Closer — Verse", "Intro — Chorus", "Intro — Section"}));
}

TEST(KeysPageModel, ClashesNameTheOtherHolderEvenOutsideTheSetlist)
{
    Show show;
    // Each of these keys meets one other holder below: "c" the Play / Pause action, "num1" the key
    // "1" of the cue One, and "x" a mapping whose cue does not exist.
    Track intro = cue("Intro", {section("Chorus", "c"), section("Count", "num1")});
    Track outside = cue("Encore", {section("Coda", "x")});
    Track one = cue("One");
    show.tracks = TrackList({intro, outside, one});
    Setlist setlist;
    // Only Intro is in the setlist, so a clash found for Encore proves that the search covers the
    // whole show.
    setlist.trackIDs = {intro.id};
    show.setlists = {setlist};
    show.activeSetlistID = setlist.id;
    const TrackNames names(show);
    const Uuid gone = Uuid::random();

    const std::map<ShowAction, KeyStroke> actions{{ShowAction::playPause, KeyStroke("c")}};
    const std::map<Uuid, KeyStroke> cues{{one.id, KeyStroke("1")}, {gone, KeyStroke("x")}};
    const auto clashes = KeyClash::all(show, cues, actions);

    const auto chorus = clashOf(clashes, intro.sections[0].id);
    ASSERT_TRUE(chorus);
    // An action is introduced with "Also", a cue with "Also fires". The ending is the same for
    // both, because the section takes the key while its cue plays.
    EXPECT_EQ(clashText(*chorus, names), "Also Play / Pause — the section wins while its cue plays");
    // The keypad 1 of a section answers to the number-row 1 of a cue.
    const auto count = clashOf(clashes, intro.sections[1].id);
    ASSERT_TRUE(count);
    EXPECT_EQ(clashText(*count, names), "Also fires One — the section wins while its cue plays");
    // Worked out for sections outside the setlist too; a cue the show lacks is "Unknown track".
    const auto coda = clashOf(clashes, outside.sections[0].id);
    ASSERT_TRUE(coda);
    EXPECT_EQ(clashText(*coda, names), "Also fires Unknown track — the section wins while its cue plays");
    EXPECT_EQ(trackName(show, gone), "Unknown track");
    EXPECT_EQ(trackName(show, one.id), "One");
}

TEST(MidiPageModel, CueMappingsFollowDocumentOrderThenLabelWithUnknownCuesLast)
{
    Show show;
    Track first = cue("First");
    Track second = cue("Second");
    show.tracks = TrackList({first, second});
    // The setlist's order does not count.
    Setlist setlist;
    // The reverse of the show's order, so the result would start with Second if the setlist were
    // followed.
    setlist.trackIDs = {second.id, first.id};
    show.setlists = {setlist};
    show.activeSetlistID = setlist.id;
    // Cues the show lacks share one place, ordered by label text.
    const std::map<Uuid, MidiKey> mappings{
        {Uuid::random(), {MidiKey::Kind::note, 0, 60}}, {Uuid::random(), {MidiKey::Kind::note, 1, 100}},
        {Uuid::random(), {MidiKey::Kind::cc, 0, 5}},    {second.id, {MidiKey::Kind::cc, 15, 7}},
        {first.id, {MidiKey::Kind::note, 0, 60}},
    };
    // Takes the names from the show once, and both the sorting and the labels below look ids up in
    // it.
    const TrackNames names(show);
    QStringList shown;
    for (const auto& [id, key] : sortedTrackMappings(names, mappings))
        shown << names.name(id) + " " + midiKeyText(key);
    // Channels are stored from 0 and shown from 1, so 15 reads "Ch 16". The unknown cues compare
    // as text: "CC5" before "N100" before "N60", although 100 is the higher note.
    EXPECT_EQ(shown, (QStringList{"First N60 · Ch 1", "Second CC7 · Ch 16", "Unknown track CC5 · Ch 1",
                                  "Unknown track N100 · Ch 2", "Unknown track N60 · Ch 1"}));
    // The status text leaves out the channel that the list shows.
    EXPECT_EQ(midiStatusText(MidiKey{MidiKey::Kind::note, 0, 60}), "Mapped to N60");
    EXPECT_EQ(midiStatusText(std::nullopt), "Not mapped");
}

TEST(LinkPageText, RoundTripNamesAndDifferences)
{
    // Times are rounded to whole milliseconds with halves going up: 0.0125 s is 12.5 ms and reads
    // "13 ms". Whatever rounds to 0 reads "< 1 ms", so 0.4 ms does and 0.5 ms does not.
    const struct {
        double seconds;
        const char* text;
    } trips[] = {{0.0004, "< 1 ms"}, {0.0005, "1 ms"}, {0.0125, "13 ms"}, {0.2, "200 ms"}, {0, "< 1 ms"}};
    for (const auto& trip : trips)
        EXPECT_EQ(roundTripText(trip.seconds), trip.text) << trip.seconds;

    // At most four names are written out and the rest are counted: six names leave 2 more. A fifth
    // name is already counted, not written.
    EXPECT_EQ(list({"A", "B", "C", "D", "E", "F"}), "“A”, “B”, “C”, “D” and 2 more");
    EXPECT_EQ(list({"A", "B", "C", "D", "E"}), "“A”, “B”, “C”, “D” and 1 more");
    EXPECT_EQ(list({"A", "B"}), "“A”, “B”");

    // A difference with three empty lists means that the shows match.
    EXPECT_EQ(differenceText({}), "This computer holds the main's show.");
    EXPECT_FALSE(differs({}));
    // The first list feeds "missing here" and the third "differ here". The middle one is empty and
    // must leave no trace in the sentence, not even a separator.
    const LinkShowSignature::Difference difference{{"A", "B"}, {}, {"C"}};
    EXPECT_TRUE(differs(difference));
    EXPECT_EQ(differenceText(difference), "Not the main's show — missing here: “A”, “B”; levels, fades or triggers "
                                          "differ here: “C”. Get the show from the main.");
    EXPECT_EQ(followingText({}), "No backup is following. On the backup computer, choose Backup here and pick this "
                                 "computer.");
    EXPECT_EQ(followingText({"Lara", "Ben"}), "Following: Lara, Ben");
}

TEST(LinkPageText, MainPickerItems)
{
    using Items = std::vector<PickerItem>;
    // The second main has an empty show name, so its item must be the bare name without a dash.
    const std::vector<LinkController::FoundMain> found{{"Stage", "Tour"}, {"Spare", ""}};
    // Each item pairs the text shown with the value that picking it stores: "Stage — Tour" stores
    // just "Stage". The lists are compared whole, so order counts too.
    const struct {
        const char* name;
        std::vector<LinkController::FoundMain> found;
        std::string address;
        Items items;
    } cases[] = {
        {"none found", {}, "", {{"None found", ""}}},
        {"found, with and without show", found, "", {{"Stage — Tour", "Stage"}, {"Spare", "Spare"}}},
        {"found main picked", found, "Stage", {{"Stage — Tour", "Stage"}, {"Spare", "Spare"}}},
        {"typed address",
         found,
         "10.0.0.5:9000",
         {{"Stage — Tour", "Stage"}, {"Spare", "Spare"}, {"10.0.0.5:9000", "10.0.0.5:9000"}}},
        {"typed address, none found", {}, "10.0.0.5", {{"10.0.0.5", "10.0.0.5"}}},
    };
    // An address that matches a found main adds no item. One that matches none is appended last,
    // so the current choice stays in the list, and it replaces "None found" when nothing was
    // found.
    for (const auto& c : cases)
        EXPECT_EQ(mainPickerItems(c.found, c.address), c.items) << c.name;
}

TEST(LinkPageText, TransferLinePerStateAndRole)
{
    using T = LinkController::TransferStatus;
    using Role = LinkController::Role;
    using Tone = StatusLine::Tone;
    // The flag after the tone is true while a transfer runs and false once it has ended. Sizes use
    // decimal units and are rounded: 1500 bytes are 1.5 KB and read "2 KB", where units of 1024
    // would give 1 KB. A transfer in the state `sending` reads "Receiving" on the backup, so the
    // role picks the verb there. The received line names the folder, "Tour 2", and not the file
    // "Tour.bv". A failure text is passed on unchanged, even when it looks like markup.
    const struct {
        std::optional<T> transfer;
        Role role;
        std::optional<TransferLine> line;
        bool canPull;
    } cases[] = {
        {std::nullopt, Role::backup, std::nullopt, true},
        {T::of(T::Kind::preparing), Role::backup, TransferLine{{"Packaging the show…", Tone::secondary}, true}, false},
        {T::progress(T::Kind::receiving, 1500, 2000000), Role::backup,
         TransferLine{{"Receiving 2 KB of 2 MB", Tone::secondary}, true}, false},
        {T::progress(T::Kind::sending, 1500, 2000000), Role::main,
         TransferLine{{"Sending 2 KB of 2 MB", Tone::secondary}, true}, false},
        {T::progress(T::Kind::sending, 1500, 2000000), Role::backup,
         TransferLine{{"Receiving 2 KB of 2 MB", Tone::secondary}, true}, false},
        {T::of(T::Kind::received, "/home/op/Documents/Brevant Link/Tour 2/Tour.bv"), Role::backup,
         TransferLine{{"Received “Tour 2” — every file checks out.", Tone::verified}, false}, true},
        {T::of(T::Kind::failed, "<img src=x> went away"), Role::backup,
         TransferLine{{"<img src=x> went away", Tone::warning}, false}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transferLine(c.transfer, c.role), c.line);
        // Pulling is possible when nothing has been transferred yet or the last transfer ended,
        // well or badly, but not while one runs. With false as the first argument it is refused in
        // every one of these states.
        EXPECT_EQ(canPullShow(true, c.transfer), c.canPull);
        EXPECT_FALSE(canPullShow(false, c.transfer));
    }
}

TEST(RemotePageText, StatusLineAndAddressTexts)
{
    using Tone = StatusLine::Tone;
    // A problem wins over everything else and shows even while the remote is off. Without one, the
    // line tells listening from starting, and a remote that is off has no line at all. Only a
    // count of 1 takes the singular "device".
    const struct {
        std::optional<std::string> problem;
        bool enabled;
        bool listening;
        std::int64_t clients;
        std::optional<StatusLine> line;
    } cases[] = {
        {"Choose a port between 1 and 65535.", true, false, 0,
         StatusLine{"Choose a port between 1 and 65535.", Tone::warning}},
        {"Port taken", false, false, 0, StatusLine{"Port taken", Tone::warning}},
        {std::nullopt, true, true, 0, StatusLine{"Listening — 0 devices connected.", Tone::secondary}},
        {std::nullopt, true, true, 1, StatusLine{"Listening — 1 device connected.", Tone::secondary}},
        {std::nullopt, true, true, 2, StatusLine{"Listening — 2 devices connected.", Tone::secondary}},
        {std::nullopt, true, false, 0, StatusLine{"Starting…", Tone::secondary}},
        {std::nullopt, false, false, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remoteStatus(c.problem, c.enabled, c.listening, c.clients), c.line);

    // The kind decides the title: a self-assigned address puts its own wording before the last
    // field, a sharing one ignores that field, and Wi-Fi shows it as it is.
    const RemoteAddress self{"169.254.3.4", "eth1", RemoteAddress::Kind::selfAssigned, "Ethernet"};
    const RemoteAddress sharing{"10.42.0.1", "br0", RemoteAddress::Kind::sharing, "br0"};
    const RemoteAddress wifi{"192.168.1.20", "wlan0", RemoteAddress::Kind::wifi, "Wi-Fi"};
    EXPECT_EQ(addressTitle(self), "Self-assigned · Ethernet");
    EXPECT_EQ(addressTitle(sharing), "Internet Sharing");
    EXPECT_EQ(addressTitle(wifi), "Wi-Fi");
    EXPECT_TRUE(addressExplanation(wifi).isEmpty());
    EXPECT_TRUE(addressExplanation(self).startsWith("Only for a device connected straight to this computer"));
}

TEST(NetworkPageText, TypedPortsAreWholeNumbersWithinSixtyFourBits)
{
    // typedPort only parses, so 70000 and -1 come back as numbers although no port can have them.
    // The range from 1 to 65535 is checked separately by isNetworkPort, which lets a caller tell a
    // wrong number from text that is no number.
    EXPECT_EQ(typedPort("53001"), 53001);
    EXPECT_EQ(typedPort("70000"), 70000);
    EXPECT_EQ(typedPort("-1"), -1);
    EXPECT_EQ(typedPort("abc"), std::nullopt);
    // Twenty nines are beyond the largest signed 64-bit value, about 9.2e18, and must give no
    // value instead of a wrapped one.
    EXPECT_EQ(typedPort("99999999999999999999"), std::nullopt);
    EXPECT_EQ(typedPort("80.5"), std::nullopt);
    EXPECT_TRUE(isNetworkPort(1));
    EXPECT_TRUE(isNetworkPort(65535));
    EXPECT_FALSE(isNetworkPort(0));
    EXPECT_FALSE(isNetworkPort(70000));
}

} // namespace
} // namespace brevant
