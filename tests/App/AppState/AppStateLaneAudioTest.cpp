/*
 * Exercises how audio files get into, between and out of the lanes of a cue, with real small WAV
 * files in the rig's folder. A LaneRig builds a show from a list of slot names; tests then call
 * the lanes() operations and compare the file name in each lane with an expected list. Alerts take
 * their answers from the rig's prompter, so an answer has to be queued before the question is
 * shown. Many checks also compare the undo depth, since an operation that changes nothing must
 * record nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "App/AppState/ShowLanes.h"
#include "App/ProjectTestSupport.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;
using Kind = GeneratedAudio::Kind;

// A show of one cue on a layout of the given slots; "Click" and "Guide" take those roles.
struct LaneRig : AppRig {
    // Starts the application state first, because the show is built from scratch but applied as an
    // edit to that state.
    explicit LaneRig(const std::vector<std::string>& layout)
    {
        start();
        Show show = showWithCues({});
        show.laneLayout.clear();
        for (const auto& name : layout) {
            LaneSlot slot;
            slot.name = name;
            // The role depends on the exact slot name here; slots with other names get none.
            if (name == "Click")
                slot.role = Kind::click;
            if (name == "Guide")
                slot.role = Kind::guide;
            show.laneLayout.push_back(slot);
        }
        show.tracks.push_back(namedCue("Song"));
        // Runs after the cue is added, so that the cue gets a lane for every slot; lane(i) throws
        // for an index without one.
        show.normalizeLanes();
        edit(show);
    }
    // Looks the cue up again on each call, so a test sees the result of the last edit or undo.
    const Track& cue() const { return state->show().tracks[0]; }
    const Lane& lane(std::size_t i) const { return cue().lanes.at(i); }
    Uuid id(std::size_t i) const { return lane(i).id; }
    fs::path wav(const std::string& name, int channels = 1)
    {
        // The file made here reads as 0.2 s long, the length that fill() enters by hand and the
        // tests expect.
        return writeTestWav(folder.path() / "in" / name, 9600, channels);
    }
    // Puts a file into lane i as an edit of its own.
    void fill(std::size_t i, const fs::path& file)
    {
        // Sets the lane's file and its length only. The cue's own duration stays as it was, so a
        // test that checks it sees the work of the operation under test.
        Show show = state->show();
        show.tracks.update(0, [&](Track& t) {
            t.lanes[i].url = FileUrl::fromPath(file.string());
            t.lanes[i].fileDuration = 0.2;
        });
        edit(show);
    }
    // One name per lane in slot order, with an empty string for a lane that has no file.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const Lane& l : cue().lanes)
            names.push_back(l.url ? fs::path(l.url->path()).filename().string() : "");
        return names;
    }
};

TEST(LaneAudio, AddingFilesFillsEmptyLanesByNameAndPosition)
{
    // "full" lists the lanes filled beforehand with full.wav, "drop" the files added in one call,
    // "at" the optional target index, and "expected" the file names per slot afterwards.
    struct Case {
        const char* what;
        std::vector<std::string> layout;
        std::vector<std::size_t> full;
        std::vector<std::string> drop;
        std::optional<std::int64_t> at;
        std::vector<std::string> expected;
    };
    // In the first case Keys.wav finds its lane taken and gets a new fourth slot. In the second,
    // ClickTrack.wav cannot have the click lane and takes the empty lane 1, so Bass.wav and
    // Keys.wav need new slots 3 and 4. An explicit index may put a file into the guide lane, and
    // -3 counts as the first lane. "noclick" is no match for the click role, so that file passes
    // over the click lane.
    const Case cases[] = {
        {"by name, then in order, then a new slot",
         {"Click", "Bass", "Keys"},
         {2},
         {"ClickTrack.wav", "Bass.wav", "Keys.wav"},
         std::nullopt,
         {"ClickTrack.wav", "Bass.wav", "full.wav", "Keys.wav"}},
        {"click lane taken",
         {"Click", "Bass", "Keys"},
         {0, 2},
         {"ClickTrack.wav", "Bass.wav", "Keys.wav"},
         std::nullopt,
         {"full.wav", "ClickTrack.wav", "full.wav", "Bass.wav", "Keys.wav"}},
        {"at an index", {"A", "B", "C", "D"}, {}, {"x.wav", "y.wav"}, 2, {"", "", "x.wav", "y.wav"}},
        {"at the guide lane", {"A", "Guide", "B"}, {}, {"Pad.wav"}, 1, {"", "Pad.wav", ""}},
        {"a word only containing click", {"Click", "A"}, {}, {"noclick.wav"}, std::nullopt, {"", "noclick.wav"}},
        {"negative index", {"A", "B"}, {}, {"x.wav"}, -3, {"x.wav", ""}},
    };
    for (const auto& c : cases) {
        LaneRig rig(c.layout);
        for (const std::size_t i : c.full)
            rig.fill(i, rig.wav("full.wav"));
        std::vector<fs::path> urls;
        for (const auto& name : c.drop)
            urls.push_back(rig.wav(name));
        // Read after the lanes are filled, because each fill is a step of its own.
        const std::size_t depth = rig.state->undoDepth();
        const auto ids = rig.state->lanes().addLanes(rig.cue().id, urls, c.at);
        EXPECT_EQ(rig.files(), c.expected) << c.what;
        EXPECT_EQ(ids.size(), c.drop.size()) << c.what;
        // A drop is one step, however many files and new slots it brings.
        EXPECT_EQ(rig.state->undoDepth(), depth + 1) << c.what;
        EXPECT_EQ(rig.state->show().laneLayout.size(), c.expected.size()) << c.what;
        // A new slot is named after its file without the extension, so Keys.wav makes a slot
        // "Keys".
        if (c.expected.size() > c.layout.size()) {
            EXPECT_EQ(rig.state->show().laneLayout.back().name, fs::path(c.drop.back()).stem()) << c.what;
        }
        EXPECT_NEAR(rig.cue().duration, 0.2, 1e-9) << c.what;
        rig.state->undo();
        // The slots the drop created must go with the same undo as its files.
        EXPECT_EQ(rig.state->show().laneLayout.size(), c.layout.size()) << c.what;
    }
}

TEST(LaneAudio, UnreadableFilesAreReportedAfterTheReadableOnes)
{
    LaneRig rig({"A", "B"});
    const fs::path bad = rig.folder.path() / "in" / "bad.wav";
    std::ofstream(bad) << "not audio";
    // One answer for each of the two calls that meet the unreadable file.
    rig.prompter.alertAnswers = {0, 0};
    // The bad file comes first, yet good.wav lands in the first lane: a file that cannot be read
    // uses up no lane.
    EXPECT_EQ(rig.state->lanes().addLanes(rig.cue().id, {bad, rig.wav("good.wav")}, std::nullopt).size(), 1u);
    EXPECT_EQ(rig.files(), (std::vector<std::string>{"good.wav", ""}));
    const Show before = rig.state->show();
    EXPECT_TRUE(rig.state->lanes().addLanes(rig.cue().id, {bad}, std::nullopt).empty());
    // When no file can be read the show stays equal to the one before, with no empty slot left
    // behind.
    EXPECT_EQ(rig.state->show(), before);
    ASSERT_EQ(rig.prompter.alerts.size(), 2u);
    EXPECT_EQ(rig.prompter.alerts[0].title, "File not added");
    EXPECT_NE(rig.prompter.alerts[0].message.find("bad.wav"), std::string::npos);
    // A readable file for an unknown cue adds nothing either.
    EXPECT_TRUE(rig.state->lanes().addLanes(Uuid::random(), {rig.wav("x.wav")}, std::nullopt).empty());
}

TEST(LaneAudio, AFullLayoutLeavesOutFilesThatNeedANewSlot)
{
    LaneRig rig({"A"});
    Show show = rig.state->show();
    show.ensureLaneCount(static_cast<std::int64_t>(Show::maxLaneSlots));
    show.normalizeLanes();
    // A url is enough to make a lane count as taken; the file need not exist. With every lane
    // taken and the slots at their limit, the dropped file has nowhere to go.
    show.tracks.update(0, [](Track& t) {
        for (Lane& lane : t.lanes)
            lane.url = FileUrl::fromPath("/full.wav");
    });
    rig.edit(show);
    EXPECT_TRUE(rig.state->lanes().addLanes(rig.cue().id, {rig.wav("x.wav")}, std::nullopt).empty());
    EXPECT_EQ(rig.state->show().laneLayout.size(), Show::maxLaneSlots);
}

TEST(LaneAudio, LinkingTakesTheFilesLengthAndChannels)
{
    LaneRig rig({"A", "B"});
    Show show = rig.state->show();
    // Leaves traces of an earlier rendered file: the generated mark and a 5 s start trim, longer
    // than the file about to be linked. The volume is set to show that it stays.
    show.tracks.update(0, [](Track& t) {
        t.lanes[0].generated = GeneratedAudio{};
        t.lanes[0].trimStartSeconds = 5;
        t.lanes[0].volume = 0.5;
    });
    rig.edit(show);
    rig.state->lanes().linkLane(rig.cue().id, rig.id(0), rig.wav("mono.wav", 1), rig.store, rig.engine.engine.get());
    EXPECT_EQ(rig.lane(0).channelCount, 1);
    EXPECT_NEAR(rig.lane(0).fileDuration, 0.2, 1e-9);
    EXPECT_FALSE(rig.lane(0).generated);
    // The old trim is cut to fit the new file, leaving 0.05 s to play: 0.2 - 0.05 = 0.15.
    EXPECT_NEAR(rig.lane(0).trimStartSeconds, 0.15, 1e-9);
    EXPECT_EQ(rig.lane(0).volume, 0.5);
    EXPECT_NEAR(rig.cue().duration, 0.2, 1e-9);
    // Linking also works without an engine.
    rig.state->lanes().linkLane(rig.cue().id, rig.id(1), rig.wav("stereo.wav", 2), rig.store, nullptr);
    EXPECT_EQ(rig.lane(1).channelCount, 2);

    const fs::path bad = rig.folder.path() / "in" / "bad.wav";
    std::ofstream(bad) << "no";
    rig.prompter.alertAnswers = {0};
    const Show before = rig.state->show();
    // A file that cannot be read leaves the lane's present file and settings in place.
    rig.state->lanes().linkLane(rig.cue().id, rig.id(1), bad, rig.store, nullptr);
    EXPECT_EQ(rig.state->show(), before);
    EXPECT_EQ(rig.prompter.alerts.at(0).title, "File not added");
}

TEST(LaneAudio, MovingSwappingCopyingAndPasting)
{
    LaneRig rig({"A", "B", "C"});
    const fs::path a = rig.wav("a.wav");
    const fs::path b = rig.wav("b.wav");
    rig.fill(0, a);
    rig.fill(1, b);
    Show show = rig.state->show();
    // The offset belongs to the audio and the volumes to the lanes. Different values in lanes 0
    // and 2 show which of them travels with a file.
    show.tracks.update(0, [](Track& t) {
        t.lanes[0].offsetSeconds = 1;
        t.lanes[0].volume = 0.25;
        t.lanes[2].volume = 0.75;
    });
    rig.edit(show);
    const std::size_t depth = rig.state->undoDepth();
    // A lane moved onto or swapped with itself records no step.
    rig.state->lanes().moveLaneAudio(rig.cue().id, rig.id(0), rig.id(0), nullptr);
    rig.state->lanes().swapLaneAudio(rig.cue().id, rig.id(1), rig.id(1), nullptr);
    EXPECT_EQ(rig.state->undoDepth(), depth);

    // The file takes its 1 s offset along, and both lanes keep their own volume. The source lane's
    // offset goes back to 0.
    rig.state->lanes().moveLaneAudio(rig.cue().id, rig.id(0), rig.id(2), nullptr);
    EXPECT_EQ(rig.files(), (std::vector<std::string>{"", "b.wav", "a.wav"}));
    EXPECT_EQ(rig.lane(2).offsetSeconds, 1);
    EXPECT_EQ(rig.lane(2).volume, 0.75);
    EXPECT_EQ(rig.lane(0).volume, 0.25);
    EXPECT_EQ(rig.lane(0).offsetSeconds, 0);

    rig.state->lanes().swapLaneAudio(rig.cue().id, rig.id(1), rig.id(2), nullptr);
    EXPECT_EQ(rig.files(), (std::vector<std::string>{"", "a.wav", "b.wav"}));
    EXPECT_EQ(rig.lane(1).offsetSeconds, 1);

    rig.state->lanes().copyLaneAudio(rig.cue().id, rig.id(0)); // empty: nothing copied
    EXPECT_FALSE(rig.state->lanes().copiedLaneAudio());
    // Nothing has been copied yet, so pasting leaves the lane empty.
    rig.state->lanes().pasteLaneAudio(rig.cue().id, rig.id(0), nullptr);
    EXPECT_EQ(rig.files()[0], "");
    rig.state->lanes().copyLaneAudio(rig.cue().id, rig.id(1));
    // Copying an empty lane does not wipe the earlier copy, so a.wav is what gets pasted below.
    rig.state->lanes().copyLaneAudio(rig.cue().id, rig.id(0));
    ASSERT_TRUE(rig.state->lanes().copiedLaneAudio());
    rig.state->lanes().pasteLaneAudio(rig.cue().id, rig.id(0), nullptr);
    // The copy can be pasted repeatedly. Like a move, it brings the offset and leaves the volume
    // of the target lane.
    rig.state->lanes().pasteLaneAudio(rig.cue().id, rig.id(2), nullptr);
    EXPECT_EQ(rig.files(), (std::vector<std::string>{"a.wav", "a.wav", "a.wav"}));
    EXPECT_EQ(rig.lane(0).volume, 0.25);
    EXPECT_EQ(rig.lane(2).offsetSeconds, 1);
}

TEST(LaneAudio, AMoveOntoAudioAsksLater)
{
    struct Case {
        // Index of the button pressed: 0 swaps, 1 cancels and leaves both files, 2 replaces the
        // target's audio and empties the source.
        int answer;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"b.wav", "a.wav"}},
        {1, {"a.wav", "b.wav"}},
        {2, {"", "a.wav"}},
    };
    for (const auto& c : cases) {
        LaneRig rig({"A", "B"});
        rig.fill(0, rig.wav("a.wav"));
        rig.fill(1, rig.wav("b.wav"));
        rig.state->lanes().confirmMoveLaneAudio(rig.cue().id, rig.id(0), rig.id(1), nullptr);
        // The call only posts the question. It appears when the posted tasks run, which is why the
        // answer can be queued after the call.
        EXPECT_TRUE(rig.prompter.alerts.empty());
        rig.prompter.alertAnswers = {c.answer};
        rig.timers->runPosted();
        ASSERT_EQ(rig.prompter.alerts.size(), 1u);
        EXPECT_EQ(rig.prompter.alerts[0],
                  (Prompter::Alert{"Replace or Swap Audio?",
                                   "The target lane already has audio. Swap the two lanes' audio, or replace the "
                                   "target's audio and leave the source lane empty?",
                                   {"Swap", "Cancel", "Replace"},
                                   Prompter::Style::warning}));
        // Index 2 is the button marked as destructive, since it alone loses the target's audio.
        EXPECT_EQ(rig.prompter.destructiveButtons, (std::vector<std::optional<int>>{2})); // "Replace"
        EXPECT_EQ(rig.files(), c.expected) << c.answer;
    }
    // Into an empty lane at once; a question left for a state that is gone asks nothing.
    LaneRig rig({"A", "B"});
    rig.fill(0, rig.wav("a.wav"));
    rig.state->lanes().confirmMoveLaneAudio(rig.cue().id, rig.id(0), rig.id(1), nullptr);
    EXPECT_EQ(rig.files(), (std::vector<std::string>{"", "a.wav"}));
    rig.fill(0, rig.wav("b.wav"));
    rig.state->lanes().confirmMoveLaneAudio(rig.cue().id, rig.id(0), rig.id(1), nullptr);
    // The posted question outlives the state that asked it. The task has to notice this and end
    // without an alert or any use of the state.
    rig.state.reset();
    rig.timers->runPosted();
    EXPECT_TRUE(rig.prompter.alerts.empty());
}

TEST(LaneAudio, EmptyingARenderedLaneDeletesTheRenderOnlyWhenUnused)
{
    LaneRig rig({"Click", "B"});
    const fs::path generated = rig.support() / "Generated";
    fs::create_directories(generated);
    const fs::path render = generated / "Song Click 1.caf";
    std::ofstream(render) << "x";
    Show show = rig.state->show();
    show.tracks.push_back(namedCue("Other"));
    show.normalizeLanes();
    // Both cues refer to the same rendered file, so the first unlink must spare it and the second
    // may delete it.
    for (std::size_t i = 0; i < 2; ++i)
        show.tracks.update(i, [&](Track& t) {
            t.lanes[0].url = FileUrl::fromPath(render.string());
            t.lanes[0].generated = GeneratedAudio{};
        });
    rig.edit(show);
    rig.state->lanes().unlinkLane(rig.cue().id, rig.id(0), nullptr);
    EXPECT_TRUE(fs::exists(render));
    EXPECT_FALSE(rig.lane(0).url);
    // Lane ids are those of the slots and thus the same in every cue, so ids read from the first
    // cue also name lanes of the second. Lane 1 is empty and does no harm in the set.
    rig.state->lanes().unlinkLanes(rig.state->show().tracks[1].id, {rig.id(0), rig.id(1)}, nullptr);
    EXPECT_FALSE(fs::exists(render));

    const std::size_t depth = rig.state->undoDepth();
    // Neither an empty set nor an unknown lane makes a step.
    rig.state->lanes().unlinkLanes(rig.cue().id, {}, nullptr);
    rig.state->lanes().unlinkLanes(rig.cue().id, {Uuid::random()}, nullptr);
    EXPECT_EQ(rig.state->undoDepth(), depth);
}

} // namespace
} // namespace brevant::testing
