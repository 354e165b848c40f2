// Show signature, trigger hold, clock and the PIN gate.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "App/Access/RemoteGate.h"
#include "App/Link/LinkClock.h"
#include "App/Link/LinkController.h"
#include "App/Link/LinkShowSignature.h"
#include "App/Link/LinkTriggerHold.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

// Builds the cue the signature tests vary. Cue and lane are both 12.5 s long with no trim, so the
// expected timeline text is short and each test can change one field and see what moves.
Track kickCue()
{
    Track t;
    t.name = "Kick";
    t.duration = 12.5;
    Lane lane;
    lane.url = FileUrl::fromPath("/media/Kick.wav");
    lane.fileDuration = 12.5;
    t.lanes.push_back(lane);
    return t;
}

// A half millisecond moves away from zero on both sides: 0.0005 s is 0.5 ms and gives 1, while
// -0.0005 s gives -1. The 0.0025 s case tells this apart from rounding to the even neighbour,
// since 2.5 ms must give 3 and not 2.
TEST(LinkShowSignature, MillisecondsRoundHalvesAwayFromZero)
{
    const std::pair<double, const char*> cases[] = {{0.0005, "1"},    {-0.0005, "-1"}, {0.0025, "3"},
                                                    {1.2344, "1234"}, {12.5, "12500"}, {-0.25, "-250"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(LinkShowSignature::ms(seconds), text) << seconds;
    // Whole numbers keep a decimal part, so 1 is written as 1.0. The exact text matters because it
    // is hashed: two machines writing the same value differently would get different digests.
    EXPECT_EQ(LinkShowSignature::numberText(1), "1.0");
    EXPECT_EQ(LinkShowSignature::numberText(0.25), "0.25");
    EXPECT_EQ(LinkShowSignature::numberText(-6), "-6.0");
}

TEST(LinkShowSignature, TimelineLinesFollowTheCue)
{
    Track t = kickCue();
    // The lane line carries the file name without its folder, so the same audio stored under
    // another path gives the same text.
    EXPECT_EQ(LinkShowSignature::digestLines(t),
              (std::vector<std::string>{"in=0 out=12500", "lane 0 Kick.wav 12500 0 0 0"}));
    // An end point that is set replaces the duration as the out value: 10 s gives out=10000, where
    // the untouched cue gave out=12500 from its 12.5 s.
    t.endSeconds = 10;
    EXPECT_EQ(LinkShowSignature::digestLines(t).front(), "in=0 out=10000");
    t.endSeconds = 0;

    Track two = kickCue();
    two.lanes.push_back(two.lanes.front());
    // A hidden lane has no line, but the lanes after it keep their own index. With lane 0 hidden,
    // the remaining line still starts with lane 1 instead of being renumbered.
    two.lanes[0].hidden = true;
    const auto lines = LinkShowSignature::digestLines(two);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "lane 1 Kick.wav 12500 0 0 0");

    Track loops = kickCue();
    Loop late;
    late.startSeconds = 10;
    late.endSeconds = 11;
    Loop early;
    early.startSeconds = 5;
    early.endSeconds = 6;
    early.enabled = false;
    loops.loops = {late, early};
    const auto loopLines = LinkShowSignature::digestLines(loops);
    EXPECT_EQ(loopLines[2], "loop " + early.id.toString() + " 5000 6000");
    EXPECT_EQ(loopLines[3], "loop " + late.id.toString() + " 10000 11000");
    // Switching a loop off leaves its timeline line in place. The switch shows up in the mix lines
    // instead, as "on 0", so it moves the mix digest.
    const auto mix = LinkShowSignature::mixDigestLines(loops);
    EXPECT_NE(std::find(mix.begin(), mix.end(), "loop " + early.id.toString() + " on 0"), mix.end());
}

// Two digests split a cue's content. A volume change moves the mix digest alone, a trim moves the
// timeline digest alone, and a new name moves neither. A field written into the wrong list would
// report the wrong kind of difference between two machines.
TEST(LinkShowSignature, EachChangeMovesOnlyItsDigest)
{
    const Track base = kickCue();
    Track louder = base;
    louder.lanes[0].volume = 0.5;
    Track trimmed = base;
    trimmed.lanes[0].trimStartSeconds = 1;
    Track renamed = base;
    renamed.name = "Other";
    EXPECT_EQ(LinkShowSignature::digest(louder), LinkShowSignature::digest(base));
    EXPECT_NE(LinkShowSignature::mixDigest(louder), LinkShowSignature::mixDigest(base));
    EXPECT_NE(LinkShowSignature::digest(trimmed), LinkShowSignature::digest(base));
    EXPECT_EQ(LinkShowSignature::mixDigest(trimmed), LinkShowSignature::mixDigest(base));
    EXPECT_EQ(LinkShowSignature::digest(renamed), LinkShowSignature::digest(base));
    EXPECT_EQ(LinkShowSignature::mixDigest(renamed), LinkShowSignature::mixDigest(base));

    // The cue has automation switched on but was given no automation points, so there is nothing
    // to write and no line may start with "fade ".
    Track automated = base;
    automated.volumeAutomationEnabled = true;
    const auto lines = LinkShowSignature::mixDigestLines(automated);
    EXPECT_TRUE(
        std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("fade ", 0) == 0; }));
}

// Hashes the same lines with the sha256sum command, which gives a reference independent of the
// code under test. The command has to be installed on the machine that runs this test.
TEST(LinkShowSignature, DigestsMatchSha256sumOfTheWrittenLines)
{
    QTemporaryDir dir;
    Track t = kickCue();
    MidiTrigger note;
    note.timeSeconds = 1;
    t.midiTriggers.push_back(note);
    t.beatgridEnabled = true;
    for (const auto& lines : {LinkShowSignature::digestLines(t), LinkShowSignature::mixDigestLines(t)}) {
        const std::string path = dir.filePath("lines").toStdString();
        {
            // The stream lives in its own block so that it is closed, and its data written out,
            // before sha256sum reads the file. Opening it again for the second list truncates the
            // first.
            std::ofstream out(path, std::ios::binary);
            // Lines are joined by a newline with none after the last one. A trailing newline would
            // be hashed too and give another digest.
            for (std::size_t i = 0; i < lines.size(); ++i)
                out << (i ? "\n" : "") << lines[i];
        }
        QProcess sum;
        sum.start("sha256sum", {QString::fromStdString(path)});
        // Waits without a time limit. The result is false if the process could not start, and the
        // assertion then ends the test here.
        ASSERT_TRUE(sum.waitForFinished(-1));
        // The command prints the digest as 64 hex characters followed by the file name, so the
        // rest is cut off.
        const std::string expected = sum.readAllStandardOutput().left(64).toStdString();
        EXPECT_EQ(LinkShowSignature::sha256(lines), expected);
    }
}

// The difference is asked of the main's signature with the backup's as argument, and the lists
// hold the names of the main's cues. Cues are paired by id, so an equal name would not pair two of
// them.
TEST(LinkShowSignature, DifferenceNamesTheMainsCues)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random();
    LinkShowSignature mainShow;
    mainShow.cues = {{a, "Same", "1", "m"}, {b, "Moved", "1", "m"}, {c, "Louder", "1", "m"}, {d, "Missing", "1", "m"}};
    LinkShowSignature mine;
    // Against the main, cue b differs in its third field, the timeline digest, and is listed as
    // changed. Cue c differs in its fourth, the mix digest, and is listed as mixChanged. Cue d has
    // no partner and is missing. "Extra" has an id the main doesn't know and appears in none of
    // the lists.
    mine.cues = {
        {a, "Same", "1", "m"}, {b, "Moved", "2", "m"}, {c, "Louder", "1", "x"}, {Uuid::random(), "Extra", "1", "m"}};
    const auto diff = mainShow.difference(mine);
    EXPECT_EQ(diff.missing, std::vector<std::string>{"Missing"});
    EXPECT_EQ(diff.changed, std::vector<std::string>{"Moved"});
    EXPECT_EQ(diff.mixChanged, std::vector<std::string>{"Louder"});
    mine.cues[2].mix = "";
    EXPECT_TRUE(mainShow.difference(mine).mixChanged.empty());
}

TEST(LinkTriggerHold, MatchesReportsAndHandsOverLateTriggers)
{
    // Wraps a MIDI trigger with a chosen id, because the id is what pairs a held trigger with the
    // main's report.
    const auto trigger = [](Uuid id) {
        MidiTrigger t;
        t.id = id;
        return LinkTriggerHold::Trigger{t};
    };
    const Uuid x = Uuid::random();
    LinkTriggerHold hold;
    // The backup gets to the trigger first and holds it. The main's report 0.2 s later settles it,
    // and the report is used up as well, so nothing stays behind on either side.
    hold.hold(trigger(x), 10.0);
    hold.mainFired(x, 10.2);
    EXPECT_TRUE(hold.held.empty());
    EXPECT_TRUE(hold.reports.empty());

    // The other order: the report comes first and waits. The trigger arriving 0.5 s later consumes
    // it and is not held.
    hold.mainFired(x, 5.0);
    hold.hold(trigger(x), 5.5);
    EXPECT_TRUE(hold.held.empty());
    // A new report is needed because the last one was consumed. At 8.1 it is 3.1 s old and no
    // longer counts, so the trigger is held.
    hold.mainFired(x, 5.0);
    hold.hold(trigger(x), 8.1);
    EXPECT_EQ(hold.held.size(), 1u);

    // The ids differ on purpose, so age alone can remove the entry. A trigger held at 1.0 survives
    // a report at 4.0, exactly 3 s later, and goes at 4.000001.
    LinkTriggerHold exact;
    exact.hold(trigger(Uuid::random()), 1.0);
    exact.mainFired(Uuid::random(), 4.0);
    EXPECT_EQ(exact.held.size(), 1u);
    exact.mainFired(Uuid::random(), 4.000001);
    EXPECT_TRUE(exact.held.empty());

    LinkTriggerHold late;
    std::vector<Uuid> ids;
    // Entries are put straight into held, so the four times stand as given without hold() having a
    // say.
    for (double at : {97.9, 99.4, 99.6, 100.8}) {
        ids.push_back(Uuid::random());
        late.held.push_back({trigger(ids.back()), at});
    }
    // Taking at 100.0 returns 99.6 and 100.8 in order, while 97.9 and 99.4 are too old to be sent
    // late. All four leave held, so a later call can't hand out the stale ones.
    const auto taken = late.take(100.0, 101.0);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].id(), ids[2]);
    EXPECT_EQ(taken[1].id(), ids[3]);
    EXPECT_TRUE(late.held.empty());

    // The same trigger can be held twice, for instance when a loop passes it again. One report
    // settles one entry, the oldest, so the entry from 2 remains.
    LinkTriggerHold twice;
    twice.hold(trigger(x), 1);
    twice.hold(trigger(x), 2);
    twice.mainFired(x, 2.5);
    ASSERT_EQ(twice.held.size(), 1u);
    EXPECT_EQ(twice.held[0].at, 2);
}

// A sample is the local send time, the main's time and the local receive time. The main's time is
// assumed to belong to the middle of the round trip, so a short trip leaves less room for error.
TEST(LinkClock, TrustsTheShortestRoundTrip)
{
    LinkClock clock;
    // Without a sample there is no estimate. Both calls return an empty value, which callers have
    // to check before dereferencing.
    EXPECT_FALSE(clock.roundTrip());
    EXPECT_FALSE(clock.mainTime(1));
    // The trip takes 0.2 s, its middle is 10.1 and the offset is 500.0 - 10.1 = 489.9. Local time
    // 11.0 therefore reads as 500.9 on the main.
    clock.add(10.0, 500.0, 10.2);
    EXPECT_NEAR(*clock.roundTrip(), 0.2, 1e-9);
    EXPECT_NEAR(*clock.mainTime(11.0), 500.9, 1e-9);

    // A trip of exactly 0.5 s is accepted and 0.5001 s is refused. So are a reply received before
    // it was sent and a main time that is not a number, which leaves one sample.
    LinkClock bounds;
    bounds.add(0, 1, 0.5);
    bounds.add(0, 1, 0.5001);
    bounds.add(1, 1, 0.9);
    bounds.add(0, std::nan(""), 0.1);
    EXPECT_EQ(bounds.samples.size(), 1u);

    // Trips of 0.5, 0.25 and 0.25 s: the shortest wins, and of two equal ones the earlier sample
    // is used. These values are exact in binary, so the tie is a real one.
    LinkClock order;
    order.add(0, 1, 0.5);
    order.add(1, 5, 1.25);
    order.add(2, 9, 2.25);
    EXPECT_EQ(*order.mainTime(0), order.samples[1].offset);

    // At most 32 samples are kept. The first has by far the shortest trip, 0.001 s, but the 32
    // that follow push it out. The best trip becomes 0.1 s, so an old lucky sample can't hold the
    // offset forever.
    LinkClock full;
    full.add(0, 0, 0.001);
    for (int i = 1; i <= 32; ++i)
        full.add(i, i, i + 0.1);
    EXPECT_EQ(full.samples.size(), 32u);
    EXPECT_NEAR(*full.roundTrip(), 0.1, 1e-9);
}

// The time is passed in by the caller, so the lock can be tested to the second without waiting.
TEST(RemoteGate, LocksAfterFiveWrongPinsForSixtySeconds)
{
    RemoteGate gate;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gate.check("0000", "1234", "a", 0), RemoteGate::Verdict::wrong);
    // The right PIN after four wrong ones is accepted and wipes the count. The five wrong tries
    // that follow therefore start from zero.
    EXPECT_EQ(gate.check("1234", "1234", "a", 0), RemoteGate::Verdict::accepted);
    EXPECT_TRUE(gate.failures().empty());

    // The fifth wrong try is itself still answered with wrong. The lock it sets, from 10 to 70,
    // shows from the next attempt on.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gate.check("0000", "1234", "a", 10), RemoteGate::Verdict::wrong);
    // While the lock stands even the right PIN is refused, and another address is not affected by
    // it.
    EXPECT_EQ(gate.check("1234", "1234", "a", 69.9), RemoteGate::Verdict::locked);
    EXPECT_EQ(gate.check("1234", "1234", "b", 20), RemoteGate::Verdict::accepted);
    EXPECT_EQ(gate.failures().at("a").until, 70);
    // At exactly 70 the lock is over. The wrong try is judged again and opens a new count of 1
    // instead of adding to the old five.
    EXPECT_EQ(gate.check("0000", "1234", "a", 70), RemoteGate::Verdict::wrong);
    EXPECT_EQ(gate.failures().at("a").count, 1);
}

// A full table never refuses an address that made no wrong guess: past 256 entries a wrong PIN
// keeps only the locked addresses.
TEST(RemoteGate, AFullTableNeverLocksOutANewcomer)
{
    RemoteGate gate;
    // Two kinds of entry go in first: four wrong tries, one short of a lock, and then five, which
    // lock the second address until 60.
    for (int i = 0; i < 4; ++i)
        gate.judge(false, "10.0.0.1", 0);
    for (int i = 0; i < 5; ++i)
        gate.judge(false, "10.0.0.2", 0);
    // Spread over time, so that the burst across addresses never trips.
    for (int i = 0; i < 254; ++i)
        gate.judge(false, "10.1.0." + std::to_string(i), 100 + 4 * i);
    // 2 + 254 entries fill the table exactly. One wrong PIN every 4 s makes about 15 in a minute,
    // below the limit of 20.
    ASSERT_EQ(gate.failures().size(), 256u);
    EXPECT_EQ(gate.judge(true, "10.2.0.1", 1200), RemoteGate::Verdict::accepted);
    // This would be entry 257 and sets off the pruning. The one lock ended at 60, long before
    // 1201, so nothing is kept, not even the entry of this guess.
    gate.judge(false, "10.1.1.1", 1201);
    EXPECT_TRUE(gate.failures().empty()) << "pruned to the addresses locked at that moment";
}

// Many addresses together: past 20 wrong PINs in a minute, addresses never admitted wait a minute,
// the right PIN included; addresses admitted before are not held up.
TEST(RemoteGate, ABurstAcrossAddressesPausesNewcomers)
{
    RemoteGate gate;
    // Admitted before the burst, which is what exempts this address from the pause below.
    EXPECT_EQ(gate.judge(true, "192.168.1.20", 0), RemoteGate::Verdict::accepted);
    // Each guess comes from another address, so no single address gets near its own limit of five.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(gate.judge(false, "10.0.0." + std::to_string(i), 1 + i), RemoteGate::Verdict::wrong);
    EXPECT_FALSE(gate.paused(21));
    // The 21st wrong PIN in the minute is still answered with wrong, but it starts the pause,
    // which runs from 22 to 82.
    EXPECT_EQ(gate.judge(false, "10.0.1.1", 22), RemoteGate::Verdict::wrong);
    EXPECT_TRUE(gate.paused(22));

    // The pause includes 81.9 and is over at 82. The ::ffff: form is the IPv4 address admitted
    // earlier, written as IPv6, and is recognised as the same peer.
    const struct {
        const char* address;
        bool matched;
        double now;
        RemoteGate::Verdict verdict;
    } cases[] = {
        {"10.0.2.1", true, 30, RemoteGate::Verdict::locked},
        {"10.0.2.2", false, 81.9, RemoteGate::Verdict::locked},
        {"192.168.1.20", true, 40, RemoteGate::Verdict::accepted},
        {"::ffff:192.168.1.20", true, 41, RemoteGate::Verdict::accepted},
        {"10.0.2.1", true, 82, RemoteGate::Verdict::accepted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gate.judge(c.matched, c.address, c.now), c.verdict) << c.address << " at " << c.now;
    EXPECT_FALSE(gate.paused(82));
    EXPECT_EQ(gate.failures().count("10.0.2.2"), 0u) << "a paused attempt is not counted";
}

// One IPv6 /64 is one peer, whichever interface identifier each guess comes from.
TEST(RemoteGate, AnIpv6PrefixIsCountedAsOneAddress)
{
    RemoteGate gate;
    // Five guesses from five addresses, ::2 to ::6, all inside one /64. Together they reach the
    // limit that locks a single IPv4 address.
    for (int i = 2; i < 7; ++i)
        gate.check("0000", "1234", "fd00:db8:1::" + std::to_string(i), 0);
    EXPECT_EQ(gate.check("1234", "1234", "fd00:db8:1::99", 1), RemoteGate::Verdict::locked);
    // ::7 made no guess of its own but shares the locked prefix, while fd00:db8:2 is another /64
    // and is still free.
    EXPECT_TRUE(gate.addressLocked("fd00:db8:1::7", 1));
    EXPECT_EQ(gate.check("1234", "1234", "fd00:db8:2::2", 1), RemoteGate::Verdict::accepted);
}

TEST(RemoteGate, AddressKeys)
{
    // An IPv4 address in IPv6 form is reduced to the plain one, other IPv6 addresses to their
    // first 64 bits, and the zone after % is dropped. Text that is no address is its own key, so
    // it can still be counted.
    const std::pair<const char*, const char*> cases[] = {{"::ffff:192.168.1.5", "192.168.1.5"},
                                                         {"192.168.1.5", "192.168.1.5"},
                                                         {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
                                                         {"fe80::1%eth0", "fe80::/64"},
                                                         {"?", "?"}};
    for (const auto& [address, key] : cases)
        EXPECT_EQ(RemoteGate::addressKey(address), key) << address;
}

TEST(RemoteGate, OriginMustNameTheHostAndTheHostThisMachine)
{
    const std::vector<std::string> names = {"booth", "booth.local"};
    struct Case {
        std::optional<std::string> origin, host;
        bool allowed;
    };
    // A request without an Origin is allowed. Otherwise its host and port must equal the Host
    // header, ignoring case, and no default port is filled in: booth.local against booth.local:80
    // is refused. Matching headers are not enough, as the host must also be an IP address,
    // localhost or one of the given names.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {"", "evil.example", true},
        {"http://192.168.1.5:8080", "192.168.1.5:8080", true},
        {"http://BOOTH.local:8080", "booth.local:8080", true},
        {"http://booth.local", "booth.local:80", false},
        {"null", "booth.local", false},
        {"http://x", std::nullopt, false},
        {"http://[fe80::1]:8080", "[fe80::1]:8080", true},
        {"http://localhost:8080", "localhost:8080", true},
        // DNS rebinding: the attacker's name in both headers.
        {"http://evil.example:8080", "evil.example:8080", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteGate::originAllowed(c.origin, c.host, names), c.allowed)
            << c.origin.value_or("<none>") << " / " << c.host.value_or("<none>");
}

// Only four digits can be typed on a backup: a stored PIN that is anything else is replaced by a
// drawn one, and a valid one is kept.
TEST(LinkPin, AStoredPinIsKeptOnlyWhenItIsFourDigits)
{
    // The PIN is text, not a number, so the leading zero of 0427 is kept. Arabic-Indic digits are
    // digits in Unicode but not the ASCII ones asked for, and a space doesn't count either.
    const struct {
        const char* stored;
        bool kept;
    } cases[] = {
        {"0427", true},  {"abcd", false}, {"123", false}, {"12345", false}, {"\u0661\u0662\u0663\u0664", false},
        {"12 4", false}, {"", false}};
    for (const auto& c : cases) {
        SettingsStore settings;
        settings.setString("linkPIN", c.stored);
        const LinkController link(settings, {});
        EXPECT_TRUE(LinkController::isValidPIN(link.pin())) << c.stored << " -> " << link.pin();
        // A drawn PIN can't equal a refused one by chance, because the refused texts are not four
        // digits, so this comparison gives the same result on each run.
        EXPECT_EQ(link.pin() == c.stored, c.kept) << c.stored;
    }
    SettingsStore none;
    EXPECT_TRUE(LinkController::isValidPIN(LinkController(none, {}).pin()));
}

} // namespace
} // namespace brevant
