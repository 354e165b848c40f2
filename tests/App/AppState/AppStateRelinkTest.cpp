/*
 * Points cues at replacement files after their audio was moved, renamed or converted.
 * ShowRelinking::relinked changes one lane or title of a single cue, relinkTrack asks through a
 * panel for a file or a folder, and relinkAll searches a folder for the missing files of the whole
 * show. Most tests build shows whose paths lead nowhere, then check the changed show, the alerts
 * and the undo depth. The show can change while a panel or a search is running, so some tests
 * alter it in the middle through hooks of the prompter, which are set before the call, as the
 * answers are.
 */
#include <fstream>

#include "App/AppState/ShowLanes.h"
#include "App/Files/DocumentFiles.h"
#include "App/AppState/ShowRelinking.h"
#include "App/ProjectTestSupport.h"
#include "Audio/Analysis/TestSignals.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;

// Makes an audio file with sox: `seconds` of a tone, with the channels the extension's format
// gets from the arguments.
fs::path soxTone(const fs::path& file, double seconds, int channels = 1)
{
    fs::create_directories(file.parent_path());
    // Starts as a failure, so that a run which reports no status is not taken for success.
    int status = -1;
    // -n gives sox no input file, and `synth` makes the tone instead. 2>&1 sends the error
    // messages into the same stream as the output.
    run("sox -n -r 48000 -c " + std::to_string(channels) + " " + quoted(file) + " synth " + std::to_string(seconds)
            + " sine 440 vol 0.2 2>&1",
        &status);
    EXPECT_EQ(status, 0) << file;
    return file;
}

// Converts with sox (format by extension).
fs::path soxConvert(const fs::path& from, const fs::path& to, int channels)
{
    int status = -1;
    run("sox " + quoted(from) + " -c " + std::to_string(channels) + " " + quoted(to) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << to;
    return to;
}

Prompter::Alert summary(const std::string& title, const std::string& text)
{
    return {title, text, {"OK"}};
}

// Starts the app on construction and passes the rig's store and engine to both ways of relinking.
// `old` and `found` are only names: a path below `old` is missing unless a test makes the file.
struct RelinkRig : AppRig {
    RelinkRig() { rig = &start(); }
    AppState& app() { return *rig; }
    void relinkTrack(const Uuid& id) { rig->relinking().relinkTrack(id, store, *engine.engine); }
    void relinkAll(const fs::path& folder) { rig->relinking().relinkAll(folder, store, *engine.engine); }
    fs::path old = folder.path() / "Old";
    fs::path found = folder.path() / "Found";
    // Null at first, then set by the constructor body, which runs after the member initialisers.
    AppState* rig = nullptr;
};

std::vector<std::string> fileNames(const Track& track)
{
    std::vector<std::string> names;
    for (const auto& url : track.audioURLs())
        names.push_back(url.lastPathComponent());
    return names;
}

TEST(Relinked, ChangesOneLaneOrTitleAndItsFacts)
{
    const FileUrl from = FileUrl::fromPath("/old/Kick.wav");
    const FileUrl to = FileUrl::fromPath("/P/Media/Sub/Kick.flac");
    Track cue;
    Lane kept = laneFor("/old/Other.wav", 4);
    kept.volume = 0.5;
    Lane first = laneFor("/old/Kick.wav", 10);
    first.trimStartSeconds = 6;
    first.trimEndSeconds = 3;
    first.muted = true;
    // The second and third lane play the same file, so the result shows which of them is taken.
    // The third plays its full 10 s and keeps the cue that long, whatever happens to the second.
    cue.lanes = {kept, first, laneFor("/old/Kick.wav", 10)};
    ShowLanes::deriveLaneState(cue);
    ASSERT_EQ(cue.duration, 10);

    // A length of 0 or NaN and a file the cue does not use give no result. The length has to be a
    // real one because the trims are fitted to it.
    EXPECT_FALSE(ShowRelinking::relinked(cue, from, to, 0, 2, std::nullopt));
    EXPECT_FALSE(ShowRelinking::relinked(cue, from, to, std::nan(""), 2, std::nullopt));
    EXPECT_FALSE(ShowRelinking::relinked(cue, FileUrl::fromPath("/old/Nope.wav"), to, 3, 2, std::nullopt));

    const auto changed = ShowRelinking::relinked(cue, from, to, 2, 2, "Media/Sub/Kick.flac");
    ASSERT_TRUE(changed);
    const Lane& lane = changed->lanes[1];
    EXPECT_EQ(lane.url, to);
    EXPECT_EQ(lane.relativePath, "Media/Sub/Kick.flac");
    EXPECT_EQ(lane.fileDuration, 2);
    EXPECT_EQ(lane.channelCount, 2);
    // Trims brought back so that 0.05 s of the shorter file remains.
    EXPECT_DOUBLE_EQ(lane.trimStartSeconds, 1.95);
    EXPECT_DOUBLE_EQ(lane.trimEndSeconds, 0);
    EXPECT_TRUE(lane.muted);
    EXPECT_EQ(changed->lanes[0], kept);
    EXPECT_EQ(changed->lanes[2].url, from) << "one lane per call";
    EXPECT_EQ(changed->duration, 10) << "the second lane still plays the old length";

    Track playlist;
    playlist.playlist = Playlist{};
    PlaylistTitle title;
    title.url = from;
    title.fileDuration = 10;
    title.name = "Opener";
    title.artist = "Band";
    title.lufs = -14;
    title.peakDb = -1;
    title.truePeakDb = -0.5;
    // Copied from `title`, so it is 10 s long too and would show in the total below if it were
    // counted.
    PlaylistTitle skipped = title;
    skipped.url = FileUrl::fromPath("/old/Skip.wav");
    skipped.skip = true;
    PlaylistTitle next = title;
    next.url = FileUrl::fromPath("/old/Next.wav");
    next.fileDuration = 5;
    playlist.playlist->titles = {skipped, title, next};
    const auto relinkedList = ShowRelinking::relinked(playlist, from, to, 3, 1, std::nullopt);
    ASSERT_TRUE(relinkedList);
    const PlaylistTitle& changedTitle = relinkedList->playlist->titles[1];
    EXPECT_EQ(changedTitle.url, to);
    EXPECT_EQ(changedTitle.fileDuration, 3);
    EXPECT_EQ(changedTitle.channelCount, 1);
    // The loudness values were measured on the old file and say nothing about the new one, so they
    // are cleared. The name and the artist describe the song and stay.
    EXPECT_FALSE(changedTitle.lufs || changedTitle.peakDb || changedTitle.truePeakDb);
    EXPECT_EQ(changedTitle.name, "Opener");
    EXPECT_EQ(changedTitle.artist, "Band");
    // 3 s for the new file and 5 s for `next`; the skipped title's 10 s are left out.
    EXPECT_EQ(relinkedList->duration, 8) << "the titles not skipped";
}

TEST(AppStateRelink, OneCueTakesThePickedFileInOneStep)
{
    RelinkRig rig;
    const auto picked = soxTone(rig.found / "Kick.wav", 0.5, 2);
    // Both files of Drums are missing, and the panel asks for the first of them in lane order.
    Show show = showPlaying({{"Drums", {rig.old / "Kick.wav", rig.old / "Snare.wav"}}, {"Other", {}}});
    rig.edit(show);
    const Uuid drums = show.tracks[0].id;
    const auto depth = rig.app().undoDepth();

    rig.prompter.itemsAnswers = {{picked}};
    rig.relinkTrack(drums);
    ASSERT_EQ(rig.prompter.itemsPanels.size(), 1u);
    const auto& panel = rig.prompter.itemsPanels.front();
    EXPECT_EQ(panel.message,
              "Locate \"Kick.wav\" for \"Drums\" \u2014 or choose a folder to relink all missing files at once");
    EXPECT_TRUE(panel.foldersToo);
    EXPECT_FALSE(panel.multipleSelection);
    EXPECT_NE(std::find(panel.nameFilters.begin(), panel.nameFilters.end(), "*.wav"), panel.nameFilters.end());

    const Track& cue = rig.app().show().tracks[0];
    EXPECT_EQ(cue.lanes[0].url->path(), picked.string());
    EXPECT_EQ(cue.lanes[0].fileDuration, 0.5);
    EXPECT_EQ(cue.lanes[0].channelCount, 2);
    EXPECT_FALSE(cue.lanes[0].relativePath);
    EXPECT_TRUE(cue.fileMissing()) << "the second missing file stays missing";
    EXPECT_EQ(rig.app().undoDepth(), depth + 1);
    rig.timers->advance(1);
    rig.app().undo();
    EXPECT_EQ(rig.app().show(), show);

    rig.relinkTrack(Uuid::random()); // unknown cue: no panel
    rig.relinkTrack(show.tracks[1].id); // no file: no panel
    EXPECT_EQ(rig.prompter.itemsPanels.size(), 1u);

    // A cue whose files all exist: its first file is the target and a file of that name replaces it.
    const auto other = soxTone(rig.folder.path() / "Other" / "Kick.wav", 0.25);
    // With nothing missing, relinking still works and swaps one good file for another. The file
    // names agree, so no question about a different name comes up.
    const Show present = showPlaying({{"Present", {picked}}});
    rig.edit(present);
    rig.prompter.itemsAnswers = {{other}};
    rig.relinkTrack(present.tracks[0].id);
    EXPECT_EQ(rig.prompter.itemsPanels.back().message,
              "Locate \"Kick.wav\" for \"Present\" \u2014 or choose a folder to relink all missing files at once");
    EXPECT_EQ(rig.app().show().tracks[0].lanes[0].url->path(), other.string());
    rig.prompter.expectNothingPending();
}

TEST(AppStateRelink, AnotherNameIsConfirmedAndAnUnreadableFileReported)
{
    const struct {
        // Compared with the missing Kick.wav including upper and lower case, so kick.wav already
        // raises the question.
        const char* pickedName;
        bool audio;
        // Button positions: 0 is Use Anyway and 1 is Cancel, while -1 names neither button and has
        // to count as a refusal. In the last row the different name is accepted first and the file
        // then turns out to be unreadable, so two alerts follow each other.
        std::vector<int> answers; // alerts in order
        bool changes;
        std::vector<std::string> titles;
    } cases[] = {
        {"Kick.wav", true, {}, true, {}},
        {"kick.wav", true, {1}, false, {"Different file selected"}},
        {"Kick 2.flac", true, {-1}, false, {"Different file selected"}},
        {"Kick 2.flac", true, {0}, true, {"Different file selected"}},
        {"Kick.wav", false, {0}, false, {"File not added"}},
        {"Other.wav", false, {0, 0}, false, {"Different file selected", "File not added"}},
    };
    for (const auto& c : cases) {
        // A new rig for each row, so the alerts and undo steps of one row cannot reach the next.
        RelinkRig rig;
        const fs::path picked = rig.found / c.pickedName;
        if (c.audio) {
            soxTone(picked, 0.25);
        } else {
            fs::create_directories(rig.found);
            std::ofstream(picked) << "not audio";
        }
        const Show show = showPlaying({{"Drums", {rig.old / "Kick.wav"}}});
        rig.edit(show);
        const auto depth = rig.app().undoDepth();
        rig.prompter.itemsAnswers = {{picked}};
        rig.prompter.alertAnswers = {c.answers.begin(), c.answers.end()};
        rig.relinkTrack(show.tracks[0].id);

        std::vector<std::string> titles;
        for (const auto& alert : rig.prompter.alerts)
            titles.push_back(alert.title);
        EXPECT_EQ(titles, c.titles) << c.pickedName;
        if (!c.titles.empty() && c.titles.front() == "Different file selected") {
            EXPECT_EQ(
                rig.prompter.alerts.front(),
                (Prompter::Alert{"Different file selected",
                                 std::string("The selected file \"") + c.pickedName
                                     + "\" has a different name than the missing file \"Kick.wav\". Use it anyway?",
                                 {"Use Anyway", "Cancel"}}));
        }
        if (!c.titles.empty() && c.titles.back() == "File not added") {
            EXPECT_NE(rig.prompter.alerts.back().message.find(c.pickedName), std::string::npos);
        }
        EXPECT_EQ(rig.app().show().tracks[0].lanes[0].url->path() == picked.string(), c.changes) << c.pickedName;
        EXPECT_EQ(rig.app().undoDepth(), depth + (c.changes ? 1 : 0)) << c.pickedName;
        rig.prompter.expectNothingPending();
    }
}

TEST(AppStateRelink, TheShowChangingWhileThePanelIsOpenIsRespected)
{
    RelinkRig rig;
    const auto picked = soxTone(rig.found / "Kick.wav", 0.25);
    // Both cues miss the same path, so a relink that searched by file instead of by cue would
    // change Drums.
    const Show show = showPlaying({{"Drums", {rig.old / "Kick.wav"}}, {"Bass", {rig.old / "Kick.wav"}}});
    rig.edit(show);
    const Uuid bass = show.tracks[1].id;

    // A cue put in front meanwhile: the relink still reaches the cue it was asked for.
    rig.prompter.itemsAnswers = {{picked}};
    // The new cue at the front moves Bass from position 1 to 2, so a position remembered from
    // before the panel opened would now mean Drums.
    rig.prompter.whilePanelOpen = [&] {
        Show moved = rig.app().show();
        moved.tracks.insert(0, namedCue("New"));
        rig.app().setShow(moved);
    };
    rig.relinkTrack(bass);
    ASSERT_EQ(rig.app().show().tracks.size(), 3u);
    EXPECT_TRUE(rig.app().show().tracks[1].fileMissing()) << "Drums untouched";
    EXPECT_EQ(rig.app().show().tracks[2].lanes[0].url->path(), picked.string());

    // The cue removed meanwhile: nothing changes and nothing is reported.
    const Uuid drums = show.tracks[0].id;
    rig.timers->advance(1);
    rig.prompter.itemsAnswers = {{picked}};
    // The picked file is good, but its cue no longer exists when the panel closes. The count falls
    // from three cues to two by the removal alone.
    rig.prompter.whilePanelOpen = [&] { rig.app().removeTracks({drums}); };
    rig.relinkTrack(drums);
    EXPECT_EQ(rig.app().show().tracks.size(), 2u);
    EXPECT_TRUE(rig.prompter.alerts.empty());
}

// Media renamed, moved into subfolders and converted relink from a folder in one undo step.
TEST(AppStateRelink, AFolderRelinksEveryCueInOneStepWithItsSummary)
{
    RelinkRig rig;
    for (const char* name : {"Kick.wav", "Bass.wav", "Pad.wav", "Vox.wav"})
        soxTone(rig.old / name, 0.5);
    // Seven lanes will refer to missing files, but Pad.wav counts once, which gives the 6 in the
    // summary. Gone.wav and Notes.wav are never made in `old`.
    Show show = showPlaying({
        {"Intro", {rig.old / "Kick.wav", rig.old / "Bass.wav"}},
        {"Verse", {rig.old / "Pad.wav", rig.old / "Pad.wav"}},
        {"Fine", {rig.found / "Here.wav"}},
        {"Outro", {rig.old / "Vox.wav", rig.old / "Gone.wav", rig.old / "Notes.wav"}},
    });
    soxTone(rig.found / "Here.wav", 0.25);
    // Moved and renamed, converted, and a text file under the name of a missing one.
    fs::create_directories(rig.found / "Deep" / "Er");
    fs::rename(rig.old / "Kick.wav", rig.found / "Deep" / "Er" / "Kick.wav");
    fs::rename(rig.old / "Bass.wav", rig.found / "Deep" / "BASS.wav");
    soxConvert(rig.old / "Pad.wav", rig.found / "Pad.flac", 2);
    soxConvert(rig.old / "Vox.wav", rig.found / "Deep" / "Vox.aiff", 1);
    std::ofstream(rig.found / "notes.WAV") << "not audio";
    // Pad and Vox were converted, not moved, so without this their originals would still be there
    // and nothing would need relinking.
    fs::remove_all(rig.old);
    rig.edit(show);
    const auto depth = rig.app().undoDepth();

    // Picked from the panel of one cue, the folder covers the whole show.
    rig.prompter.itemsAnswers = {{rig.found}};
    rig.prompter.alertAnswers = {0};
    rig.relinkTrack(show.tracks[3].id);

    ASSERT_EQ(rig.prompter.busyMessages,
              (std::vector<std::string>{"Looking for missing audio files in \"Found\"\u2026"}));
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    // The counts go by distinct files, while the list of matches has a line for each lane, so
    // Pad.wav appears twice. Kick.wav was found under its exact name and gets no line. Notes.wav
    // stands in both lists: a file matched its name, but it could not be read as audio.
    EXPECT_EQ(rig.prompter.alerts[0],
              summary("Relinked 4 of 6 missing files", "Matched by a different name or format:\n"
                                                       "Bass.wav \u2192 BASS.wav\n"
                                                       "Pad.wav \u2192 Pad.flac\n"
                                                       "Pad.wav \u2192 Pad.flac\n"
                                                       "Vox.wav \u2192 Vox.aiff\n"
                                                       "Notes.wav \u2192 notes.WAV\n"
                                                       "\n"
                                                       "Still missing:\n"
                                                       "Gone.wav\n"
                                                       "Notes.wav\n"
                                                       "\n"
                                                       "Undo (Ctrl+Z) reverts the whole batch."));
    const Show& after = rig.app().show();
    EXPECT_EQ(fileNames(after.tracks[0]), (std::vector<std::string>{"Kick.wav", "BASS.wav"}));
    EXPECT_EQ(after.tracks[0].lanes[0].url->path(), (rig.found / "Deep" / "Er" / "Kick.wav").string());
    EXPECT_EQ(fileNames(after.tracks[1]), (std::vector<std::string>{"Pad.flac", "Pad.flac"}));
    // Pad.flac was converted to two channels, so the lane has to take the count from the new file
    // and not keep the old one.
    EXPECT_EQ(after.tracks[1].lanes[1].channelCount, 2);
    EXPECT_NEAR(after.tracks[1].lanes[1].fileDuration, 0.5, 1e-3);
    EXPECT_EQ(after.tracks[2], show.tracks[2]);
    EXPECT_EQ(fileNames(after.tracks[3]), (std::vector<std::string>{"Vox.aiff", "Gone.wav", "Notes.wav"}));
    // Five lanes in three cues changed, but they count as a single step.
    EXPECT_EQ(rig.app().undoDepth(), depth + 1);

    rig.timers->advance(1);
    rig.app().undo();
    EXPECT_EQ(rig.app().show(), show) << "one undo restores every cue of the batch";
    rig.prompter.expectNothingPending();
}

TEST(AppStateRelink, FolderRelinkWithNothingToDoOrNothingFound)
{
    RelinkRig rig;
    const auto here = soxTone(rig.found / "Here.wav", 0.25);
    fs::create_directories(rig.folder.path() / "Empty");

    rig.edit(showPlaying({{"Fine", {here}}}));
    rig.prompter.alertAnswers = {0};
    // With no missing file the folder is not searched at all, which the empty list of busy
    // messages shows.
    rig.relinkAll(rig.folder.path() / "Empty");
    EXPECT_EQ(rig.prompter.alerts.back(),
              summary("Nothing to relink", "Every cue in this show points at a file that exists."));
    EXPECT_TRUE(rig.prompter.busyMessages.empty());

    const struct {
        std::vector<fs::path> missing;
        fs::path folder;
        // The wording follows the number of distinct files: the second row has three lanes but two
        // files. The folder in the last row does not exist and has to read like one without a
        // match, not as an error.
        const char* text;
    } cases[] = {
        {{rig.old / "Kick.wav"},
         rig.folder.path() / "Empty",
         "None of the 1 missing file could be found in \"Empty\" or its subfolders."},
        {{rig.old / "Kick.wav", rig.old / "Snare.wav", rig.old / "Kick.wav"},
         rig.found,
         "None of the 2 missing files could be found in \"Found\" or its subfolders."},
        {{rig.old / "Kick.wav"},
         rig.folder.path() / "Unreadable", // no such folder
         "None of the 1 missing file could be found in \"Unreadable\" or its subfolders."},
    };
    for (const auto& c : cases) {
        const Show show = showPlaying({{"Missing", c.missing}});
        rig.edit(show);
        const auto depth = rig.app().undoDepth();
        rig.prompter.alertAnswers = {0};
        rig.relinkAll(c.folder);
        EXPECT_EQ(rig.prompter.alerts.back(), summary("No matching audio files found", c.text));
        EXPECT_EQ(rig.app().show(), show);
        // A search without a match must not leave an empty undo step.
        EXPECT_EQ(rig.app().undoDepth(), depth);
    }
}

TEST(AppStateRelink, TheScanRunsOffTheMainThreadAndMeetsTheShowAsItIsThen)
{
    RelinkRig rig;
    soxTone(rig.found / "Kick.wav", 0.25);
    soxTone(rig.found / "Bass.wav", 0.25);
    const Show show = showPlaying({{"Intro", {rig.old / "Kick.wav"}}, {"Verse", {rig.old / "Bass.wav"}}});
    rig.edit(show);

    // While the folder is scanned the operator renames the first cue and deletes the second.
    rig.prompter.whileBusy = [&] {
        Show edited = rig.app().show();
        edited.tracks.update(0, [](Track& track) { track.name = "Renamed"; });
        edited.tracks.erase(1);
        rig.app().setShow(edited);
    };
    rig.prompter.alertAnswers = {0};
    rig.relinkAll(rig.found);
    ASSERT_EQ(rig.app().show().tracks.size(), 1u);
    EXPECT_EQ(rig.app().show().tracks[0].name, "Renamed");
    EXPECT_EQ(rig.app().show().tracks[0].lanes[0].url->path(), (rig.found / "Kick.wav").string());
    // The 2 includes the file of the deleted cue. Bass.wav lies in the folder, but with its cue
    // gone it is neither relinked nor listed as still missing.
    EXPECT_EQ(rig.prompter.alerts.back(),
              summary("Relinked 1 of 2 missing files", "Undo (Ctrl+Z) reverts the whole batch."));
}

TEST(AppStateRelink, AFileInsideTheProjectMediaGetsItsRelativePath)
{
    RelinkRig rig;
    const fs::path project = rig.folder.path() / "Tour";
    soxTone(project / "Media" / "Sub" / "Kick.wav", 0.25);
    soxTone(rig.found / "Snare.wav", 0.25);
    Show show = showPlaying({{"Drums", {rig.old / "Kick.wav", rig.old / "Snare.wav"}}});
    // This path leads nowhere either, so the lane is still missing after loading and carries an
    // outdated relative path that the relink has to replace.
    show.tracks.update(0, [](Track& track) { track.lanes[0].relativePath = "Media/Gone.wav"; });
    std::ofstream(project / "Tour.bv") << writeShowDocument(show);
    rig.app().loadShow(project / "Tour.bv", rig.store);
    ASSERT_EQ(rig.app().projectFolderURL(), project);

    // Two panels, one pick each. Each call asks for the first file still missing, so the second
    // call reaches Snare.wav once Kick.wav is settled.
    rig.prompter.itemsAnswers = {{project / "Media" / "Sub" / "Kick.wav"}, {rig.found / "Snare.wav"}};
    const Uuid id = rig.app().show().tracks[0].id;
    rig.relinkTrack(id);
    rig.relinkTrack(id);
    const Track& cue = rig.app().show().tracks[0];
    EXPECT_EQ(cue.lanes[0].relativePath, "Media/Sub/Kick.wav");
    EXPECT_FALSE(cue.lanes[1].relativePath);
    EXPECT_FALSE(cue.fileMissing());
}

// A recovered show of a project takes its media from the project folder, as opening it would.
TEST(AppStateRelink, ARecoveredProjectResolvesItsMediaInTheProjectFolder)
{
    RelinkRig rig;
    const fs::path project = rig.folder.path() / "Tour";
    const auto kick = writeTestWav(project / "Media" / "Kick.wav");
    // The absolute path is dead and only the relative one set next leads to the audio, so finding
    // it depends on knowing the project folder.
    Show show = showPlaying({{"Drums", {rig.old / "Kick.wav"}}});
    show.tracks.update(0, [](Track& track) { track.lanes[0].relativePath = "Media/Kick.wav"; });
    std::ofstream(project / "Tour.bv") << writeShowDocument(show);
    fs::create_directories(rig.recoveryFile().parent_path());
    // The recovery copy is written by hand, together with the setting that names its document.
    // That setting is what ties the copy to the project folder.
    std::ofstream(rig.recoveryFile()) << writeShowDocument(show);
    rig.settings.setString("autosaveOriginalPath", (project / "Tour.bv").string());

    rig.prompter.alertAnswers = {0};
    rig.app().recovery().offerRecoveryIfAvailable(rig.store);
    EXPECT_EQ(rig.app().currentFileURL(), project / "Tour.bv");
    EXPECT_EQ(rig.app().projectFolderURL(), project);
    EXPECT_EQ(rig.app().show().tracks[0].lanes[0].url->path(), kick.string());
    EXPECT_TRUE(rig.app().isDirty());
    EXPECT_FALSE(rig.app().canUndo()) << "resolving is part of restoring";
}

} // namespace
} // namespace brevant::testing
