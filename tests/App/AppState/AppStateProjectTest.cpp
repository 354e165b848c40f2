/*
 * Collects a show's audio into a project's Media folder, using real files in temporary folders,
 * and then saves, moves and reopens whole projects. The gathering tests call
 * BackupPackager::gatherMedia on a Show and read the changed copy of it, the skipped cues and
 * their reasons from the result. The project tests go through a started AppState instead, so the
 * answers to its panels and alerts have to be queued in the prompter before the call that asks for
 * them.
 */
#include <sys/stat.h>

#include "App/AppState/AudioFileFacts.h"
#include "App/Files/DocumentFiles.h"
#include "App/ProjectTestSupport.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;

// `reason`: the one reason of every listed file; none when each line names its own.
const Prompter::Alert uncopied(const std::string& names, const std::optional<std::string>& reason = "file missing")
{
    // With a reason the heading ends in "(file missing):" and the lines below are bare cue names.
    // With none it ends in a plain colon, and the caller puts a reason into each line, as in "Zulu
    // (file missing)".
    return {"Some files could not be copied",
            "The following tracks were not copied into the project Media folder"
                + (reason ? " (" + *reason + "):" : std::string(":")) + "\n\n" + names,
            {"OK"},
            Prompter::Style::warning};
}

TEST(MediaFacts, RelativePathsDurationsAndChannels)
{
    const fs::path project = "/P";
    const struct {
        fs::path file;
        std::optional<fs::path> folder;
        // None means the file gets no relative path. "/P/Media Extra" begins with the same
        // characters as "/P/Media" but is another folder, so the comparison has to go by whole
        // path components. The Media folder itself and a show without a project folder give none
        // as well.
        std::optional<std::string> expected;
    } cases[] = {
        {"/P/Media/Kick.wav", project, "Media/Kick.wav"},
        {"/P/Media/Drums/Kick.wav", project, "Media/Drums/Kick.wav"},
        {"/P/Media Extra/Kick.wav", project, std::nullopt},
        {"/P/Kick.wav", project, std::nullopt},
        {"/P/Media", project, std::nullopt},
        {"/P/Media/Kick.wav", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupPackager::relativePath(c.file, c.folder), c.expected) << c.file;

    AppTempFolder folder;
    const auto stereo = writeTestWav(folder.path() / "Stereo.wav", 24000, 2, 48000);
    EXPECT_DOUBLE_EQ(AudioFileFacts::duration(stereo), 0.5);
    EXPECT_EQ(AudioFileFacts::channelCount(stereo), 2);
    std::ofstream(folder.path() / "Notes.wav") << "not audio at all";
    std::ofstream(folder.path() / "Empty.wav");
    ::mkfifo((folder.path() / "Pipe.wav").c_str(), 0600);
    // Files that cannot be read as audio give a duration of 0 and count as stereo. Opening a named
    // pipe for reading blocks until somebody writes to it, so a reader that did not check the file
    // type first would hang at Pipe.wav.
    for (const char* name : {"Notes.wav", "Empty.wav", "Missing.wav", "Pipe.wav"}) {
        EXPECT_EQ(AudioFileFacts::duration(folder.path() / name), 0) << name;
        EXPECT_EQ(AudioFileFacts::channelCount(folder.path() / name), 2) << name;
    }
}

// Lays out a project folder with an empty Media folder, next to a folder for outside sources that
// is only named, not made. `folder` has to be declared first, because the two paths are built from
// it, in declaration order, before the constructor body runs.
struct GatherRig {
    GatherRig() { fs::create_directories(project / "Media"); }
    AppTempFolder folder;
    fs::path outside = folder.path() / "Elsewhere";
    fs::path project = folder.path() / "Tour";
};

TEST(GatherMedia, NamesSharedSourcesAndFailures)
{
    GatherRig rig;
    writeTestWav(rig.project / "Media" / "Kick.wav");
    const auto kickA = writeTestWav(rig.outside / "A" / "Kick.wav");
    const auto kickB = writeTestWav(rig.outside / "B" / "Kick.wav");
    const auto click = writeTestWav(rig.outside / "Click");
    writeTestWav(rig.project / "Media" / "Click");
    const auto stem = writeTestWav(rig.project / "Media" / "Stems" / "Bass.wav");
    // Media already holds a Kick.wav, so kickA becomes Kick 2.wav and kickB Kick 3.wav. kickA
    // appears again in Verse and must reuse its first copy, and stem already lies below Media, so
    // neither causes another copy.
    Show show = showPlaying({{"Intro", {kickA, kickB}},
                             {"Verse", {kickA, stem, rig.outside / "Gone.wav", rig.outside / "Gone2.wav"}},
                             {"Outro", {click}}});
    // A playlist title sharing a lane's source.
    show.tracks.update(2, [&](Track& track) {
        track.playlist = Playlist{};
        PlaylistTitle title;
        title.url = FileUrl::fromPath(kickB.string());
        track.playlist->titles.push_back(title);
    });

    std::vector<fs::path> copies;
    // `true` asks for real copies, and the callback is told each destination. The title added
    // above causes no call, since its source kickB is already copied for Intro.
    const auto gathered =
        BackupPackager::gatherMedia(show, rig.project, true, [&](const fs::path& d) { copies.push_back(d); });
    const fs::path media = rig.project / "Media";
    EXPECT_EQ(copies, (std::vector<fs::path>{media / "Kick 2.wav", media / "Kick 3.wav", media / "Click 2"}));
    const auto& tracks = gathered.show.tracks;
    EXPECT_EQ(tracks[0].lanes[0].relativePath, "Media/Kick 2.wav");
    EXPECT_EQ(tracks[0].lanes[1].relativePath, "Media/Kick 3.wav");
    EXPECT_EQ(tracks[1].lanes[0].url, tracks[0].lanes[0].url) << "a shared source is copied once";
    EXPECT_EQ(tracks[1].lanes[1].url, show.tracks[1].lanes[1].url) << "already in the project";
    EXPECT_EQ(tracks[1].lanes[1].relativePath, "Media/Stems/Bass.wav");
    EXPECT_EQ(tracks[1].lanes[2], show.tracks[1].lanes[2]) << "a missing file stays as it was";
    EXPECT_EQ(tracks[2].lanes[0].relativePath, "Media/Click 2");
    EXPECT_EQ(tracks[2].playlist->titles[0].relativePath, "Media/Kick 3.wav");
    // One entry per missing file, not per cue: Gone.wav and Gone2.wav both belong to Verse.
    // `skipReasons` runs parallel to `skipped`, index by index.
    EXPECT_EQ(gathered.skipped, (std::vector<std::string>{"Verse", "Verse"}));
    EXPECT_EQ(gathered.skipReasons, (std::vector<std::string>{"file missing", "file missing"}));
    EXPECT_TRUE(gathered.sources.empty());
    EXPECT_EQ(documentfiles::readRegularFile(media / "Kick 3.wav"), documentfiles::readRegularFile(kickB));
    for (const auto& name : treeOf(media))
        EXPECT_NE(name.front(), '.') << "no temporary is left: " << name;
}

TEST(GatherMedia, PlanningCreatesNothingAndPredictsTheCopy)
{
    GatherRig rig;
    const auto kick = writeTestWav(rig.outside / "Kick.wav");
    const auto other = writeTestWav(rig.outside / "Other" / "Kick.wav");
    Show show = showPlaying({{"One", {kick, other, kick}}});
    const fs::path fresh = rig.folder.path() / "Fresh";

    // With `false` the names are worked out without creating even the project folder. The copying
    // run below therefore starts from the same free names and must come to the same show.
    const auto planned = BackupPackager::gatherMedia(show, fresh, false);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(planned.sources,
              (std::map<std::string, fs::path>{{"Media/Kick.wav", kick}, {"Media/Kick 2.wav", other}}));
    const auto copied = BackupPackager::gatherMedia(show, fresh, true);
    EXPECT_EQ(planned.show, copied.show);
    EXPECT_EQ(treeOf(fresh), (std::vector<std::string>{"Media", "Media/Kick 2.wav", "Media/Kick.wav"}));
}

TEST(GatherMedia, RendersTakeTheirOwnNames)
{
    GatherRig rig;
    const fs::path shared = rig.folder.path() / "support" / "Generated";
    const auto present = writeTestWav(shared / "Intro Click 0a1b.caf");
    const auto fresh = writeTestWav(shared / "Verse Click 2c3d.caf");
    // Ten frames, so that the file size checked below can show which of the two renders of this
    // name the project ends up with.
    writeTestWav(rig.project / "Media" / "Generated" / "Intro Click 0a1b.caf", 10);
    Show show = showPlaying({{"Intro", {present, fresh, shared / "Gone Click.caf"}}});
    // Marked as generated, a lane goes to Media/Generated under its own name. An equal name there
    // counts as the same render, where an ordinary recording would be given a number.
    show.tracks.update(0, [](Track& track) {
        for (auto& lane : track.lanes)
            lane.generated = GeneratedAudio{};
    });

    const auto gathered = BackupPackager::gatherMedia(show, rig.project, true);
    const auto& lanes = gathered.show.tracks[0].lanes;
    EXPECT_EQ(lanes[0].relativePath, "Media/Generated/Intro Click 0a1b.caf");
    // A 44-byte WAV header and ten mono frames of 2 bytes each.
    EXPECT_EQ(fs::file_size(rig.project / "Media" / "Generated" / "Intro Click 0a1b.caf"), 44u + 20u)
        << "the project's render is used, not replaced";
    EXPECT_EQ(lanes[1].relativePath, "Media/Generated/Verse Click 2c3d.caf");
    EXPECT_EQ(lanes[2], show.tracks[0].lanes[2]);
    EXPECT_TRUE(gathered.skipped.empty()) << "a missing render is made again, not reported";
}

TEST(GatherMedia, OnlyRegularFilesAreCopiedAndNothingLeavesTheProject)
{
    GatherRig rig;
    fs::create_directories(rig.outside);
    ::mkfifo((rig.outside / "Pipe.wav").c_str(), 0600);
    const auto kick = writeTestWav(rig.outside / "Kick.wav");
    Show show = showPlaying({{"Piped", {rig.outside / "Pipe.wav"}}, {"Kick", {kick}}});

    auto gathered = BackupPackager::gatherMedia(show, rig.project, true);
    EXPECT_EQ(gathered.skipped, std::vector<std::string>{"Piped"});
    EXPECT_EQ(gathered.skipReasons, std::vector<std::string>{"not a regular file"});

    // A "Media" that is a link to a folder outside the project takes no copies.
    const fs::path linked = rig.folder.path() / "Linked";
    const fs::path target = rig.folder.path() / "Target";
    fs::create_directories(linked);
    fs::create_directories(target);
    fs::create_directory_symlink(target, linked / "Media");
    gathered = BackupPackager::gatherMedia(show, linked, true);
    EXPECT_TRUE(treeOf(target).empty());
    // The pipe is refused for its type in both runs. Kick.wav was copied in the first run and is
    // refused here only because of where the Media folder leads.
    EXPECT_EQ(gathered.skipped, (std::vector<std::string>{"Piped", "Kick"}));
    EXPECT_EQ(gathered.skipReasons,
              (std::vector<std::string>{"not a regular file", "the Media folder lies outside the project"}));
}

struct ProjectRig : AppRig {
    ProjectRig() { start(); }

    // Saves the open show as the project `name` through the save panel.
    bool saveAsProject(const std::string& name)
    {
        // For the name "Tour" the panel returns Tour.bv in the temporary folder, and the save
        // turns this into a folder Tour that holds Tour.bv and Media.
        prompter.saveAnswers.push_back(Prompter::SaveChoice{folder.path() / (name + ".bv"), false});
        return state->saveShowAs(true);
    }

    std::filesystem::path outside() const { return folder.path() / "Recorded"; }
};

TEST(ProjectFolder, SavedMovedAndReopenedPlaysFromItsMedia)
{
    ProjectRig rig;
    AppState& state = *rig.state;
    const auto drums = writeTestWav(rig.outside() / "Drums.wav", 4800, 2);
    const auto bass = writeTestWav(rig.outside() / "Bass.wav");
    state.setShow(showPlaying({{"Opener", {drums, bass}}, {"Closer", {bass}}}));

    ASSERT_TRUE(rig.saveAsProject("Tour"));
    const fs::path project = rig.folder.path() / "Tour";
    EXPECT_EQ(state.projectFolderURL(), project);
    EXPECT_EQ(state.currentFileURL(), project / "Tour.bv");
    EXPECT_FALSE(state.isDirty());
    EXPECT_EQ(treeOf(project), (std::vector<std::string>{"Media", "Media/Bass.wav", "Media/Drums.wav", "Tour.bv"}));

    // The project is renamed and the recordings are deleted, so neither the old absolute paths nor
    // the sources can be found any more. Only paths relative to the project folder can still lead
    // to the audio.
    const fs::path moved = rig.folder.path() / "Moved";
    fs::rename(project, moved);
    fs::remove_all(rig.outside());
    state.loadShow(moved / "Tour.bv", rig.store);
    EXPECT_EQ(state.projectFolderURL(), moved);
    EXPECT_FALSE(state.isDirty());
    for (const auto& path : lanePaths(state.show())) {
        if (!path.empty()) {
            // rfind with position 0 matches only at the start of the path, and the added slash
            // keeps a sibling such as "Media Extra" from passing.
            EXPECT_EQ(path.rfind((moved / "Media").string() + "/", 0), 0u) << path;
        }
    }
    for (const auto& track : state.show().tracks) {
        rig.engine.engine->loadCue(track);
        EXPECT_EQ(rig.engine.engine->notice(), std::nullopt) << track.name;
        EXPECT_FALSE(track.fileMissing()) << track.name;
    }
    rig.prompter.expectNothingPending();
}

TEST(ProjectFolder, AFailedWriteLeavesTheOpenShowAsItWas)
{
    ProjectRig rig;
    AppState& state = *rig.state;
    const auto kick = writeTestWav(rig.outside() / "Kick.wav");
    state.setShow(showPlaying({{"Kick", {kick}}}));
    const Show before = state.show();
    // The document's name is taken by a folder, so the write fails.
    fs::create_directories(rig.folder.path() / "Tour" / "Tour.bv");
    rig.prompter.alertAnswers = {0, 0};

    EXPECT_FALSE(rig.saveAsProject("Tour"));
    ASSERT_EQ(rig.prompter.alerts.size(), 2u) << "replace the project, then the failure";
    EXPECT_EQ(rig.prompter.alerts[1].title, "Could not save the show.");
    EXPECT_EQ(state.projectFolderURL(), std::nullopt);
    EXPECT_EQ(state.currentFileURL(), std::nullopt);
    // The copies were made before the write failed, yet the lanes must still point at the
    // recordings outside. The gathered show may replace the open one only after the document is
    // written.
    EXPECT_EQ(state.show(), before);
    EXPECT_TRUE(fs::exists(rig.folder.path() / "Tour" / "Media" / "Kick.wav")) << "copied files stay";

    // Creating the folder fails: the reason is shown, nothing changes.
    fs::create_directories(rig.folder.path() / "Plain");
    std::ofstream(rig.folder.path() / "Plain" / "Media") << "a file where the folder goes";
    rig.prompter.alertAnswers = {0};
    EXPECT_FALSE(rig.saveAsProject("Plain"));
    EXPECT_EQ(rig.prompter.alerts.back().title, "Could not create the project folder.");
    EXPECT_EQ(state.projectFolderURL(), std::nullopt);
}

TEST(ProjectFolder, UncopiedCuesAreListedOnceSorted)
{
    ProjectRig rig;
    AppState& state = *rig.state;
    const auto kick = writeTestWav(rig.outside() / "Kick.wav");
    // Zulu misses three files and Alpha one, which gives two names and not four. Zulu comes first
    // in the show, so the expected order proves the sorting, and the one common reason goes into
    // the heading.
    state.setShow(showPlaying({{"Zulu", {rig.outside() / "a.wav", rig.outside() / "b.wav", rig.outside() / "c.wav"}},
                               {"Alpha", {rig.outside() / "d.wav", kick}}}));
    rig.prompter.alertAnswers = {0};
    ASSERT_TRUE(rig.saveAsProject("Tour"));
    EXPECT_EQ(rig.prompter.alerts, std::vector<Prompter::Alert>{uncopied("Alpha\nZulu")});

    // Files that fail for different reasons: each cue's line says which.
    fs::create_directories(rig.outside() / "Folder.wav");
    state.setShow(showPlaying({{"Zulu", {rig.outside() / "a.wav"}}, {"Alpha", {rig.outside() / "Folder.wav", kick}}}));
    rig.prompter.alerts.clear();
    rig.prompter.alertAnswers = {0, 0};
    ASSERT_TRUE(rig.saveAsProject("Second"));
    EXPECT_EQ(rig.prompter.alerts,
              std::vector<Prompter::Alert>{uncopied("Alpha (not a regular file)\nZulu (file missing)", std::nullopt)});
}

TEST(ProjectFolder, DocumentPathsNeverLeaveTheProject)
{
    ProjectRig rig;
    AppState& state = *rig.state;
    const fs::path project = rig.folder.path() / "Tour";
    const fs::path secret = writeTestWav(rig.folder.path() / "Secret" / "x.wav");
    fs::create_directories(project);
    // Media is a link to a folder outside the project, so a path that looks harmless as text can
    // still lead out.
    fs::create_directory_symlink(secret.parent_path(), project / "Media");

    Show show = showPlaying(
        {{"Cue",
          {rig.outside() / "a.wav", rig.outside() / "b.wav", rig.outside() / "c.wav", rig.outside() / "Render.caf"}}});
    show.tracks.update(0, [](Track& track) {
        track.lanes[0].relativePath = "Media/x.wav"; // through the link to outside
        track.lanes[1].relativePath = "Media/../x.wav";
        track.lanes[2].relativePath = "/etc/passwd";
        // Lies in the project but not in Media: it is the show document itself. The lane is also
        // marked as generated, so the rule is tried on a render too.
        track.lanes[3].relativePath = "Tour.bv";
        track.lanes[3].generated = GeneratedAudio{};
    });
    const fs::path file = project / "Tour.bv";
    std::ofstream(file, std::ios::binary) << writeShowDocument(show);
    const auto secretBefore = treeOf(secret.parent_path());

    rig.prompter.alertAnswers = {0};
    state.loadShow(file, rig.store);
    const auto& lanes = state.show().tracks[0].lanes;
    // Each lane has to keep the absolute path stored in the document, although no file is there,
    // which shows that its relative path was refused.
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(lanes[i].url);
        EXPECT_EQ(lanes[i].url->path().rfind(rig.outside().string(), 0), 0u)
            << "lane " << i << ": " << lanes[i].url->path();
    }
    // Saving brings nothing into the linked folder and writes only the document.
    state.saveShowNow();
    EXPECT_EQ(treeOf(secret.parent_path()), secretBefore);
    EXPECT_TRUE(fs::is_regular_file(file));
}

} // namespace
} // namespace brevant::testing
