/*
 * Exercises how the app state changes the cue list of a show: importing audio files, adding empty
 * cues, duplicating and removing. Apart from the relative path check, the tests start a fresh rig,
 * bring in a prepared show or files, call the state and read back the cues, setlists, selection
 * and undo history. Dialogs are scripted, so an answer has to be queued before the call that asks
 * for it, and the alerts and panels are checked afterwards. The last test also runs the playback
 * engine, because removing a cue has to reach the sound too.
 */
#include <fstream>
#include <sys/stat.h>

#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Audio files made by the test, with the kinds an import meets.
struct CueFiles {
    // The frame count is the length times 48000, cut to a whole number: 2 seconds give 96000
    // frames, and 0 seconds give a file without audio, which the import has to refuse.
    std::filesystem::path wav(const std::string& name, double seconds, int channels = 2)
    {
        return writeWav(folder.path() / name, 48000, channels, static_cast<std::int64_t>(seconds * 48000),
                        [](std::int64_t, int) { return 0.25f; });
    }
    std::filesystem::path text(const std::string& name)
    {
        const auto path = folder.path() / name;
        std::ofstream(path) << "not audio at all";
        return path;
    }
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does, so an import that simply opened the path would hang the test.
    std::filesystem::path fifo(const std::string& name)
    {
        const auto path = folder.path() / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    TempFolder folder;
};

std::vector<std::string> names(const Show& show)
{
    std::vector<std::string> result;
    for (const Track& track : show.tracks)
        result.push_back(track.name);
    return result;
}

// The same cue may stand in the list more than once; the duplicate and remove tests rely on that.
Setlist setlistOf(const std::string& name, std::vector<Uuid> ids)
{
    Setlist setlist;
    setlist.name = name;
    setlist.trackIDs = std::move(ids);
    return setlist;
}

TEST(AppStateCues, AddingFilesMakesOneCuePerReadableFile)
{
    AppRig rig;
    AppState& state = rig.start();
    CueFiles files;
    const auto stereo = files.wav("Intro.wav", 2);
    const auto mono = files.wav("Vox.take.wav", 1, 1);
    // Four ways to fail: no frames, plain text under an audio extension, a pipe and a folder. The
    // extension alone must not decide what is imported.
    const std::vector<std::filesystem::path> unreadable{files.wav("Empty.wav", 0), files.text("Notes.wav"),
                                                        files.fifo("Pipe.wav"), files.folder.path()};
    // One bad file sits between the two good ones, so the import has to go on after a failure. The
    // others follow in the order the alert is expected to list them.
    std::vector<std::filesystem::path> urls{stereo, unreadable[0], mono};
    urls.insert(urls.end(), unreadable.begin() + 1, unreadable.end());
    // One answer is enough because the four failures share one alert.
    rig.prompter.alertAnswers = {0};

    state.addTracks(urls, std::nullopt);

    // Only the last extension is dropped, so Vox.take.wav becomes Vox.take.
    EXPECT_EQ(names(state.show()), (std::vector<std::string>{"Intro", "Vox.take"}));
    // Stops the test on failure, since the checks below index the first slot.
    ASSERT_EQ(state.show().laneLayout.size(), 1u) << "an empty layout gains one slot";
    const Track& first = state.show().tracks[0];
    EXPECT_DOUBLE_EQ(first.duration, 2);
    EXPECT_DOUBLE_EQ(first.endSeconds, 2);
    EXPECT_EQ(first.lanes[0].url, FileUrl::fromPath(stereo.string()));
    EXPECT_EQ(first.lanes[0].id, state.show().laneLayout[0].id);
    EXPECT_EQ(first.lanes[0].channelCount, 2);
    EXPECT_EQ(state.show().tracks[1].lanes[0].channelCount, 1);
    EXPECT_EQ(first.preRollOSCTrigger.address, "/cue/1/go");
    EXPECT_EQ(state.selection().selectedTrackID(), first.id);
    // Both cues were added by one call and count as one undo step.
    EXPECT_EQ(state.undoDepth(), 1u);
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig.prompter.alerts[0].title, "Files not added");
    EXPECT_EQ(rig.prompter.alerts[0].message,
              "Could not read audio from:\nEmpty.wav\nNotes.wav\nPipe.wav\n" + files.folder.path().filename().string()
                  + "\n\nThe file may be empty, corrupted, or in an unsupported format.");
    EXPECT_EQ(rig.prompter.alerts[0].buttons, std::vector<std::string>{"OK"});

    // A selected cue stays selected; nothing to add shows nothing.
    const auto selected = state.selection().selectedTrackID();
    rig.prompter.alertAnswers = {0};
    // The second alert of this test. The good import and the empty list that follow must not add a
    // third.
    state.addTracks({files.text("Bad.wav")}, std::nullopt);
    EXPECT_EQ(rig.prompter.alerts.back().title, "File not added");
    // Position 0 puts the new cue in front of Intro. The selection holds an id, not an index, so
    // Intro stays selected although it moves to index 1.
    state.addTracks({files.wav("Outro.wav", 1)}, 0);
    EXPECT_EQ(state.selection().selectedTrackID(), selected);
    EXPECT_EQ(state.show().tracks[0].name, "Outro");
    state.addTracks({}, std::nullopt);
    EXPECT_EQ(rig.prompter.alerts.size(), 2u);
    rig.prompter.expectNothingPending();
}

TEST(AppStateCues, ThePanelAddsTheChosenFilesAtTheEnd)
{
    AppRig rig;
    AppState& state = rig.start();
    CueFiles files;
    state.addTracks({files.wav("First.wav", 1)}, std::nullopt);
    const auto depth = state.undoDepth();

    rig.prompter.itemsAnswers = {{}};
    state.addTracksPanel();
    EXPECT_EQ(state.undoDepth(), depth) << "cancelled";
    ASSERT_EQ(rig.prompter.itemsPanels.size(), 1u);
    const auto& panel = rig.prompter.itemsPanels[0];
    EXPECT_EQ(panel.message, "Choose audio files to add to the show");
    EXPECT_TRUE(panel.multipleSelection);
    EXPECT_FALSE(panel.foldersToo);
    for (const char* pattern : {"*.wav", "*.flac", "*.mp3", "*.m4a", "*.aiff"})
        EXPECT_NE(std::find(panel.nameFilters.begin(), panel.nameFilters.end(), pattern), panel.nameFilters.end())
            << pattern;

    // B is chosen before A, so a panel that sorted its files by name would fail the order check.
    rig.prompter.itemsAnswers = {{files.wav("B.wav", 1), files.wav("A.wav", 1)}};
    state.addTracksPanel();
    EXPECT_EQ(names(state.show()), (std::vector<std::string>{"First", "B", "A"}));
    rig.prompter.expectNothingPending();
}

// Works on the paths alone; the test creates none of these files.
TEST(AppStateCues, FilesInTheProjectMediaFolderGetARelativePath)
{
    const std::filesystem::path project = "/shows/Tour";
    EXPECT_EQ(BackupPackager::relativePath("/shows/Tour/Media/Set 1/a.wav", project), "Media/Set 1/a.wav");
    // The folder name has to match as a whole: Mediaeval begins with Media but is another folder,
    // so a plain text prefix would be wrong.
    EXPECT_EQ(BackupPackager::relativePath("/shows/Tour/Mediaeval/a.wav", project), std::nullopt);
    EXPECT_EQ(BackupPackager::relativePath("/shows/Tour/a.wav", project), std::nullopt);
    EXPECT_EQ(BackupPackager::relativePath("/shows/Tour/Media/a.wav", std::nullopt), std::nullopt);
}

TEST(AppStateCues, PositionsCountInTheRunningOrder)
{
    struct Case {
        std::optional<std::int64_t> at;
        std::vector<std::string> order;
    };
    // No position appends. Positions outside the list are clamped: with two cues, 9 acts as 2 and
    // -4 acts as 0.
    const Case cases[] = {
        {std::nullopt, {"A", "B", "New"}}, {9, {"A", "B", "New"}}, {0, {"New", "A", "B"}},
        {-4, {"New", "A", "B"}},           {1, {"A", "New", "B"}},
    };
    for (const Case& c : cases) {
        AppRig rig;
        AppState& state = rig.start();
        rig.edit(showWithCues({"A", "B"}));
        state.addEmptyCue(c.at, "New");
        // The -99 only marks the case without a position in the failure output.
        EXPECT_EQ(names(state.show()), c.order) << c.at.value_or(-99);
    }

    // With an active setlist: appended to the cues, placed in that setlist only.
    AppRig rig;
    AppState& state = rig.start();
    Show show = showWithCues({"A", "B", "C"});
    // Main runs C, A, which differs from the cue order, so it shows which of the two lists a
    // position refers to.
    show.setlists = {setlistOf("Main", {show.tracks[2].id, show.tracks[0].id}),
                     setlistOf("Other", {show.tracks[1].id})};
    show.activeSetlistID = show.setlists[0].id;
    rig.edit(show);
    // Position 1 counts in the active setlist: C, A becomes C, new, new, A, while the cue list
    // itself just grows at its end.
    const auto ids = state.addEmptyCues(2, 1, "New Cue");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(names(state.show()), (std::vector<std::string>{"A", "B", "C", "New Cue", "New Cue"}));
    EXPECT_EQ(state.show().setlists[0].trackIDs,
              (std::vector<Uuid>{show.tracks[2].id, ids[0], ids[1], show.tracks[0].id}));
    EXPECT_EQ(state.show().setlists[1], show.setlists[1]);
    EXPECT_EQ(state.selection().selectedTrackID(), ids[0]);
    // Asking for zero cues returns no ids and leaves the five cues as they are.
    EXPECT_TRUE(state.addEmptyCues(0, std::nullopt, "X").empty());
    EXPECT_EQ(state.show().tracks.size(), 5u);
}

TEST(AppStateCues, DuplicatesFollowTheirSource)
{
    AppRig rig;
    AppState& state = rig.start();
    Show show = showWithCues({"Intro", "Verse", "Solo"});
    show.tracks.update(0, [](Track& t) { t.loops.push_back(Loop{}); });
    const Uuid intro = show.tracks[0].id;
    // Intro stands twice in the active setlist, to show that a copy goes in after the first
    // occurrence only.
    show.setlists = {setlistOf("Main", {show.tracks[2].id, intro, intro}), setlistOf("Other", {intro})};
    show.activeSetlistID = show.setlists[0].id;
    show.midiTrackMappings[intro.toString()] = MidiKey{};
    rig.edit(show);

    state.duplicateTrack(intro);
    // The second copy goes directly after the source and pushes the first one back. In Main, Solo,
    // Intro, Intro thus becomes Solo, Intro, newer copy, older copy, Intro.
    state.duplicateTrack(intro);
    const Show& now = state.show();
    EXPECT_EQ(names(now), (std::vector<std::string>{"Intro", "Intro Copy", "Intro Copy", "Verse", "Solo"}));
    // Loops are copied with their ids, so source and copy share them.
    EXPECT_EQ(now.tracks[1].loops[0].id, now.tracks[0].loops[0].id);
    EXPECT_EQ(now.setlists[0].trackIDs,
              (std::vector<Uuid>{show.tracks[2].id, intro, now.tracks[1].id, now.tracks[2].id, intro}));
    EXPECT_EQ(now.setlists[1], show.setlists[1]);
    // The copy gets no MIDI mapping, so one key never stands for two cues.
    EXPECT_EQ(now.midiTrackMappings.size(), 1u);
    EXPECT_EQ(state.selection().selectedTrackID(), now.tracks[1].id) << "the newer copy, right after the source";

    // A cue not in the active setlist adds nothing there; an unknown cue changes nothing.
    const Show before = state.show();
    state.duplicateTrack(before.tracks[3].id);
    EXPECT_EQ(state.show().setlists, before.setlists);
    state.duplicateTrack(Uuid::random());
    EXPECT_EQ(state.show().tracks.size(), 6u);
}

TEST(AppStateCues, RemovingClearsEveryReferenceInOneStep)
{
    AppRig rig;
    AppState& state = rig.start();
    Show show = showWithCues({"A", "B", "C"});
    const Uuid a = show.tracks[0].id, b = show.tracks[1].id, c = show.tracks[2].id;
    // B stands twice in the first setlist, so removing only the first occurrence would be noticed.
    show.setlists = {setlistOf("One", {b, a, b}), setlistOf("Two", {c, b})};
    show.midiTrackMappings = {{b.toString(), MidiKey{}}, {c.toString(), MidiKey{}}};
    show.keyMappings = {{b.toString(), "x"}, {a.toString(), "y"}};
    rig.edit(show);
    // Drops the step made by the setup, so the depth of 1 below counts the removal alone.
    state.resetHistory();
    state.selection().setSelectedTrackID(b);
    const int replacedBefore = rig.showsReplaced;

    state.removeTracks({b});
    EXPECT_EQ(names(state.show()), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(state.show().setlists[0].trackIDs, std::vector<Uuid>{a});
    EXPECT_EQ(state.show().setlists[1].trackIDs, std::vector<Uuid>{c});
    EXPECT_EQ(state.show().midiTrackMappings.size(), 1u);
    EXPECT_EQ(state.show().keyMappings.size(), 1u);
    EXPECT_EQ(rig.showsReplaced, replacedBefore + 1);
    // A becomes selected, not C, which has moved up into B's place.
    EXPECT_EQ(state.selection().selectedTrackID(), a);
    EXPECT_EQ(state.undoDepth(), 1u);
    // One undo has to bring back the cue, its setlist places and both kinds of mapping together.
    state.undo();
    EXPECT_EQ(state.show(), show);

    // An unselected cue leaves the selection; removing everything leaves none.
    state.selection().setSelectedTrackIDs({a, c});
    state.selection().setSelectedTrackID(a);
    // Sets the pair again so that A is the selected cue and both are in the set, however the
    // single selection changed it.
    state.selection().setSelectedTrackIDs({a, c});
    state.removeTracks({c});
    EXPECT_EQ(state.selection().selectedTrackID(), a);
    EXPECT_EQ(state.selection().selectedTrackIDs(), std::set<Uuid>{a});
    state.removeTracks({a, b});
    EXPECT_EQ(state.selection().selectedTrackID(), std::nullopt);
    EXPECT_TRUE(state.show().tracks.empty());
}

TEST(AppStateCues, RemovingThePlayingCueSilencesIt)
{
    AppRig rig;
    AppState& state = rig.start();
    state.setPlaybackEngine(rig.engine.engine.get());
    Media media;
    Show show;
    show.ensureLaneCount(1);
    show.tracks.push_back(cueWith({media.constant("loud.wav", 4, 0.5f)}, 4));
    show.tracks.push_back(cueWith({media.constant("other.wav", 4, 0.5f)}, 4));
    show.normalizeLanes();
    rig.edit(show);
    PlaybackEngine& engine = *rig.engine.engine;
    // Loads the cue from the state after the edit, so the engine plays the same cue that is
    // removed later.
    engine.load(state.show().tracks[0]);
    rig.engine.play();
    rig.engine.advance(0.3);
    // Proves the cue was audible first; without this, the silence check at the end could pass for
    // a cue that never played.
    ASSERT_GT(peak(rig.engine.captured(0)), 0.4f);

    // Removing another cue leaves playback alone.
    state.removeTracks({state.show().tracks[1].id});
    EXPECT_TRUE(engine.isPlaying());
    rig.timers->advance(1);

    state.removeTracks({state.show().tracks[0].id});
    EXPECT_FALSE(engine.isPlaying());
    rig.engine.advance(0.2);
    // Judges only the last 4800 captured samples, so a short fade right after the removal would
    // still pass.
    const auto from = static_cast<std::int64_t>(rig.engine.captured(0).size()) - 4800;
    EXPECT_EQ(peak(rig.engine.captured(0, from)), 0.0f) << "the deleted cue still sounds";
    // Undoes only the latest removal, so one cue returns and the other stays removed.
    state.undo();
    EXPECT_EQ(state.show().tracks.size(), 1u);
    EXPECT_FALSE(engine.isPlaying()) << "undo restores the cue stopped";
}

} // namespace
} // namespace brevant::testing
