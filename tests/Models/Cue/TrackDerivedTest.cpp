/*
 * Checks the values a cue works out from its stored fields: its name, audio files, length, audible
 * lanes, pre-roll, clicks, playlist slots and loop limits. The helpers build lanes, grids and
 * render descriptions with just the fields a case needs, leaving the rest at their defaults. Many
 * tests change one cue step by step, so a later expectation depends on the assignments above it
 * and the order of the lines matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "Models/Cue/Track.h"

using namespace brevant;

namespace {

Lane fileLane(const std::string& path, double duration = 10, double offset = 0)
{
    Lane lane;
    lane.url = FileUrl::fromPath(path);
    lane.fileDuration = duration;
    lane.offsetSeconds = offset;
    return lane;
}

Lane flags(bool muted, bool soloed, bool hidden)
{
    Lane lane;
    lane.muted = muted;
    lane.soloed = soloed;
    lane.hidden = hidden;
    return lane;
}

// At 120 bpm a beat lasts 0.5 s and a bar of four beats 2 s, which the pre-roll figures below rely
// on.
Track gridCue(double bpm = 120)
{
    Track cue;
    cue.beatgridEnabled = true;
    cue.bpm = bpm;
    return cue;
}

GeneratedAudio renderOf(GeneratedAudio::Kind kind, bool sectionCountIns = false)
{
    GeneratedAudio generated;
    generated.kind = kind;
    generated.sectionCountIns = sectionCountIns;
    return generated;
}

} // namespace

// The order of preference shows here: a non-empty name, even a blank one, then "Playlist" for a
// playlist cue, then the first lane file without its last extension, then "Empty Cue".
TEST(TrackDerived, DisplayName)
{
    Track cue;
    cue.name = " ";
    EXPECT_EQ(cue.displayName(), " ");
    cue.name.clear();
    EXPECT_EQ(cue.displayName(), "Empty Cue");
    cue.lanes = {Lane{}, fileLane("/Media/Song.final.wav")};
    EXPECT_EQ(cue.displayName(), "Song.final");
    cue.playlist = Playlist{};
    PlaylistTitle title;
    title.url = FileUrl::fromPath("/Media/Other.wav");
    cue.playlist->titles = {title};
    EXPECT_EQ(cue.displayName(), "Playlist");
}

TEST(TrackDerived, AudioFilesOfPlaylistAndLaneCues)
{
    Track cue;
    Lane hidden = fileLane("/m/b.wav");
    hidden.hidden = true;
    Lane generated = fileLane("/m/c.caf");
    generated.generated = renderOf(GeneratedAudio::Kind::click);
    cue.lanes = {fileLane("/m/a.wav"), Lane{}, hidden, generated};
    // Hidden and generated lanes still contribute their files; the empty lane adds none.
    EXPECT_EQ(cue.audioURLs().size(), 3u);
    EXPECT_TRUE(cue.hasAudio());

    // Once a playlist is set, the lanes no longer count, even though they still hold files.
    cue.playlist = Playlist{};
    EXPECT_TRUE(cue.audioURLs().empty());
    EXPECT_FALSE(cue.hasAudio());
    cue.playlist->titles = {PlaylistTitle{}};
    EXPECT_TRUE(cue.hasAudio()); // a title without a file still counts
    EXPECT_TRUE(cue.audioURLs().empty());
    EXPECT_FALSE(cue.fileMissing());
}

TEST(TrackDerived, FileMissingAsksTheFileSystem)
{
    // The random part keeps runs that share the temporary directory apart.
    const auto folder = std::filesystem::temp_directory_path() / ("track-test-" + Uuid::random().toString());
    std::filesystem::create_directories(folder / "sub");
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // cue looks for it.
    std::ofstream(folder / "a.wav") << "x";
    Track cue;
    cue.lanes = {fileLane((folder / "a.wav").string()), fileLane((folder / "sub").string())};
    EXPECT_FALSE(cue.fileMissing()); // a folder passes
    cue.lanes.push_back(fileLane((folder / "gone.wav").string()));
    EXPECT_TRUE(cue.fileMissing());
    // A failed EXPECT does not leave the test, so the folder is still removed then.
    std::filesystem::remove_all(folder);
}

TEST(TrackDerived, LaneDuration)
{
    Track cue;
    EXPECT_EQ(cue.laneDuration(), 0);
    Lane trimmed = fileLane("/a.wav", 10, 2);
    trimmed.trimStartSeconds = 3;
    trimmed.trimEndSeconds = 4;
    Lane hiddenLong = fileLane("/b.wav", 100);
    hiddenLong.hidden = true;
    cue.lanes = {trimmed, hiddenLong};
    // The offset of 2 plus the file's 10 s gives 12. The trims do not shorten it, and the hidden
    // lane of 100 s is left out.
    EXPECT_EQ(cue.laneDuration(), 12);

    Lane click = fileLane("/click.caf", 50);
    click.generated = renderOf(GeneratedAudio::Kind::click);
    cue.lanes.push_back(click);
    EXPECT_EQ(cue.laneDuration(), 12); // ordinary audio wins
    cue.lanes = {click, Lane{}};
    EXPECT_EQ(cue.laneDuration(), 50); // only a render: its length
}

// Solo beats mute: a lane with both is heard and the plain one beside it falls silent. Without a
// solo, mute alone decides. A hidden lane stays silent even when soloed.
TEST(TrackDerived, LaneAudibility)
{
    using Flags = std::vector<bool>;
    EXPECT_EQ(Track::laneAudibility({flags(true, false, false), flags(false, true, true)}), (Flags{false, false}));
    EXPECT_EQ(Track::laneAudibility({flags(true, true, false), flags(false, false, false)}), (Flags{true, false}));
    EXPECT_EQ(Track::laneAudibility({flags(true, false, false), flags(false, false, false)}), (Flags{false, true}));
    EXPECT_EQ(Track::laneAudibility({}), Flags{});

    // The whole list is needed to judge one lane, because a solo elsewhere can silence it.
    const std::vector<Lane> lanes{flags(false, true, false), flags(false, false, false)};
    EXPECT_TRUE(Track::laneIsAudible(lanes[0], lanes));
    EXPECT_FALSE(Track::laneIsAudible(lanes[1], lanes));

    Track cue;
    cue.lanes = {flags(false, false, false), flags(true, false, false), flags(false, false, false)};
    // The third lane is left out because its id is passed in, the second because it is muted.
    // Muting does not affect visibleLanes, which still returns all three.
    const auto shown = cue.overviewLanes({cue.lanes[2].id});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, cue.lanes[0].id);
    EXPECT_EQ(cue.visibleLanes().size(), 3u);
}

TEST(TrackDerived, PreRollAndCountIn)
{
    Track cue = gridCue();
    cue.timecodePreRollEnabled = true;
    // Zero bars still gives 2 s, the length of one bar at 120 bpm; two bars give 4 s.
    cue.timecodePreRollBars = 0;
    EXPECT_EQ(cue.effectivePreRollSeconds(), 2.0);
    cue.timecodePreRollBars = 2;
    EXPECT_EQ(cue.effectivePreRollSeconds(), 4.0);
    // Without a grid the bar count is passed over and the seconds apply, with negative values
    // raised to 0.
    cue.beatgridEnabled = false;
    cue.timecodePreRollSeconds = -1;
    EXPECT_EQ(cue.effectivePreRollSeconds(), 0);
    cue.timecodePreRollSeconds = 3;
    EXPECT_EQ(cue.effectivePreRollSeconds(), 3);
    cue.beatgridEnabled = true;
    cue.timecodePreRollEnabled = false;
    EXPECT_EQ(cue.effectivePreRollSeconds(), 0);

    Track seconds = gridCue();
    seconds.timecodePreRollEnabled = true;
    seconds.preRollClickEnabled = true;
    EXPECT_TRUE(seconds.playsPreRollClick());
    // The choice is -1 for a pre-roll in seconds, 0 for none and otherwise the number of bars.
    // countInBars has a value for the last kind, not for the other two.
    EXPECT_EQ(seconds.countInChoice(), -1);
    EXPECT_EQ(seconds.countInBars(), std::nullopt);
    seconds.timecodePreRollSeconds = 0;
    EXPECT_EQ(seconds.countInChoice(), 0);
    EXPECT_EQ(seconds.countInBars(), std::nullopt);

    // The copy still has 0 seconds, so the result of 1 comes from the bars: -3 is raised to one
    // bar.
    Track bars = seconds;
    bars.timecodePreRollBars = -3;
    EXPECT_EQ(bars.countInChoice(), 1);
    EXPECT_EQ(bars.countInBars(), 1);
    bars.timecodePreRollEnabled = false;
    EXPECT_EQ(bars.countInChoice(), 0);
}

TEST(TrackDerived, UnusableTempiNeverGiveEndlessPreRolls)
{
    // Dividing by the smallest positive double overflows to infinity, so a test for bpm > 0 would
    // not be enough to keep four bars finite.
    for (const double bpm : {0.0, -120.0, std::numeric_limits<double>::denorm_min()}) {
        Track cue = gridCue(bpm);
        cue.timecodePreRollEnabled = true;
        cue.timecodePreRollBars = 4;
        cue.preRollClickEnabled = true;
        cue.liveClickEnabled = true;
        EXPECT_FALSE(cue.beatGridUsable()) << bpm;
        // With the grid unusable, the 4 bars are dropped and the default pre-roll of 2 seconds
        // takes over.
        EXPECT_EQ(cue.effectivePreRollSeconds(), 2.0) << bpm;
        EXPECT_FALSE(cue.playsPreRollClick()) << bpm;
        EXPECT_FALSE(cue.playsLiveClick()) << bpm;
    }
    Track noLines = gridCue();
    // The tempo is valid here; a line spacing of zero bars is enough to make the grid unusable.
    noLines.beatgridBars = 0;
    EXPECT_FALSE(noLines.beatGridUsable());
}

TEST(TrackDerived, ClickDecisions)
{
    Track cue = gridCue();
    cue.liveClickEnabled = true;
    cue.lanes = {Lane{}, Lane{}};
    EXPECT_TRUE(cue.playsLiveClick());
    // The index has to match the lane's place in the cue. Another index, one past the end or none
    // at all gives false.
    EXPECT_TRUE(cue.playsLiveClick(cue.lanes[1], 1));
    EXPECT_FALSE(cue.playsLiveClick(cue.lanes[1], 0));
    EXPECT_FALSE(cue.playsLiveClick(cue.lanes[1], 2));
    EXPECT_FALSE(cue.playsLiveClick(cue.lanes[1], std::nullopt));

    Section verse;
    verse.timeSeconds = 8;
    verse.countInBars = 2;
    Section chorus;
    chorus.timeSeconds = 20;
    cue.sections = {verse, chorus};
    // With no rendered click in the lanes, the live click runs through the whole cue, so the
    // verse's two count-in bars are not reported.
    EXPECT_TRUE(cue.clickPlaysThroughout());
    EXPECT_FALSE(cue.sectionCountInsHeard());
    EXPECT_EQ(cue.countInBars(verse), std::nullopt);

    // A render without a file does not count; the first rendered click with a file does.
    Lane unrendered;
    unrendered.generated = renderOf(GeneratedAudio::Kind::click, false);
    Lane guide = fileLane("/g.caf");
    guide.generated = renderOf(GeneratedAudio::Kind::guide);
    Lane click = fileLane("/c.caf");
    click.generated = renderOf(GeneratedAudio::Kind::click, true);
    // The unrendered click comes first and has sectionCountIns off, so the checks below would fail
    // if it were picked. The guide has a file but is of the wrong kind.
    cue.lanes = {unrendered, guide, click};
    ASSERT_TRUE(cue.renderedClick());
    EXPECT_TRUE(cue.renderedClick()->sectionCountIns);
    EXPECT_TRUE(cue.sectionCountInsHeard());
    EXPECT_FALSE(cue.clickPlaysThroughout());
    EXPECT_EQ(cue.countInBars(verse), 2);
    EXPECT_FALSE(cue.playsLiveClick(cue.lanes[2], 2)); // the lane holds a file
    EXPECT_EQ(cue.sectionCountIns(), (std::vector<Track::SectionCountIn>{{8, 2}, {20, std::nullopt}}));

    // The rendered click is still in its lane, but with the live click off the section times
    // remain and their bars are gone.
    cue.liveClickEnabled = false;
    EXPECT_EQ(cue.sectionCountIns(), (std::vector<Track::SectionCountIn>{{8, std::nullopt}, {20, std::nullopt}}));
}

TEST(TrackDerived, PlaylistSlotIndex)
{
    Track cue;
    cue.playlist = Playlist{};
    EXPECT_EQ(cue.playlistSlotIndex(0, 1), std::nullopt); // no lanes
    cue.lanes = {Lane{}, Lane{}, Lane{}};
    // The two arguments are lane indices already in use, and the first lane not among them is
    // returned: 0 and 1 leave 2.
    EXPECT_EQ(cue.playlistSlotIndex(0, 1), 2u);
    EXPECT_EQ(cue.playlistSlotIndex(std::nullopt, 0), 1u);
    EXPECT_EQ(cue.playlistSlotIndex(std::nullopt, std::nullopt), 0u);
    cue.lanes.pop_back();
    // Both remaining lanes are in use, so the index falls back to 0 rather than to nothing.
    EXPECT_EQ(cue.playlistSlotIndex(0, 1), 0u);
    cue.playlist.reset();
    EXPECT_EQ(cue.playlistSlotIndex(0, 1), std::nullopt);
}

// A playlist title is played as an ordinary cue: identity, level, crossfade, notes and timecode
// start come from the playlist cue, while grid, loops, sections and triggers do not carry over.
// The values set here differ from the defaults, so a field that is wrongly kept or reset shows up.
TEST(TrackDerived, PlaylistTitleTrack)
{
    Track cue;
    cue.name = "Walk-in";
    cue.volume = 0.7;
    cue.crossfadeEnabled = true;
    cue.crossfadeInSeconds = 5;
    cue.notes = "House lights";
    cue.autoplay = true;
    cue.skip = true;
    cue.colorHex = "#123456";
    cue.timecodeStartSeconds = 7200;
    cue.beatgridEnabled = true;
    cue.bpm = 90;
    cue.sections = {Section{}};
    cue.loopCue = true;
    cue.playlist = Playlist{};
    cue.lanes = {fileLane("/x.wav"), Lane{}};
    cue.lanes[1].muted = true;

    PlaylistTitle title;
    title.url = FileUrl::fromPath("/Music/One.wav");
    title.relativePath = "Media/One.wav";
    title.fileDuration = 180;
    title.channelCount = 1;

    const Track played = cue.playlistTitleTrack(title, 1, 0.5);
    EXPECT_EQ(played.id, cue.id);
    EXPECT_EQ(played.name, "Walk-in");
    EXPECT_EQ(played.volume, 0.7);
    EXPECT_TRUE(played.crossfadeEnabled);
    EXPECT_EQ(played.crossfadeInSeconds, 5);
    EXPECT_EQ(played.notes, "House lights");
    EXPECT_TRUE(played.autoplay && played.skip);
    EXPECT_EQ(played.colorHex, "#123456");
    EXPECT_EQ(played.timecodeStartSeconds, 7200);
    EXPECT_FALSE(played.isPlaylist());
    EXPECT_FALSE(played.beatgridEnabled);
    // The 90 bpm of the cue is not taken over; this is the default tempo.
    EXPECT_EQ(played.bpm, 120);
    EXPECT_FALSE(played.loopCue);
    EXPECT_TRUE(played.sections.empty());
    EXPECT_EQ(played.duration, 180);
    EXPECT_EQ(played.endSeconds, 180);
    EXPECT_EQ(played.startSeconds, 0);
    EXPECT_EQ(played.fade, (FadeSettings{0.01, 0.01}));
    EXPECT_FALSE(played.guideEnabled || played.midiTriggersEnabled || played.oscTriggersEnabled);

    ASSERT_EQ(played.lanes.size(), 2u);
    // Lanes compare with their ids, so a default lane needs the original id before it can stand
    // for an emptied one.
    Lane emptyFirst;
    emptyFirst.id = cue.lanes[0].id;
    EXPECT_EQ(played.lanes[0], emptyFirst);
    EXPECT_EQ(played.lanes[1].id, cue.lanes[1].id);
    EXPECT_EQ(played.lanes[1].url, title.url);
    EXPECT_EQ(played.lanes[1].relativePath, title.relativePath);
    EXPECT_EQ(played.lanes[1].fileDuration, 180);
    EXPECT_EQ(played.lanes[1].channelCount, 1);
    EXPECT_EQ(played.lanes[1].volume, 0.5);
    EXPECT_FALSE(played.lanes[1].muted);

    // With a slot below or above the two lanes, no lane receives the title, yet the cue keeps the
    // title's length.
    for (const std::int64_t outside : {std::int64_t{-1}, std::int64_t{2}}) {
        const Track silent = cue.playlistTitleTrack(title, outside, 0.5);
        EXPECT_FALSE(silent.hasAudio()) << outside;
        EXPECT_EQ(silent.duration, 180) << outside;
    }
}

TEST(TrackDerived, LoopRoomAndClamping)
{
    Track cue;
    cue.duration = 100;
    Loop before;
    before.startSeconds = 0;
    before.endSeconds = 10.0005; // ends just after the loop's start: still bounds it
    Loop self;
    self.startSeconds = 10;
    self.endSeconds = 20;
    Loop overlapping;
    overlapping.startSeconds = 19;
    overlapping.endSeconds = 25; // overlaps by a second: ignored
    Loop after;
    after.startSeconds = 40;
    after.endSeconds = 50;
    cue.loops = {before, self, overlapping, after};

    EXPECT_EQ(cue.loopGap(self.id), (TimeBounds{10.0005, 40}));
    // An unknown id gets the whole cue as its gap, although the clamping calls return nullopt for
    // one.
    EXPECT_EQ(cue.loopGap(Uuid::random()), (TimeBounds{0, 100}));

    // The loop keeps at least 0.05 s: a start of 25 stops at 19.95, before the end at 20, and an
    // end of 5 stops at 10.05.
    EXPECT_EQ(cue.clampedLoopStart(self.id, 2), (TimeSpan{10.0005, 20}));
    EXPECT_EQ(cue.clampedLoopStart(self.id, 25), (TimeSpan{19.95, 20}));
    EXPECT_EQ(cue.clampedLoopEnd(self.id, 5), (TimeSpan{10, 10.05}));
    EXPECT_EQ(cue.clampedLoopEnd(self.id, 60), (TimeSpan{10, 40}));
    // The loop is 10 s long, so starting at 35 would end at 45; it is pushed back until it ends at
    // the bound of 40.
    EXPECT_EQ(cue.clampedLoopMove(self.id, 35), (TimeSpan{30, 40}));
    const auto moved = cue.clampedLoopMove(self.id, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->start, 10.0005);
    // The end is a sum of start and length, so it is compared with room for rounding.
    EXPECT_DOUBLE_EQ(moved->end, 20.0005);
    EXPECT_EQ(cue.clampedLoopStart(Uuid::random(), 1), std::nullopt);

    // A loop longer than its room starts at the lower bound.
    Track tight;
    tight.duration = 100;
    Loop wide;
    wide.startSeconds = 20;
    wide.endSeconds = 60;
    Loop next;
    next.startSeconds = 62;
    next.endSeconds = 70;
    Loop prior;
    prior.endSeconds = 15;
    tight.loops = {prior, wide, next};
    tight.loops[1].startSeconds = 20;
    // The length is 40 and the room 15 to 62, so the latest possible start is 22.
    EXPECT_EQ(tight.clampedLoopMove(wide.id, 50), (TimeSpan{22, 62}));
    tight.loops[1].endSeconds = 120; // past the cue's end: longer than any room
    // The loop now overlaps the next one, which therefore stops bounding it, and the room becomes
    // 15 to 100. The length of 100 is kept, so the end passes the cue's end; a section would be
    // cut to its gap instead.
    EXPECT_EQ(tight.clampedLoopMove(wide.id, 50), (TimeSpan{15, 115}));
}
