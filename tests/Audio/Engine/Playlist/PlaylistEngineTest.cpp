// Playlist cues played by the engine itself: titles one after another on the offline outputs.
#include <QObject>
#include <cmath>
#include <set>

#include "Audio/Engine/EngineTestSupport.h"
#include "Audio/Engine/Playlist/PlaylistRandom.h"
#include "Models/Common/Constraint.h"

namespace brevant {
namespace {

using testing::EngineRig;
using testing::Media;

// An engine rig with one playlist cue and a record of what the engine reports. Tests fill the cue
// through addTitle() and playlist() first and then load it. The clock and the signal handlers hold
// this, so the rig has to stay where it was constructed.
struct PlaylistRig {
    EngineRig rig;
    Media media;
    Track cue;
    std::vector<std::string> seen; // titles in the order they were loaded
    std::vector<std::string> notices;
    int ends = 0;
    int timecodeStops = 0;

    explicit PlaylistRig(std::shared_ptr<PlaylistRandom> random = nullptr)
    {
        // The engine again, now with the playlist's random source.
        rig.engine.reset();
        // The outputs made for the first engine are dropped once that engine is gone, so the list
        // holds nothing but those of the engine built below.
        rig.devices->outputs.clear();
        PlaybackEngine::Options options;
        options.schedulerTiming = CueScheduler::Timing::manual;
        // The engine reads its time from the rig, so a test moves it by advancing the rig and does
        // not depend on how fast the machine runs.
        options.clock = [this] { return rig.clockSeconds; };
        options.devices = rig.devices;
        options.playlistRandom = std::move(random);
        rig.engine = std::make_unique<PlaybackEngine>(rig.settings, options);

        // The cue itself has one empty lane and no length; what sounds comes from its titles.
        cue = testing::cueWith({std::nullopt}, 0);
        cue.name = "Set list";
        cue.playlist = Playlist{};
        cue.playlist->repeats = false;
        QObject::connect(&engine(), &PlaybackEngine::reachedEnd, [this] { ++ends; });
        QObject::connect(&engine(), &PlaybackEngine::timecodeStopped, [this] { ++timecodeStops; });
        QObject::connect(&engine(), &PlaybackEngine::playlistTitleChanged, [this] {
            // Leaving the playlist also changes the title, to none, and adds nothing here. A title
            // loaded a second time is listed again.
            if (const auto& title = engine().playlistTitle()) {
                seen.push_back(title->displayName());
            }
        });
        QObject::connect(&engine(), &PlaybackEngine::noticeChanged, [this] {
            // A notice being cleared is not recorded, so the last entry is the last text shown.
            if (const auto& text = engine().notice()) {
                notices.push_back(*text);
            }
        });
    }

    PlaybackEngine& engine() { return *rig.engine; }
    Playlist& playlist() { return *cue.playlist; }

    // A title whose every sample is `level`, on the given channels only (none: both).
    PlaylistTitle addTitle(const std::string& name, double seconds, float level, std::optional<int> onlyChannel = {})
    {
        // The name is also the file name, so two titles of one rig need different names or the
        // second would overwrite the audio of the first.
        const auto path = media.folder.path() / (name + ".wav");
        // The length is rounded to whole frames, 0.4 s giving 19200, so that a product falling
        // just short of a whole number does not lose a frame.
        testing::writeWav(
            path, 48000, 2, static_cast<std::int64_t>(std::llround(seconds * 48000)),
            [=](std::int64_t, int channel) { return !onlyChannel || channel == *onlyChannel ? level : 0.0f; });
        PlaylistTitle title;
        title.name = name;
        title.url = FileUrl::fromPath(path.string());
        title.fileDuration = seconds;
        playlist().titles.push_back(title);
        // The result is a copy, good for its id. Changes meant for the cue have to go through
        // playlist().titles.
        return title;
    }

    void playFor(double seconds)
    {
        rig.play();
        rig.advance(seconds);
    }
};

TEST(PlaylistEngine, PlaysItsTitlesInOrderAndEndsAfterTheLast)
{
    PlaylistRig p;
    p.addTitle("One", 0.4, 0.1f);
    p.addTitle("Two", 0.4, 0.2f);
    p.addTitle("Three", 0.4, 0.3f);
    p.engine().load(p.cue);
    EXPECT_EQ(p.engine().currentCueID(), p.cue.id);
    EXPECT_TRUE(p.engine().playlistIsLoaded());
    EXPECT_DOUBLE_EQ(p.engine().duration(), 0.4);

    // Stops counted while loading are dropped, so the count checked at the end covers this one run
    // of play.
    p.timecodeStops = 0;
    int positionsSent = 0;
    QObject::connect(&p.engine(), &PlaybackEngine::timecodeTicked, [&](double, double) { ++positionsSent; });
    QObject::connect(&p.engine(), &PlaybackEngine::transportTicked, [&](double) { ++positionsSent; });
    p.rig.play();
    // What each title sounds like a little after it began.
    std::vector<float> heard;
    std::size_t titles = 0;
    double listenAt = 0;
    // The three titles need about 1.2 s. The limit on the clock ends the loop if the end never
    // comes, and the checks below then report it.
    while (p.ends == 0 && p.rig.clockSeconds < 1003) {
        p.rig.advance(0.005);
        // A longer list means a new title has begun. Its level is read 0.15 s later, clear of the
        // change and well within its 0.4 s; a listenAt of 0 means that no reading is due.
        if (p.seen.size() != titles) {
            titles = p.seen.size();
            listenAt = p.rig.clockSeconds + 0.15;
        }
        if (listenAt > 0 && p.rig.clockSeconds >= listenAt) {
            heard.push_back(p.rig.captured(0).back());
            listenAt = 0;
        }
        if (p.seen.size() < 3) {
            EXPECT_EQ(p.ends, 0) << "the end comes only after the last title";
        }
        EXPECT_EQ(p.engine().currentCueID(), p.cue.id) << "titles keep the playlist cue current";
    }
    EXPECT_EQ(p.seen, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(p.ends, 1);
    EXPECT_EQ(p.timecodeStops, 1) << "a change of title is no stop";
    EXPECT_EQ(positionsSent, 0) << "a playlist sends no timecode";
    EXPECT_FALSE(p.engine().isPlaying());

    ASSERT_EQ(heard.size(), 3u);
    EXPECT_NEAR(heard[0], 0.1f, 1e-3f);
    EXPECT_NEAR(heard[1], 0.2f, 1e-3f);
    EXPECT_NEAR(heard[2], 0.3f, 1e-3f);
}

// Two titles of 2 s with a crossfade of 1 s: the second has to start 1 s into the first, and the
// power of the two together has to stay level until the first is gone.
TEST(PlaylistEngine, CrossfadeStartsTheNextTitleAtTheCrossfadePointWithEqualPower)
{
    PlaylistRig p;
    p.playlist().crossfadeEnabled = true;
    p.playlist().crossfadeSeconds = 1.0;
    // Equal levels on separate channels: the power of the mix is the sum of both sides' power.
    p.addTitle("Left", 2.0, 0.5f, 0);
    p.addTitle("Right", 2.0, 0.5f, 1);
    p.engine().load(p.cue);
    const double started = p.rig.clockSeconds;
    p.rig.play();
    // A tail appears when the outgoing title is handed over to fade out beside the new one. The
    // limit lies past the end of the first title, so a missing crossfade fails the assertion
    // instead of hanging the test.
    while (p.engine().tail() == nullptr && p.rig.clockSeconds < started + 2.5) {
        p.rig.advance(0.005);
    }
    ASSERT_NE(p.engine().tail(), nullptr);
    // The engine acts on its ticks and the loop looks every 5 ms, so the hand-over may be seen one
    // tick and one step late, with 1 ms to spare.
    EXPECT_NEAR(p.rig.clockSeconds - started, 1.0, PlaybackEngine::tickInterval + 0.006)
        << "the hand-over comes at the title's end less the crossfade";
    EXPECT_EQ(p.seen, (std::vector<std::string>{"Left", "Right"}));
    EXPECT_TRUE(p.engine().isPlaying());
    EXPECT_LT(p.engine().currentTime(), 0.05) << "the next title starts from its top";

    // Right after each tick both sides carry gains of the same instant.
    int checked = 0;
    int overlapping = 0;
    while (p.engine().tail() != nullptr) {
        p.rig.advance(0.005);
        // Steps that do not end exactly on a tick are passed over. After one that does, another 5
        // ms is rendered, so the samples read below were made with the gains set by that tick.
        if (p.rig.sinceTick != 0 || p.engine().tail() == nullptr) {
            continue;
        }
        p.rig.advance(0.005);
        const float left = p.rig.captured(0).back();
        const float right = p.rig.captured(1).back();
        // The reference 0.25 is the power of one side at full level, 0.5 squared. Halfway through
        // an equal-power fade both sides are near 0.354, and 0.125 + 0.125 gives 0 dB; a linear
        // fade would have 0.25 on each side and drop to about -3 dB.
        const double db = 10 * std::log10((double(left) * left + double(right) * right) / 0.25);
        // Near either end of the fade one side is almost silent, so only readings with both sides
        // clearly sounding count as overlap.
        if (left > 0.05f && right > 0.05f) {
            EXPECT_NEAR(db, 0.0, 0.1) << "left " << left << " right " << right;
            ++overlapping;
        }
        ++checked;
    }
    // Without these counts the test would pass even if the loop had compared nothing.
    EXPECT_GT(checked, 20);
    EXPECT_GT(overlapping, 20);
    p.rig.advance(0.3);
    EXPECT_NEAR(p.rig.captured(1).back(), 0.5f, 1e-3f);
    EXPECT_NEAR(p.rig.captured(0).back(), 0.0f, 1e-3f);
}

TEST(PlaylistEngine, OnlyTheLastTitleOffersItsCrossfadePointToTheNextCue)
{
    PlaylistRig p;
    p.playlist().crossfadeEnabled = true;
    p.playlist().crossfadeSeconds = 1.0;
    p.addTitle("One", 2.0, 0.2f);
    p.addTitle("Two", 2.0, 0.2f);
    // The fade into the next cue differs from the 1 s between titles, so the value offered shows
    // which of the two was used.
    p.engine().setNextCrossfadeSeconds(0.5);
    std::vector<std::pair<double, std::size_t>> offers; // (crossfade, titles seen by then)
    p.engine().setCrossfadeTakeOver([&](double seconds) {
        offers.emplace_back(seconds, p.seen.size());
        return true;
    });
    p.engine().load(p.cue);
    p.rig.play();
    // The second title starts at 1.0 s, so by 1.7 s the first has passed its own crossfade point,
    // and an offer made for it would be in the list.
    p.rig.advance(1.7);
    EXPECT_EQ(p.seen, (std::vector<std::string>{"One", "Two"}));
    EXPECT_TRUE(offers.empty());
    // The second title runs from 1.0 s to 3.0 s, so its offer is due at 2.5 s, half a second
    // before its end. This advance reaches 3.3 s, past both.
    p.rig.advance(1.6);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_DOUBLE_EQ(offers[0].first, 0.5);
    EXPECT_EQ(offers[0].second, 2u);
    EXPECT_EQ(p.ends, 1);
}

TEST(PlaylistEngine, AFollowerWaitsBeforeTheNextTitle)
{
    PlaylistRig p;
    p.addTitle("One", 0.3, 0.2f);
    p.addTitle("Two", 0.3, 0.2f);
    p.engine().load(p.cue);
    p.engine().setFollowingLink(true);
    p.engine().startPlaying();
    const double started = p.rig.clockSeconds;
    // A title enters the list when it is loaded, so the loop ends with the change of title itself.
    // The 2 s limit keeps it finite when no change comes.
    while (p.seen.size() < 2 && p.rig.clockSeconds < started + 2) {
        p.rig.advance(0.005);
    }
    ASSERT_EQ(p.seen.size(), 2u);
    // The title runs dry at 0.3 s; the follower holds it for 0.6 s more.
    EXPECT_NEAR(p.rig.clockSeconds - started, 0.9, 2 * PlaybackEngine::tickInterval);
}

// Each case plays titles of 0.25 s for 1.3 s, enough for the four that the repeating case expects
// and for the others to reach their end.
TEST(PlaylistEngine, RepeatAndSkipDecideWhatFollows)
{
    struct Case {
        const char* name;
        std::vector<bool> skip;
        bool repeats;
        std::vector<std::string> expected; // the first titles played
        int ends;
    };
    const std::vector<Case> cases = {
        {"without repeat the cue ends after the last", {false, false}, false, {"T1", "T2"}, 1},
        {"with repeat play returns to the first", {false, false}, true, {"T1", "T2", "T1", "T2"}, 0},
        {"a title marked skip is passed over", {false, true, false}, false, {"T1", "T3"}, 1},
        {"titles after the current one all skipped: the cue ends", {false, true, true}, false, {"T1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistRig p;
        p.playlist().repeats = c.repeats;
        for (std::size_t i = 0; i < c.skip.size(); ++i) {
            p.addTitle("T" + std::to_string(i + 1), 0.25, 0.2f);
            // The flag is set on the title in the cue, since addTitle() returns a copy, and before
            // the load that hands the cue to the engine.
            p.playlist().titles.back().skip = c.skip[i];
        }
        p.engine().load(p.cue);
        p.playFor(1.3);
        ASSERT_GE(p.seen.size(), c.expected.size());
        EXPECT_EQ(std::vector<std::string>(p.seen.begin(), p.seen.begin() + c.expected.size()), c.expected);
        // A repeating cue goes on past the expected titles within the 1.3 s, so only its beginning
        // can be compared. A cue that ends must have played exactly the list.
        if (c.ends > 0) {
            EXPECT_EQ(p.seen, c.expected);
        }
        EXPECT_EQ(p.ends, c.ends);
        EXPECT_EQ(p.engine().isPlaying(), c.ends == 0);
    }
}

TEST(PlaylistEngine, MissingTitleFilesAreSkippedOrEndTheCue)
{
    struct Case {
        const char* name;
        std::vector<bool> missing;
        std::vector<std::string> expected;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"the next title with a file plays", {false, true, false}, {"T1", "T3"}, "Skipped a missing title: T2"},
        {"nothing left to play ends the cue",
         {false, true},
         {"T1"},
         "No title of this playlist can be played — files missing: Set list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistRig p;
        for (std::size_t i = 0; i < c.missing.size(); ++i) {
            p.addTitle("T" + std::to_string(i + 1), 0.25, 0.2f);
        }
        p.engine().load(p.cue);
        // The files are removed after the load, so the first title starts as usual and the gap is
        // met when the missing title's turn comes.
        for (std::size_t i = 0; i < c.missing.size(); ++i) {
            if (c.missing[i]) {
                std::filesystem::remove(p.playlist().titles[i].url->path());
            }
        }
        p.playFor(1.0);
        // A missing title must not appear as loaded, not even briefly, since each change to a
        // title is recorded.
        EXPECT_EQ(p.seen, c.expected);
        ASSERT_FALSE(p.notices.empty());
        EXPECT_EQ(p.notices.back(), c.notice);
        // The notice has to outlast the end of the cue, so that it can still be read once play has
        // stopped.
        EXPECT_EQ(p.engine().notice(), c.notice);
        EXPECT_EQ(p.ends, 1);
        EXPECT_FALSE(p.engine().isPlaying());
    }
}

TEST(PlaylistEngine, ShuffledPassesPlayEveryTitleOnceAndNeverRepeatAtTheSeam)
{
    // If each pass were drawn without regard to the one before, it would open with the title just
    // played one time in four. A single seed could miss that by luck.
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        PlaylistRig p(std::make_shared<PlaylistSystemRandom>(seed));
        p.playlist().shuffle = true;
        p.playlist().repeats = true;
        for (int i = 1; i <= 4; ++i) {
            p.addTitle("T" + std::to_string(i), 0.15, 0.2f);
        }
        p.engine().load(p.cue);
        p.rig.play();
        // Eight titles make two full passes of four, about 1.2 s of play.
        while (p.seen.size() < 8 && p.rig.clockSeconds < 1003) {
            p.rig.advance(0.005);
        }
        ASSERT_GE(p.seen.size(), 8u);
        const std::set<std::string> all = {"T1", "T2", "T3", "T4"};
        // Four entries that form a set of four different names contain each name once. The fifth
        // entry opens the second pass, so entries 3 and 4 are the seam.
        EXPECT_EQ(std::set<std::string>(p.seen.begin(), p.seen.begin() + 4), all);
        EXPECT_EQ(std::set<std::string>(p.seen.begin() + 4, p.seen.begin() + 8), all);
        EXPECT_NE(p.seen[3], p.seen[4]);
    }
}

// The gain is the distance from the measured loudness to the target, turned into a factor: from
// -20 to -16 is +4 dB, and 10^(4/20) is 1.5849. From -40 it would be +24 dB, a factor near 15.8,
// and the highest track level caps it.
TEST(PlaylistEngine, LoudnessMatchSetsTheTitleGain)
{
    struct Case {
        const char* name;
        std::optional<double> lufs;
        std::optional<double> peakDb;
        std::optional<double> truePeakDb;
        double gain;
    };
    // The last three cases each have one unusable measurement and expect a gain of exactly 1. In
    // two of them the loudness of -20 is known and would alone give 1.5849, so one bad value is
    // enough to leave the title as it is.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"raised to the target", -20, -4, -6, 1.5849},
        {"held under the true-peak ceiling", -10, -1, -1, 0.5012},
        {"never above the highest cue level", -40, -30, -30, Constraint::maxTrackAmplitude},
        {"a measurement missing", -20, std::nullopt, -6, 1.0},
        {"a measurement not a number", nan, -4, -6, 1.0},
        {"an infinite measurement", -20, -4, -std::numeric_limits<double>::infinity(), 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistRig p;
        p.playlist().loudnessMatch = true;
        p.playlist().targetLufs = -16;
        p.addTitle("T1", 1.0, 0.05f);
        // The reference points into the cue's list of titles, so no title may be added while it is
        // in use.
        auto& title = p.playlist().titles.back();
        title.lufs = c.lufs;
        title.peakDb = c.peakDb;
        title.truePeakDb = c.truePeakDb;
        p.engine().load(p.cue);
        ASSERT_FALSE(p.engine().lanes().empty());
        EXPECT_NEAR(p.engine().lanes()[0].volume, c.gain, 1e-4);
        p.playFor(0.2);
        // The lane's volume is checked above; this shows that it reaches the output. A level of
        // 0.05 raised by 1.5849 is heard as 0.079, far enough from 0.05 for the tolerance to tell
        // them apart.
        EXPECT_NEAR(p.rig.captured(0).back(), 0.05 * c.gain, 1e-3);
    }
}

// One rig goes through all the moves in turn, so each step starts from the title and the playing
// state the one before it left. A step added in the middle changes what the later ones see.
TEST(PlaylistEngine, OperatorMovesBetweenTitles)
{
    PlaylistRig p;
    p.playlist().crossfadeEnabled = true;
    p.playlist().crossfadeSeconds = 1.0;
    const auto one = p.addTitle("One", 3.0, 0.1f);
    const auto two = p.addTitle("Two", 3.0, 0.2f);
    const auto three = p.addTitle("Three", 3.0, 0.3f);
    p.engine().load(p.cue);
    EXPECT_EQ(p.engine().readoutWindow(&p.cue), (PlaylistPlayback::ReadoutWindow{0, 3.0}));

    // Marked while stopped at the top: play starts the marked title.
    p.engine().playlistPreselect(three.id);
    EXPECT_EQ(p.engine().playlistPreselectedID(), three.id);
    p.playFor(0.2);
    EXPECT_EQ(p.engine().playlistTitle()->id, three.id);
    // The mark is used up by the play that follows it, or the same title would be chosen again.
    EXPECT_FALSE(p.engine().playlistPreselectedID());
    EXPECT_TRUE(p.engine().isPlaying());
    // From here to the check further down, the jump and the steps all happen while playing, and
    // none of them may count as a stop.
    p.timecodeStops = 0;

    // A step while playing crossfades; with repeat off a step back from the first title reloads it.
    p.engine().playlistJump(one.id);
    EXPECT_EQ(p.engine().playlistTitle()->id, one.id);
    p.rig.advance(0.2);
    p.engine().stepTitle(1);
    EXPECT_EQ(p.engine().playlistTitle()->id, two.id);
    // A tail shows that the step fades the old title out beside the new one instead of cutting it.
    EXPECT_NE(p.engine().tail(), nullptr);
    EXPECT_TRUE(p.engine().isPlaying());
    p.rig.advance(0.2);
    // The first step goes from the second title to the first. The second has nothing before it
    // and, without repeat, does not wrap round to the third.
    p.engine().stepTitle(-1);
    p.engine().stepTitle(-1);
    EXPECT_EQ(p.engine().playlistTitle()->id, one.id);
    EXPECT_TRUE(p.engine().isPlaying());
    EXPECT_EQ(p.timecodeStops, 0);

    // Stepping past the last title while playing without repeat ends the cue.
    p.engine().playlistJump(three.id);
    p.engine().stepTitle(1);
    EXPECT_EQ(p.ends, 1);
    EXPECT_FALSE(p.engine().isPlaying());

    // Another cue leaves the playlist; firing the playlist again goes on after the last title started.
    p.engine().load(testing::cueWith({p.media.constant("other.wav", 1.0)}, 1.0));
    // Loading an ordinary cue drops both the title and the session, so nothing of the playlist
    // stays behind in the engine.
    EXPECT_FALSE(p.engine().playlistTitle());
    EXPECT_FALSE(p.engine().playlist().session());
    p.engine().load(p.cue);
    // The third title was the last one started and nothing follows it in the order, so the cue
    // begins again at the first.
    EXPECT_EQ(p.engine().playlistTitle()->id, one.id) << "the order starts anew after the last title";
}

TEST(PlaylistEngine, AnEditedTitleReloadsWithinThePlaylist)
{
    PlaylistRig p;
    p.addTitle("One", 1.0, 0.1f);
    p.addTitle("Two", 1.0, 0.2f);
    Show show;
    LaneSlot slot;
    // The show's lane slot takes the id of the cue's own lane, so that the two match when the
    // engine syncs.
    slot.id = p.cue.lanes[0].id;
    show.laneLayout = {slot};
    show.tracks.push_back(p.cue);
    p.engine().syncLoadedCue(show);
    p.engine().load(p.cue);
    // The step is made while stopped, so the second title is loaded without playing when the edit
    // arrives.
    p.engine().stepTitle(1);
    ASSERT_EQ(p.engine().playlistTitle()->name, "Two");

    // The second title now plays another file.
    Track edited = p.cue;
    const auto other = p.media.constant("replacement.wav", 1.0, 0.4f);
    // Only the file changes. The edited cue is a copy that keeps the ids of the cue and the title,
    // so the sync can recognise both as the ones loaded.
    edited.playlist->titles[1].url = other;
    show.tracks.clear();
    show.tracks.push_back(edited);
    p.engine().syncLoadedCue(show);
    ASSERT_TRUE(p.engine().playlistTitle());
    EXPECT_EQ(p.engine().playlistTitle()->url, other);
    // The title's own record could change without its audio being loaded again, so the URL the
    // engine has loaded is checked as well. The session and the cue id show that the playlist was
    // not left on the way.
    EXPECT_EQ(p.engine().currentURL(), other);
    EXPECT_TRUE(p.engine().playlist().session());
    EXPECT_EQ(p.engine().currentCueID(), p.cue.id);
}

} // namespace
} // namespace brevant
