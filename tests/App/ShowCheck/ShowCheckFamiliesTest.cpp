/*
 * Pins down what the show checker reports: the codes, their order, their severities and the exact
 * wording a user reads. A test builds a small show whose lanes point at real or absent files,
 * adjusts an Environment, and passes both to evaluate or straight to one family function such as
 * trackFindings or audioFindings. The default Environment with a plain one-lane cue produces no
 * findings, so a test changes just the settings it is about. State is local to a test, but within
 * one the same show or environment is often altered step by step, so the order of those steps
 * matters.
 */
#include <sys/stat.h>

#include <limits>

#include "App/ShowCheck/ShowCheckTestSupport.h"
#include "Models/Cue/RenderFingerprint.h"
#include "Support/CommaLocale.h"

namespace brevant {
namespace {

using namespace ShowCheck;
using testing::CheckFiles;
using testing::checkShow;
using testing::codesOf;
using testing::findCode;

// An id joins code name, cue and subject with '#'. The two separators stay even when a part is
// absent, so the forms with and without a subject can't be confused.
TEST(ShowCheckVocabulary, FindingIdentityAndNames)
{
    // The text is parsed in lower case while the id below expects upper case, so the spelling
    // inside an id comes from the Uuid and not from the input.
    const auto cueID = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    Finding cue{Code::laneUnrouted, Severity::warning, "t", "d", cueID, std::nullopt, std::string("S")};
    EXPECT_EQ(cue.id(), "laneUnrouted#0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D#S");
    cue.subject.reset();
    EXPECT_EQ(cue.id(), "laneUnrouted#0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D#");
    // With no cue the middle part is "-", and with no subject the last part is empty, which gives
    // "showNeverSaved#-#".
    const Finding show{Code::showNeverSaved, Severity::info,          "a",         "b",
                       std::nullopt,         Action{Fix::SaveShow{}}, std::nullopt};
    EXPECT_EQ(show.id(), "showNeverSaved#-#");
    // Equality takes in the title, the id does not: a finding whose wording changes is a different
    // value but keeps its identity.
    Finding other = show;
    other.title = "another";
    EXPECT_NE(other, show);
    EXPECT_EQ(other.id(), show.id());

    // Adding or removing a Code means changing this count. The loop then proves that a listed code
    // has a name which leads back to that same code, so two codes can't share one.
    EXPECT_EQ(allCodes().size(), 72u);
    for (const auto code : allCodes())
        EXPECT_EQ(codeFromName(codeName(code)), code) << codeName(code);
    EXPECT_EQ(codeName(Code::fileMissing), "fileMissing");
    // Lookup by name is case-sensitive, and a raw severity outside the known range gives an empty
    // result instead of being clamped.
    EXPECT_FALSE(codeFromName("FileMissing"));
    EXPECT_FALSE(severityFromRaw(3));
    EXPECT_EQ(severityFromRaw(1), Severity::warning);
    // Actions compare by their payload as well as their kind, so opening two different settings
    // pages is not the same action.
    EXPECT_EQ((Action{Fix::OpenSettings{"MIDI"}}), (Action{Fix::OpenSettings{"MIDI"}}));
    EXPECT_NE((Action{Fix::OpenSettings{"MIDI"}}), (Action{Fix::OpenSettings{"OSC"}}));
}

TEST(ShowCheckEnvironment, EffectiveDeviceAndFailover)
{
    struct Row {
        const char* what;
        std::optional<std::string> output, backup, adopted, systemDefault;
        std::optional<std::string> effective;
        bool onBackup;
    };
    // With A and B connected, a chosen X is unknown and B takes over. When routing has adopted B
    // while A is connected, the effective device is still A although onBackup is true: the two
    // answers are independent. The system default is never returned as the effective device, so no
    // choice, or a choice and backup that are both gone, gives nullopt.
    const std::vector<Row> rows{
        {"no device chosen", std::nullopt, "B", std::nullopt, "A", std::nullopt, false},
        {"chosen connected", "A", "B", std::nullopt, std::nullopt, "A", false},
        {"chosen gone, backup there", "X", "B", std::nullopt, std::nullopt, "B", true},
        {"adopted is the backup", "A", "B", "B", std::nullopt, "A", true},
        {"both gone, default plays", "X", "Y", std::nullopt, "A", std::nullopt, false},
    };
    for (const auto& row : rows) {
        // A device is given as UID, name and number of output channels.
        auto env = testing::deviceEnv({{"A", "Alpha", 2}, {"B", "Beta", 8}});
        env.outputDeviceUID = row.output;
        env.backupOutputDeviceUID = row.backup;
        env.routingDeviceUID = row.adopted;
        env.systemDefaultDeviceUID = row.systemDefault;
        EXPECT_EQ(env.effectiveOutputDeviceUID(), row.effective) << row.what;
        EXPECT_EQ(env.onBackupDevice(), row.onBackup) << row.what;
    }
    // Guards the comparison itself: a field whose default did not equal itself, as a NaN would
    // not, makes two fresh environments differ.
    EXPECT_EQ(Environment(), Environment());
}

// Runs all families through evaluate. Findings of equal severity keep the order in which the
// families ran, so the sort has to be stable.
TEST(ShowCheckEvaluate, SortsBySeverityKeepingFamilyOrder)
{
    CheckFiles files;
    Track cue = files.audioCue("Song");
    // A default-constructed trigger is enough, because what counts here is that the cue has one
    // while its triggers are switched off.
    cue.midiTriggers.push_back({});
    cue.midiTriggersEnabled = false;
    Environment env;
    env.linkRole = LinkController::Role::backup;
    env.linkStatus = LinkController::Status::of(LinkController::Status::Kind::ready, "Main One");
    env.midiTriggersEnabled = true; // keeps the MIDI family quiet
    const auto found = evaluate(checkShow({cue}), env);
    EXPECT_EQ(codesOf(found), (std::vector<Code>{Code::trackTriggersOff, Code::linkNotFollowing}));

    // A lost main outranks the cue's warning, so the link finding moves from last place to first,
    // and the unsaved show sinks to the end.
    env.linkStatus = LinkController::Status::of(LinkController::Status::Kind::mainLost, "Main One");
    env.showIsSaved = false;
    const auto sorted = evaluate(checkShow({cue}), env);
    EXPECT_EQ(codesOf(sorted), (std::vector<Code>{Code::linkMainLost, Code::trackTriggersOff, Code::showNeverSaved}));
    EXPECT_EQ(sorted[0].title, "Main One was lost \u2014 this computer plays on its own");

    // The families judge the environment's main route, not the show's stored one.
    Show unrouted = checkShow({files.audioCue("Other")});
    // Clearing the stored route leaves the environment's mainRouted flag as the route that
    // evaluate works with.
    unrouted.storedMainRoute.reset();
    Environment offMain;
    offMain.mainRouted = false;
    const auto lanes = evaluate(unrouted, offMain);
    EXPECT_TRUE(findCode(lanes, Code::lanesFollowUnroutedMain));
    EXPECT_TRUE(findCode(lanes, Code::cuePlaysNowhere));

    // The baseline for the other tests: if a new check fires on this plain cue, many exact code
    // lists in this file break with it.
    EXPECT_TRUE(evaluate(checkShow({files.audioCue("Fine")}), Environment()).empty());
}

TEST(ShowCheckCues, MissingFilesAndSilence)
{
    CheckFiles files;
    const auto a = files.file("a.wav");
    const auto gone = files.missing("b.wav");
    const auto goneHidden = files.missing("c.wav");

    // The second lane's file is gone: one finding listing every missing path, hidden ones too.
    Track second = files.cue("Two", {a, gone, goneHidden});
    // A hidden lane's missing file alone would be a lesser finding. Because an audible lane's file
    // is gone too, its path joins the same list, in lane order.
    second.lanes[2].hidden = true;
    // The second argument sets how many rows the lane layout has; a cue with three lanes is
    // checked against three rows.
    auto found = trackFindings(checkShow({second}, 3), Environment());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].code, Code::fileMissing);
    EXPECT_EQ(found[0].detail, "The file is no longer at " + gone + ", " + goneHidden
                                   + ". Relink it, or choose a folder to relink every missing file at once.");
    // The action names the cue and not a lane, so one relink covers both missing paths.
    EXPECT_EQ(found[0].action, Action{Fix::RelinkTrack{second.id}});
    EXPECT_EQ(found[0].title, "Missing audio file: Two");

    // Only an excluded lane's file is gone: the pass goes on.
    Track hidden = files.cue("Hidden", {a, goneHidden});
    // Three lanes result: a soloed, c hidden and missing, d plain. The hidden lane is not counted
    // among those the solo silences, which is why the text says 1 other lane and not 2.
    hidden.lanes[1].hidden = true;
    hidden.lanes[0].soloed = true;
    hidden.lanes.push_back(files.lane(files.file("d.wav")));
    found = trackFindings(checkShow({hidden}, 3), Environment());
    EXPECT_EQ(codesOf(found), (std::vector<Code>{Code::hiddenLaneFileMissing, Code::laneLeftSoloed}));
    EXPECT_EQ(found[0].severity, Severity::warning);
    EXPECT_EQ(found[1].detail, "a is soloed, so 1 other lane of this cue will not play.");

    struct Row {
        const char* what;
        std::function<void(Track&)> change;
        std::vector<Code> codes;
        std::string detail;
    };
    // A row alters a fresh cue built in the loop below: lanes 0 and 1 hold a.wav and b.wav, lane 2
    // is empty. The codes are compared in full, the detail just for the last finding.
    const std::vector<Row> rows{
        {"every file lane excluded",
         [](Track& t) {
             // Hiding both file lanes leaves nothing with audio in the cue. The empty third lane
             // does not count, and the text says "excluded" instead of "muted or hidden".
             t.lanes[0].hidden = true;
             t.lanes[1].hidden = true;
         },
         {Code::cueSilent},
         "Every lane with audio is excluded from this cue, so it will play silence."},
        {"an empty soloed lane",
         [](Track& t) { t.lanes[2].soloed = true; },
         {Code::cueSilent},
         "A lane with no audio is soloed, which silences every other lane of this cue."},
        {"all muted",
         [](Track& t) {
             // Muted lanes are still part of the cue, so silence has the same code as above but a
             // different explanation.
             t.lanes[0].muted = true;
             t.lanes[1].muted = true;
         },
         {Code::cueSilent},
         "Every lane with audio is muted or hidden, so this cue will play silence."},
        {"soloed and muted is heard",
         [](Track& t) {
             // Solo wins over mute, so lane 0 is heard. Both lanes with audio are soloed, so no
             // audio is left out and the forgotten-solo finding stays away too.
             t.lanes[0].soloed = true;
             t.lanes[0].muted = true;
             t.lanes[1].soloed = true;
         },
         {},
         ""},
        {"unreadable",
         [](Track& t) {
             // A length of 0 ends the pass for this cue: the switched-off trigger added next would
             // otherwise bring a second finding.
             t.duration = 0;
             t.midiTriggers.push_back({});
             t.midiTriggersEnabled = false;
         },
         {Code::trackUnreadable},
         "Brevant could not read a playable length from this file."},
        {"exactly 0.05 s is enough",
         [](Track& t) {
             // In doubles 0.15 - 0.1 comes out slightly below 0.05, so the length test needs a
             // tolerance; a bare comparison would call this region too short.
             t.startSeconds = 0.1;
             t.endSeconds = 0.15;
             // Placed at 20 s, b starts long after the region ends at 0.15 s. Its finding also
             // proves that the length check let the cue through.
             t.lanes[1].offsetSeconds = 20;
         },
         {Code::laneOutsideRegion},
         "b lies entirely outside the part of this cue that plays, so it is never heard."},
        {"too short",
         [](Track& t) {
             // The region is 0.14 - 0.1 = 0.04 s long, short of the limit by more than rounding
             // can explain.
             t.startSeconds = 0.1;
             t.endSeconds = 0.14;
         },
         {Code::trackRegionTooShort},
         "The in and out points leave less than 0:00.05 of audio."},
        {"lane ends at the in point",
         [](Track& t) {
             // An end of 0 means no out point, so the region runs from 10 to the full 30 s. Lane a
             // stops right at 10, and touching the in point is not enough to be heard.
             t.startSeconds = 10;
             t.endSeconds = 0;
             t.duration = 30;
             t.lanes[1].offsetSeconds = 10;
             // A file duration of 0 is not taken as a lane that ends where it starts: b sits at 10
             // with no known length and is not reported.
             t.lanes[1].fileDuration = 0;
         },
         {Code::laneOutsideRegion},
         "a lies entirely outside the part of this cue that plays, so it is never heard."},
    };
    for (const auto& row : rows) {
        Track track = files.cue("Cue", {files.file("a.wav"), files.file("b.wav")});
        // An empty lane has no path, so it must never count as a missing file. It is here so that
        // the rows also prove that.
        track.lanes.push_back(Lane{});
        row.change(track);
        const auto result = trackFindings(checkShow({track}, 3), Environment());
        EXPECT_EQ(codesOf(result), row.codes) << row.what;
        // Rows that expect no codes have no detail to compare. An unexpected finding there has
        // already failed the check above.
        if (!result.empty()) {
            EXPECT_EQ(result.back().detail, row.detail) << row.what;
        }
    }
}

// Existence is not enough for a lane's path: it has to lead to a regular file, or the lane counts
// as missing.
TEST(ShowCheckCues, FolderOrFifoAtALanePathIsMissing)
{
    CheckFiles files;
    const auto folder = files.folder.path() / "folder.wav";
    std::filesystem::create_directory(folder);
    const auto fifo = files.folder.path() / "fifo.wav";
    // Opening a FIFO for reading normally blocks until a writer appears, so its kind has to be
    // learned from the file status and not by trying to read it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto link = files.folder.path() / "link.wav";
    // Links are followed before the file is judged, so one that leads to a regular file passes.
    std::filesystem::create_symlink(files.file("real.wav"), link);
    for (const auto& path : {folder, fifo}) {
        const Track track = files.cue("Odd", {path.string()});
        const auto found = trackFindings(checkShow({track}), Environment());
        ASSERT_EQ(codesOf(found), std::vector<Code>{Code::fileMissing}) << path;
        EXPECT_EQ(missingPaths(track), path.string());
    }
    EXPECT_TRUE(trackFindings(checkShow({files.cue("Linked", {link.string()})}), Environment()).empty());
}

TEST(ShowCheckCues, Playlists)
{
    CheckFiles files;
    // Builds a playlist cue in which the first `missing` titles point at absent files. Titles are
    // named from T1, so playlistCue(5, 1) loses T1 and keeps T2 to T5.
    auto playlistCue = [&](int titles, int missing) {
        Track track;
        track.name = "Walk-in";
        track.playlist = Playlist{};
        for (int i = 0; i < titles; ++i) {
            PlaylistTitle title;
            title.name = "T" + std::to_string(i + 1);
            title.url =
                FileUrl::fromPath(i < missing ? files.missing(std::to_string(i)) : files.file(std::to_string(i)));
            track.playlist->titles.push_back(title);
        }
        return track;
    };
    auto one = trackFindings(checkShow({playlistCue(5, 1)}), Environment());
    ASSERT_EQ(codesOf(one), std::vector<Code>{Code::playlistTitleMissing});
    EXPECT_EQ(one[0].title, "Missing title in playlist: Walk-in");
    // As long as one title is left the playlist still plays, so this is a warning. It becomes an
    // error when none is left, as in the 4 of 4 case below.
    EXPECT_EQ(one[0].severity, Severity::warning);
    EXPECT_EQ(one[0].detail, "1 of 5 titles cannot be found (T1). They are skipped; the rest plays.");
    auto all = trackFindings(checkShow({playlistCue(4, 4)}), Environment());
    EXPECT_EQ(all[0].title, "Missing titles in playlist: Walk-in");
    EXPECT_EQ(all[0].severity, Severity::error);
    // At most three names are spelled out; the fourth is replaced by an ellipsis.
    EXPECT_EQ(all[0].detail, "4 of 4 titles cannot be found (T1, T2, T3, \u2026). Nothing in this playlist can play.");

    // The row is also routed nowhere, yet an empty playlist is reported alone: without titles its
    // routing makes no difference.
    Show nowhere = checkShow({playlistCue(0, 0)});
    nowhere.playlistRouting = LaneRouting::unrouted(true);
    EXPECT_EQ(codesOf(trackFindings(nowhere, Environment())), std::vector<Code>{Code::playlistEmpty});
    Show viaMain = checkShow({playlistCue(2, 0)});
    // trackFindings is called directly here, so the main route is switched off on the show itself
    // and not on the environment as in the evaluate test.
    viaMain.mainRouted = false;
    const auto silent = trackFindings(viaMain, Environment());
    ASSERT_EQ(codesOf(silent), std::vector<Code>{Code::playlistPlaysNowhere});
    EXPECT_EQ(silent[0].detail, "The Playlist row of the audio matrix is routed to no channel \u2014 it follows a main "
                                "mix that has no output. Route it in the audio matrix.");
}

TEST(ShowCheckCues, TimingAidsAndTriggers)
{
    // In force for the whole test: the texts must print "2.0 s" with a point even under a locale
    // whose decimal separator is a comma.
    CommaLocale comma;
    CheckFiles files;
    Show show = checkShow({files.audioCue("Intro")}, 2);
    show.laneLayout[1].name = "Click";
    // The Click row exists but leads nowhere. For the click checks that is the same as having no
    // click lane, which two of the rows below rely on.
    show.laneLayout[1].routing = LaneRouting::unrouted(true);
    struct Row {
        const char* what;
        std::function<void(Track&)> change;
        Environment env;
        std::vector<Code> codes;
    };
    Environment sending;
    sending.ltcEnabled = true;
    const std::vector<Row> rows{
        {"silent pre-roll",
         [](Track& t) { t.timecodePreRollEnabled = true; },
         Environment(),
         {Code::preRollWithoutTimecode}},
        {"LTC fills the pre-roll", [](Track& t) { t.timecodePreRollEnabled = true; }, sending, {}},
        {"grid on at 0 bpm",
         [](Track& t) {
             // The grid is switched on, but 0 bpm gives no beats, so both features that need a
             // grid are reported as if it were off.
             t.beatgridEnabled = true;
             t.bpm = 0;
             t.liveClickEnabled = true;
             t.sections.push_back({});
             t.sectionJumpQuantize = JumpQuantize::bar;
         },
         Environment(),
         {Code::sectionJumpWithoutGrid, Code::liveClickWithoutGrid}},
        {"count-in with no routed click",
         [](Track& t) {
             // The pre-roll is on and no timecode is sent, yet the silent pre-roll code does not
             // appear: a requested count-in click is judged by its missing lane instead.
             t.beatgridEnabled = true;
             t.preRollClickEnabled = true;
             t.timecodePreRollEnabled = true;
             t.liveClickEnabled = true;
         },
         Environment(),
         {Code::preRollClickNoClickLane, Code::liveClickNoClickLane}},
        {"click set while the pre-roll is off", [](Track& t) { t.preRollClickEnabled = true; }, Environment(), {}},
        {"both trigger kinds off",
         [](Track& t) {
             // The expected order is OSC before MIDI, although the MIDI trigger is added first.
             t.midiTriggers.push_back({});
             t.midiTriggersEnabled = false;
             t.oscTriggers.resize(2);
             t.oscTriggersEnabled = false;
         },
         Environment(),
         {Code::trackOSCTriggersOff, Code::trackTriggersOff}},
    };
    for (const auto& row : rows) {
        // A copy for each row keeps one row's changes from leaking into the next.
        Show copy = show;
        copy.tracks.update(0, row.change);
        EXPECT_EQ(codesOf(trackFindings(copy, row.env)), row.codes) << row.what;
    }
    Show preRoll = show;
    preRoll.tracks.update(0, [](Track& t) {
        t.timecodePreRollEnabled = true;
        t.midiTriggers.push_back({});
        t.midiTriggersEnabled = false;
    });
    const auto found = trackFindings(preRoll, Environment());
    // The cue keeps its default pre-roll length, which the text prints with one decimal.
    EXPECT_EQ(found[0].detail, "GO waits 2.0 s before the audio starts, but neither MIDI Timecode nor LTC is being "
                               "sent \u2014 the wait is silent.");
    EXPECT_EQ(found[1].detail, "This cue has 1 MIDI trigger that will not fire.");
}

TEST(ShowCheckCues, RenderedLanesOutOfDate)
{
    CheckFiles files;
    Show show = checkShow({files.audioCue("Song")}, 3);
    show.laneLayout[1].name = "Guide";
    GeneratedAudio guide;
    guide.kind = GeneratedAudio::Kind::guide;
    Lane current = files.lane(files.file("guide.wav"));
    current.generated = guide;
    current.hidden = true; // excluded lanes are still examined
    // The fingerprint "old" can't match, but a generated lane without a file has no rendering that
    // could be stale, so it stays quiet.
    Lane noFile;
    noFile.generated = guide;
    noFile.generated->fingerprint = "old";
    show.tracks.update(0, [&](Track& t) {
        t.lanes[1] = current;
        t.lanes[2] = noFile;
    });
    // Taken only after the lanes are in place, because the track is one of its inputs. The next
    // line writes the key into that same track, so the fingerprint can't depend on the stored
    // fingerprint, or the lane would be stale at once.
    const std::string key = renderFingerprint(guide.kind, std::nullopt, false, show.guideVoice, show.tracks[0]);
    show.tracks.update(0, [&](Track& t) { t.lanes[1].generated->fingerprint = key; });
    EXPECT_TRUE(trackFindings(show, Environment()).empty());

    Show standIn = show;
    standIn.tracks.update(0, [](Track& t) { t.lanes[1].generated->standIn = true; });
    Environment missingVoice;
    missingVoice.guideVoiceInstalled = false;
    EXPECT_TRUE(trackFindings(standIn, missingVoice).empty());
    const auto stale = trackFindings(standIn, Environment());
    ASSERT_EQ(codesOf(stale), std::vector<Code>{Code::generatedLaneStale});
    EXPECT_EQ(stale[0].detail, "Guide was rendered before the beat grid, the sections or the guide voice changed, or "
                               "in a stand-in voice. Update it in the Edit panel under Lanes \u2192 Click Lane or "
                               "Guide Lane.");
}

TEST(ShowCheckShowFamily, EmptyShowsBoostAndVoice)
{
    CheckFiles files;
    Environment unsaved;
    unsaved.showIsSaved = false;
    EXPECT_EQ(codesOf(showFindings(Show(), unsaved)), (std::vector<Code>{Code::showEmpty, Code::showNeverSaved}));

    Show setlist = checkShow({files.audioCue("A")});
    Setlist list;
    list.name = "Late";
    // The ID belongs to no cue in the show, so the active setlist has an entry but nothing to
    // play.
    list.trackIDs.push_back(Uuid::random());
    setlist.setlists.push_back(list);
    setlist.activeSetlistID = list.id;
    auto found = showFindings(setlist, Environment());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].detail, "The setlist \u201CLate\u201D has no cues to play.");

    Environment noLimiter;
    noLimiter.limiterEnabled = false;
    // Makes n one-lane cues named A, B, C and so on, with their volume just over unity.
    auto boostedShow = [&](int n) {
        std::vector<Track> cues;
        for (int i = 0; i < n; ++i) {
            Track cue = files.audioCue(std::string(1, static_cast<char>('A' + i)));
            // This is about 0.001 dB above unity, which already counts as a boost.
            cue.lanes[0].volume = 1.00011;
            cues.push_back(cue);
        }
        return checkShow(cues);
    };
    EXPECT_EQ(showFindings(boostedShow(1), noLimiter)[0].detail,
              "A plays above 0 dB and the master limiter is switched off, so loud passages can clip.");
    // Three names are spelled out and the rest counted: with five cues, 5 - 3 = 2 more. The verb
    // changes from "plays" to "play" with the number of cues.
    EXPECT_EQ(showFindings(boostedShow(5), noLimiter)[0].detail,
              "A, B, C and 2 more play above 0 dB and the master limiter is switched off, so loud passages can clip.");
    EXPECT_TRUE(showFindings(boostedShow(5), Environment()).empty());
    Show muted = boostedShow(1);
    // Only lanes that are heard can clip. Muting the boosted lane ends the finding, and a solo on
    // top of the mute makes it audible again and brings the finding back.
    muted.tracks.update(0, [](Track& t) { t.lanes[0].muted = true; });
    EXPECT_TRUE(showFindings(muted, noLimiter).empty());
    muted.tracks.update(0, [](Track& t) { t.lanes[0].soloed = true; });
    EXPECT_FALSE(showFindings(muted, noLimiter).empty());

    Show voiced = checkShow({files.audioCue("G")});
    voiced.guideVoice.name = "Nova";
    Environment noVoice;
    noVoice.guideVoiceInstalled = false;
    noVoice.guideVoiceStandIn = "English (America)";
    // A missing voice matters only once the show has a guide lane. Until then it is not mentioned.
    EXPECT_TRUE(showFindings(voiced, noVoice).empty());
    voiced.tracks.update(0, [](Track& t) { t.lanes[0].generated = testing::rendered(GeneratedAudio::Kind::guide); });
    found = showFindings(voiced, noVoice);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].title, "Guide voice not on this computer: Nova");
    EXPECT_EQ(found[0].detail, "A guide lane rendered here would speak in English (America) instead. Install that "
                               "espeak-ng voice on this computer, or choose another under Settings \u2192 Show.");
    EXPECT_EQ(found[0].action, Action{Fix::OpenSettings{"Show"}});
}

TEST(ShowCheckRoutingFamily, TextsNeverOverflow)
{
    // Channels are stored from 0 and shown from 1. At the top of the range the pair reads as max +
    // 1 and max + 2, which no longer fit a signed 64-bit integer, so the additions have to be made
    // unsigned.
    const auto top = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(channelText({top, true}), "channels 9223372036854775808-9223372036854775809");
    EXPECT_EQ(channelText({0, false}), "channel 1");
    EXPECT_EQ(channelText({2, true}), "channels 3-4");
    EXPECT_TRUE(covers({top, true}, top));
    // A single channel covers just its own index, one below the one asked for.
    EXPECT_FALSE(covers({top - 1, false}, top));
    // The lowest and highest values lie so far apart that subtracting one from the other would
    // overflow, so the test for a pair can't rest on a plain signed difference.
    EXPECT_FALSE(covers({std::numeric_limits<std::int64_t>::min(), true}, top));
    EXPECT_EQ(channelCount(1), "1 output channel");
    // Two different joiners: listed keeps the given order and ends with "and", while list puts
    // names in quotes and sorts them.
    EXPECT_EQ(listed({"A", "B", "C"}), "A, B and C");
    EXPECT_EQ(list({"Port B", "Port A"}), "\u201CPort A\u201D, \u201CPort B\u201D");

    // A chain A-B, B-C is one group; pairs 1-2 and 3-4 do not touch.
    EXPECT_EQ(overlapGroups({{0, true}, {1, true}, {2, false}, {6, true}, {7, false}}),
              (std::vector<std::vector<std::size_t>>{{0, 1, 2}, {3, 4}}));
    // A range that meets no other is left out of the result, so without any overlap there are no
    // groups at all.
    EXPECT_TRUE(overlapGroups({{0, true}, {2, true}}).empty());
}

// Rows 1 and 2 carry audio on channels of their own on an 8-channel device.
struct RoutedShow {
    // Held next to the show so that the lanes' paths and the object that made the files share one
    // lifetime.
    CheckFiles files;
    Show show;
    RoutedShow()
    {
        Track cue = files.cue("Song", {files.file("a.wav"), files.file("b.wav"), files.file("c.wav")});
        show = checkShow({cue}, 3);
        show.laneLayout[0].name = "Band";
        show.laneLayout[1].name = "Keys";
        // Channels count from 0 and true makes a pair, so Keys takes channels 3-4. Vox, on index 3
        // alone, takes channel 4, and that shared channel is what the overlap tests build on.
        show.laneLayout[1].routing = LaneRouting::channels({2, true});
        show.laneLayout[2].name = "Vox";
        show.laneLayout[2].routing = LaneRouting::channels({3, false});
    }
};

TEST(ShowCheckRoutingFamily, OverlapsAndLtcOnTheChosenDevice)
{
    RoutedShow routed;
    auto env = testing::deviceEnv({{"sys", "System", 2}, {"desk", "Desk", 8}});
    // The system default has 2 channels and could not hold this routing. Getting only the overlap
    // finding shows that the chosen desk is the device being judged.
    env.systemDefaultDeviceUID = "sys";
    env.outputDeviceUID = "desk";
    auto found = routingFindings(routed.show, env);
    ASSERT_EQ(codesOf(found), std::vector<Code>{Code::rowChannelsOverlap});
    EXPECT_EQ(found[0].title, "Two outputs share a channel: Keys and Vox");
    EXPECT_EQ(found[0].detail,
              "Keys is on channels 3-4 and Vox on channel 4. The audio device will sum them together.");
    // The subject is made of the two row indexes, so separate overlapping groups get separate ids.
    EXPECT_EQ(found[0].subject, "1-2");

    // No LTC device: LTC plays on the chosen output device, where Vox sits on its channel.
    env.ltcEnabled = true;
    // Index 3 is channel 4: the second half of the Keys pair and the whole of Vox, hence two
    // collisions.
    env.ltcChannel = 3;
    found = routingFindings(routed.show, env);
    // Points at the first match inside found, which is Keys by row order, so found must not be
    // assigned again while it is in use.
    const Finding* collision = findCode(found, Code::laneOutputCollidesWithLTC);
    ASSERT_TRUE(collision);
    EXPECT_EQ(collision->title, "Lane shares a channel with timecode: Keys");
    EXPECT_EQ(collision->detail, "Keys is on channels 3-4 of Desk, which timecode is also set to (channel 4). LTC will "
                                 "not be sent.");
    // A collision is identified by the row's own ID, unlike an overlap, which uses row indexes.
    EXPECT_EQ(collision->subject, routed.show.laneLayout[1].id.toString());
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const Finding& f) { return f.code == Code::laneOutputCollidesWithLTC; }),
              2);
}

TEST(ShowCheckRoutingFamily, FittedRoutingAndUnroutedRows)
{
    RoutedShow routed;
    routed.show.laneLayout[0].routing = LaneRouting::unrouted(true);
    auto env = testing::deviceEnv({{"sys", "Laptop", 2}});
    // No output device is chosen, so the system default's 2 channels are the limit.
    env.systemDefaultDeviceUID = "sys";
    const auto found = routingFindings(routed.show, env);
    // Keys and Vox still overlap as stored, but on this device both fall back to the main mix, so
    // the fit is reported and the overlap is not.
    ASSERT_EQ(codesOf(found), (std::vector<Code>{Code::laneUnrouted, Code::routingFitted}));
    EXPECT_EQ(found[0].detail, "Band is routed nowhere in the audio matrix, so it plays silently in every cue.");
    EXPECT_EQ(found[1].severity, Severity::info);
    EXPECT_EQ(found[1].detail, "Laptop has 2 output channels, fewer than the routing uses. Keys and Vox play in the "
                               "main mix. Give Laptop a routing of its own in the routing window to change that.");
}

TEST(ShowCheckOutputFamily, DevicesAndLtc)
{
    RoutedShow routed;
    auto env = testing::deviceEnv({{"sys", "System", 2}, {"bk", "Backup", 2}});
    env.systemDefaultDeviceUID = "sys";
    // "desk" is not among the connected devices, so the backup takes over.
    env.outputDeviceUID = "desk";
    env.backupOutputDeviceUID = "bk";
    auto found = audioFindings(routed.show, env);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].code, Code::runningOnBackupDevice);
    EXPECT_EQ(found[0].detail, "The chosen output device is not connected, so audio goes to Backup. Playback returns "
                               "to the chosen device when it is back and nothing is playing.");
    EXPECT_FALSE(findCode(found, Code::backupDeviceLacksChannels)); // the backup plays already

    // With the backup gone as well, the two missing devices are reported separately, and nothing
    // claims to run on a backup.
    env.backupOutputDeviceUID = "gone";
    found = audioFindings(routed.show, env);
    EXPECT_EQ(codesOf(found), (std::vector<Code>{Code::outputDeviceMissing, Code::backupDeviceMissing}));

    Environment ltc = testing::deviceEnv({{"sys", "System", 2}});
    ltc.systemDefaultDeviceUID = "sys";
    ltc.ltcEnabled = true;
    // No LTC device is set, so timecode goes to the same output as the audio. Index 1 is channel
    // 2, which the audio there already uses.
    ltc.ltcChannel = 1;
    found = audioFindings(routed.show, ltc);
    ASSERT_EQ(codesOf(found), std::vector<Code>{Code::ltcChannelConflict});
    EXPECT_EQ(found[0].action, Action{Fix::OpenSettings{"Timecode"}});
    // Index 5 is channel 6, beyond the 2 the device has. A channel that doesn't exist can't be in
    // conflict, so only its absence is reported.
    ltc.ltcChannel = 5;
    found = audioFindings(routed.show, ltc);
    ASSERT_EQ(codesOf(found), std::vector<Code>{Code::ltcChannelUnavailable});
    EXPECT_EQ(found[0].detail, "System has 2 output channels; timecode is set to channel 6.");
    // The channel is still out of range for the old device, but a missing LTC device is reported
    // first and alone.
    ltc.ltcDeviceUID = "elsewhere";
    EXPECT_EQ(codesOf(audioFindings(routed.show, ltc)), std::vector<Code>{Code::ltcDeviceMissing});
}

TEST(ShowCheckOutputFamily, BackupLtcHeldOnlyByThePlaylistRow)
{
    CheckFiles files;
    Track list;
    list.name = "Walk-in";
    // The playlist has no titles, yet a playlist cue in the show is enough for the Playlist row to
    // hold its channel.
    list.playlist = Playlist{};
    Show show = checkShow({files.audioCue("Song"), list});
    show.playlistRouting = LaneRouting::channels({2, false});
    auto env = testing::deviceEnv({{"main", "Main", 8}, {"bk", "Spare", 8}});
    env.outputDeviceUID = "main";
    env.backupOutputDeviceUID = "bk";
    env.ltcEnabled = true;
    // Timecode already goes to the backup device, where it is undisturbed while audio plays on the
    // main one. After a failover both would use channel 3, which is index 2 in the two settings.
    env.ltcDeviceUID = "bk";
    env.ltcChannel = 2;
    // The routing is passed in as the show would play it on the backup device, so the finding is
    // about the situation after a failover and not the current one.
    const auto finding = backupLTCFinding(show, env, show.routingTable().playedRouting(deviceKey("bk", env)));
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->detail, "After a failover to Spare, timecode (channel 3) would land on the channel the backup "
                               "routing gives to the Playlist row. LTC would not be sent. Move it in the backup "
                               "device's routing, or choose another LTC channel.");
}

TEST(ShowCheckControlFamilies, MidiAndOsc)
{
    CheckFiles files;
    Track firing = files.audioCue("Hit");
    firing.midiTriggers.push_back({});
    firing.oscTriggers.push_back({});
    const Show show = checkShow({firing});

    Environment off;
    off.oscTriggerOutputEnabled = true;
    // A host made only of spaces counts as none.
    off.oscTriggerHost = "  ";
    const auto offFound = midiFindings(show, off);
    EXPECT_EQ(codesOf(offFound), std::vector<Code>{Code::midiTriggerOutputOff});

    Environment on;
    on.midiTriggersEnabled = true;
    on.midiTriggerVirtualPort = false;
    // Given out of order on purpose: the text below names the ports sorted.
    on.midiTriggerDestinations = {"Port B", "Port A"};
    on.midiDestinationNames = {"Other"};
    const auto found = midiFindings(show, on);
    // Two separate facts: the selected ports are not connected, and with the virtual port off as
    // well, the triggers have no way out.
    ASSERT_EQ(codesOf(found), (std::vector<Code>{Code::midiTriggerDestinationMissing, Code::midiTriggersNowhere}));
    EXPECT_EQ(found[0].detail, "\u201CPort A\u201D, \u201CPort B\u201D are selected for triggers but not connected.");

    const auto osc = oscFindings(show, off);
    ASSERT_EQ(codesOf(osc), (std::vector<Code>{Code::oscTriggersNowhere, Code::oscTriggerOutputDown}));
    EXPECT_EQ(osc[0].detail, "Cues in this show fire OSC triggers, but no trigger host is set, so none of them will be "
                             "sent.");
    // The host is printed as stored: its two spaces between the two of the sentence make four in a
    // row.
    EXPECT_EQ(osc[1].detail, "Timeline OSC triggers to    are not going out.");

    Environment remote;
    remote.remoteEnabled = true;
    remote.remoteProblem = "Port 8080 is taken.";
    // The remote's own problem text is passed on unchanged, and it doesn't take a cue with
    // triggers to show it.
    EXPECT_EQ(oscFindings(checkShow({}), remote)[0].detail, "Port 8080 is taken.");

    // Timecode needs: its own start, not a playlist, not a missing file; never while chasing.
    Track own = files.audioCue("Own");
    // An offset of 0.02 s from one hour counts as a start of its own, while 1/70 s, about 0.014,
    // does not. The tolerance lies between the two.
    own.timecodeStartSeconds = 3600 + 1.0 / 50;
    EXPECT_EQ(codesOf(midiFindings(checkShow({own}), Environment())), std::vector<Code>{Code::timecodeOutputOff});
    own.timecodeStartSeconds = 3600 + 1.0 / 70;
    EXPECT_TRUE(midiFindings(checkShow({own}), Environment()).empty());
    Environment chasing;
    chasing.chaseSource = "mtc";
    own.timecodeStartSeconds = 0;
    EXPECT_TRUE(midiFindings(checkShow({own}), chasing).empty());
    // Same start as before and no chase, but the cue's audio is gone, so it doesn't ask for
    // timecode.
    own.lanes[0].url = FileUrl::fromPath(files.missing("x"));
    EXPECT_TRUE(midiFindings(checkShow({own}), Environment()).empty());
}

TEST(ShowCheckTimecodeFamilies, ChaseAndOverlaps)
{
    Environment app;
    app.chaseSource = "ltc";
    app.chaseInputAvailable = false;
    app.chaseFromApp = true;
    const auto found = chaseFindings(Show(), app);
    ASSERT_EQ(codesOf(found), (std::vector<Code>{Code::chasing, Code::chaseAppNotRunning}));
    // Following an app without naming one has its own title. Below, the same code gets another
    // title once the source is a MIDI one.
    EXPECT_EQ(found[1].title, "No app chosen to follow");
    app.chaseFromApp = false;
    app.chaseSource = "mtc";
    EXPECT_EQ(chaseFindings(Show(), app)[1].title, "Chase MIDI source not connected");

    CheckFiles files;
    // Makes a cue of 180 s whose timecode window begins at the given start.
    auto windowed = [&](const std::string& name, double start) {
        Track cue = files.audioCue(name);
        cue.duration = 180;
        cue.timecodeStartSeconds = start;
        return cue;
    };
    Environment sending;
    sending.timecodeEnabled = true;
    // A ends at 3600 + 180 = 3780, exactly where B begins. The end does not belong to the window,
    // so there is no overlap.
    EXPECT_TRUE(timecodeOverlapFindings(checkShow({windowed("A", 3600), windowed("B", 3780)}), sending).empty());
    // B now begins 0.039 s before A ends. At 25 frames a second .961 s is frame 24, so the text
    // shows 01:02:59:24, and 180 s later 01:05:59:24. Only the later cue gets a finding, not both.
    const auto overlap = timecodeOverlapFindings(checkShow({windowed("A", 3600), windowed("B", 3779.961)}), sending);
    ASSERT_EQ(overlap.size(), 1u);
    EXPECT_EQ(overlap[0].severity, Severity::info);
    EXPECT_EQ(overlap[0].detail, "Its timecode (01:02:59:24\u201301:05:59:24) overlaps \u201CA\u201D. Anything "
                                 "following Brevant's timecode sees the same time in both, so it can't tell the cues "
                                 "apart. Give it its own start timecode in the Edit panel.");
    // The starts are identical, but timecode is neither sent nor chased, so nobody would notice
    // the overlap.
    EXPECT_TRUE(timecodeOverlapFindings(checkShow({windowed("A", 3600), windowed("B", 3600)}), Environment()).empty());

    std::vector<Track> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(windowed(std::string(1, static_cast<char>('A' + i)), 3600));
    Environment chasing;
    chasing.chaseSource = "ltc";
    const auto many = timecodeOverlapFindings(checkShow(six), chasing);
    // A cue is compared with those before it, so the first of the six has none. The last one
    // overlaps five: three are named and 2 more counted.
    ASSERT_EQ(many.size(), 5u);
    // The same overlap is only information while sending, but a warning while chasing, because
    // then it decides which cue plays.
    EXPECT_EQ(many[0].severity, Severity::warning);
    EXPECT_NE(many[4].detail.find("overlaps \u201CA\u201D, \u201CB\u201D, \u201CC\u201D and 2 more. While chasing, "
                                  "the shared timecode always plays the first of them"),
              std::string::npos);
}

TEST(ShowCheckRelationFamilies, KeysPackagesAndLink)
{
    CheckFiles files;
    Track cue = files.audioCue("Song");
    Section chorus;
    chorus.name = "Chorus";
    cue.sections.push_back(chorus);
    Show show = checkShow({cue});
    // The mapping uses the same key as Next Track, but its name is no valid ID and so stands for
    // no cue. It must not be reported as a clash.
    show.keyMappings["not-a-uuid"] = "k";
    Environment keys;
    keys.keyActionMappings.insert_or_assign(ShowAction::next, KeyStroke("k"));
    EXPECT_TRUE(keyFindings(show, keys).empty());
    // With a real section on the key there are two actions for it, and the finding appears.
    show.tracks.update(0, [](Track& t) { t.sections[0].hotkey = "k"; });
    const auto keyFound = keyFindings(show, keys);
    ASSERT_EQ(codesOf(keyFound), std::vector<Code>{Code::sectionKeyClash});
    EXPECT_EQ(keyFound[0].title, "Key K does two things: Song");
    EXPECT_TRUE(keyFound[0].detail.starts_with(
        "The key K jumps to \u201CChorus\u201D of this cue and also is mapped to Next Track. While"))
        << keyFound[0].detail;
    EXPECT_EQ(keyFound[0].subject, show.tracks[0].sections[0].id.toString());

    BackupPackage::Report report;
    for (int i = 0; i < 7; ++i)
        report.issues.push_back({BackupPackage::IssueKind::missing, "Media/" + std::to_string(i) + ".wav"});
    // The last flag marks the packaged show file. It is left out of the 7 missing files and gets a
    // finding of its own.
    report.issues.push_back({BackupPackage::IssueKind::missing, "Show.bv", false, true});
    Environment package;
    package.package = BackupPackage::Check::done(report);
    const auto packaged = packageFindings(package);
    ASSERT_EQ(codesOf(packaged), (std::vector<Code>{Code::packageFilesMissing, Code::packageShowChanged}));
    EXPECT_EQ(packaged[0].title, "7 files missing from the backup package");
    // Five paths are named, the last being Media/4.wav, and 7 - 5 = 2 are counted.
    EXPECT_NE(packaged[0].detail.find("\u201CMedia/4.wav\u201D and 2 more. Copy"), std::string::npos);
    EXPECT_EQ(packaged[1].title, "The packaged show file is gone");
    package.package = BackupPackage::Check::checking(1);
    EXPECT_EQ(packageFindings(package)[0].detail, "Comparing 1 file with the checksums the main computer wrote. Run "
                                                  "Show Check again in a moment for the result.");

    Environment link;
    link.linkRole = LinkController::Role::backup;
    link.linkStatus = LinkController::Status::of(LinkController::Status::Kind::following, "Main");
    // The first list holds cues missing here and the third those whose levels, fades or triggers
    // differ. The empty one in between adds no clause to the text.
    link.linkShowDifference = LinkShowSignature::Difference{{"A", "B"}, {}, {"C"}};
    const auto differs = linkFindings(link);
    ASSERT_EQ(differs.size(), 1u);
    EXPECT_EQ(differs[0].severity, Severity::error);
    EXPECT_EQ(differs[0].title, "This computer's show is not the main's");
    EXPECT_EQ(differs[0].detail,
              "A backup follows its main cue by cue, so it needs the same show \u2014 missing here: "
              "\u201CA\u201D, \u201CB\u201D; levels, fades or triggers differ here: \u201CC\u201D. "
              "Get the show from the main under Settings \u2192 Link, or open a backup package of it.");
    // With the same cues on both sides and only settings that differ, the title speaks of the mix
    // instead of the show.
    link.linkShowDifference = LinkShowSignature::Difference{{}, {}, {"C"}};
    EXPECT_EQ(linkFindings(link)[0].title, "This computer's mix is not the main's");
    // A backup that follows and has no known difference is the quiet state.
    link.linkShowDifference.reset();
    EXPECT_TRUE(linkFindings(link).empty());
    link.linkRole = LinkController::Role::main;
    // A main that listens with 0 backups connected is reported, since nothing would take over from
    // it.
    link.linkStatus = LinkController::Status::listening(0);
    EXPECT_EQ(codesOf(linkFindings(link)), std::vector<Code>{Code::linkNoBackup});
}

} // namespace
} // namespace brevant
