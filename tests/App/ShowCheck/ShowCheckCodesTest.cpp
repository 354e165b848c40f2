#include <set>

#include "App/ShowCheck/ShowCheckTestSupport.h"

namespace brevant {
namespace {

using namespace ShowCheck;
using testing::CheckFiles;
using testing::checkShow;

using Kind = LinkController::Status::Kind;

// One small world per row; together the rows reach every code of the check.
struct Scenario {
    const char* what;
    std::function<std::pair<Show, Environment>(CheckFiles&)> make;
    std::vector<Code> codes;
};

Environment linked(LinkController::Role role, LinkController::Status status)
{
    Environment env;
    env.linkRole = role;
    env.linkStatus = std::move(status);
    return env;
}

Environment packaged(BackupPackage::Check check)
{
    Environment env;
    env.package = std::move(check);
    return env;
}

Track cueWith(CheckFiles& files, const std::function<void(Track&)>& change)
{
    Track track = files.audioCue("Cue");
    change(track);
    return track;
}

std::pair<Show, Environment> oneCue(CheckFiles& files, const std::function<void(Track&)>& change,
                                    Environment env = {})
{
    const Track track = cueWith(files, change);
    return {checkShow({track}, track.lanes.size()), env};
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> rows{
        {"missing file", [](CheckFiles& f) { return oneCue(f, [&](Track& t) { t.lanes[0].url = FileUrl::fromPath(f.missing("a")); }); },
         {Code::fileMissing}},
        {"missing hidden file", [](CheckFiles& f) {
             return oneCue(f, [&](Track& t) { Lane gone = f.lane(f.missing("h")); gone.hidden = true; t.lanes.push_back(gone); });
         }, {Code::hiddenLaneFileMissing}},
        {"unreadable", [](CheckFiles& f) { return oneCue(f, [](Track& t) { t.duration = 0; }); }, {Code::trackUnreadable}},
        {"too short", [](CheckFiles& f) { return oneCue(f, [](Track& t) { t.startSeconds = 1; t.endSeconds = 1.02; }); },
         {Code::trackRegionTooShort}},
        {"no audio", [](CheckFiles&) { return std::pair{checkShow({Track{}}), Environment()}; }, {Code::cueHasNoAudio}},
        {"nowhere", [](CheckFiles& f) { Environment e; e.mainRouted = false; return oneCue(f, [](Track&) {}, e); },
         {Code::cuePlaysNowhere, Code::lanesFollowUnroutedMain}},
        {"silent", [](CheckFiles& f) { return oneCue(f, [](Track& t) { t.lanes[0].muted = true; }); }, {Code::cueSilent}},
        {"soloed", [](CheckFiles& f) {
             return oneCue(f, [&](Track& t) { t.lanes[0].soloed = true; t.lanes.push_back(f.lane(f.file("b.wav"))); });
         }, {Code::laneLeftSoloed}},
        {"outside", [](CheckFiles& f) {
             return oneCue(f, [&](Track& t) { Lane late = f.lane(f.file("l.wav")); late.offsetSeconds = 30; t.lanes.push_back(late); });
         }, {Code::laneOutsideRegion}},
        {"overlap", [](CheckFiles& f) {
             Environment e; e.timecodeEnabled = true;
             return std::pair{checkShow({f.audioCue("A"), f.audioCue("B")}), e};
         }, {Code::timecodeOverlap}},
        {"silent pre-roll", [](CheckFiles& f) { return oneCue(f, [](Track& t) { t.timecodePreRollEnabled = true; }); },
         {Code::preRollWithoutTimecode}},
        {"stale render", [](CheckFiles& f) {
             return oneCue(f, [](Track& t) { t.lanes[0].generated = testing::rendered(GeneratedAudio::Kind::click); });
         }, {Code::generatedLaneStale}},
        {"count-in, no grid", [](CheckFiles& f) {
             return oneCue(f, [](Track& t) { t.preRollClickEnabled = true; t.timecodePreRollEnabled = true; });
         }, {Code::preRollClickWithoutGrid, Code::preRollWithoutTimecode}},
        {"count-in, no click lane", [](CheckFiles& f) {
             return oneCue(f, [](Track& t) { t.preRollClickEnabled = true; t.timecodePreRollEnabled = true; t.beatgridEnabled = true; });
         }, {Code::preRollClickNoClickLane}},
        {"guide voice", [](CheckFiles& f) {
             Environment e; e.guideVoiceInstalled = false;
             return oneCue(f, [](Track& t) { t.lanes[0].generated = testing::rendered(GeneratedAudio::Kind::guide); }, e);
         }, {Code::guideVoiceMissing}},
        {"live click, no grid", [](CheckFiles& f) { return oneCue(f, [](Track& t) { t.liveClickEnabled = true; }); },
         {Code::liveClickWithoutGrid}},
        {"live click, no lane", [](CheckFiles& f) {
             return oneCue(f, [](Track& t) { t.liveClickEnabled = true; t.beatgridEnabled = true; });
         }, {Code::liveClickNoClickLane}},
        {"jumps off the bar", [](CheckFiles& f) {
             return oneCue(f, [](Track& t) { t.sections.push_back({}); t.sectionJumpQuantize = JumpQuantize::beat; });
         }, {Code::sectionJumpWithoutGrid}},
        {"key clash", [](CheckFiles& f) {
             Environment e; e.keyActionMappings.insert_or_assign(MidiAction::go, KeyStroke("g"));
             return oneCue(f, [](Track& t) { Section s; s.hotkey = "g"; t.sections.push_back(s); }, e);
         }, {Code::sectionKeyClash}},
        {"triggers off", [](CheckFiles& f) {
             return oneCue(f, [](Track& t) { t.midiTriggers.resize(1); t.midiTriggersEnabled = false;
                                             t.oscTriggers.resize(1); t.oscTriggersEnabled = false; });
         }, {Code::trackTriggersOff, Code::trackOSCTriggersOff}},
        {"empty playlist", [](CheckFiles&) { Track t; t.playlist = Playlist{}; return std::pair{checkShow({t}), Environment()}; },
         {Code::playlistEmpty}},
        {"playlist", [](CheckFiles& f) {
             Track t; t.playlist = Playlist{}; t.playlist->titles.resize(2);
             t.playlist->titles[0].url = FileUrl::fromPath(f.file("t.wav"));
             Show show = checkShow({t}); show.playlistRouting = LaneRouting::unrouted(true);
             return std::pair{show, Environment()};
         }, {Code::playlistTitleMissing, Code::playlistPlaysNowhere}},
        {"empty show", [](CheckFiles&) { Environment e; e.showIsSaved = false; return std::pair{Show(), e}; },
         {Code::showEmpty, Code::showNeverSaved}},
        {"all skipped", [](CheckFiles& f) { return oneCue(f, [](Track& t) { t.skip = true; }); }, {Code::allTracksSkipped}},
        {"boost", [](CheckFiles& f) { Environment e; e.limiterEnabled = false; return oneCue(f, [](Track& t) { t.volume = 2; }, e); },
         {Code::limiterOffWithBoost}},
        {"devices", [](CheckFiles& f) {
             Environment e = testing::deviceEnv({{"sys", "System", 2}});
             e.outputDeviceUID = "gone"; e.backupOutputDeviceUID = "also gone";
             return oneCue(f, [](Track&) {}, e);
         }, {Code::outputDeviceMissing, Code::backupDeviceMissing}},
        {"fitted", [](CheckFiles& f) {
             Environment e = testing::deviceEnv({{"desk", "Desk", 8}, {"bk", "Spare", 2}});
             e.outputDeviceUID = "desk"; e.backupOutputDeviceUID = "bk";
             Show show = checkShow({f.audioCue("A")}); show.laneLayout[0].routing = LaneRouting::channels({4, true});
             return std::pair{show, e};
         }, {Code::backupDeviceLacksChannels}},
        {"on the backup", [](CheckFiles& f) {
             Environment e = testing::deviceEnv({{"bk", "Spare", 2}});
             e.outputDeviceUID = "desk"; e.backupOutputDeviceUID = "bk";
             Show show = checkShow({f.audioCue("A")}); show.laneLayout[0].routing = LaneRouting::channels({4, true});
             return std::pair{show, e};
         }, {Code::runningOnBackupDevice, Code::routingFitted}},
        {"backup LTC", [](CheckFiles& f) {
             Environment e = testing::deviceEnv({{"desk", "Desk", 8}, {"bk", "Spare", 8}});
             e.outputDeviceUID = "desk"; e.backupOutputDeviceUID = "bk"; e.ltcEnabled = true; e.ltcDeviceUID = "bk";
             return oneCue(f, [](Track&) {}, e);
         }, {Code::backupRoutingCollidesWithLTC}},
        {"chasing an app", [](CheckFiles&) {
             Environment e; e.chaseSource = "ltc"; e.chaseFromApp = true; e.chaseInputAvailable = false;
             return std::pair{Show(), e};
         }, {Code::chasing, Code::chaseAppNotRunning}},
        {"chase input", [](CheckFiles&) {
             Environment e; e.chaseSource = "ltc"; e.chaseInputAvailable = false; return std::pair{Show(), e};
         }, {Code::chaseInputMissing}},
        {"MIDI outputs", [](CheckFiles& f) {
             Environment e; e.midiTriggersEnabled = true; e.midiTriggerVirtualPort = false;
             e.midiTriggerDestinations = {"Gone"}; e.midiClockEnabled = true; e.midiClockVirtualPort = false;
             e.midiClockDestinations = {"Gone"}; e.timecodeEnabled = true; e.timecodeVirtualPort = false;
             e.timecodeDestinations = {"Gone"};
             return oneCue(f, [](Track& t) { t.midiTriggers.resize(1); }, e);
         }, {Code::midiTriggersNowhere, Code::midiTriggerDestinationMissing, Code::midiClockNowhere,
             Code::midiClockDestinationMissing, Code::timecodeNowhere, Code::timecodeDestinationMissing}},
        {"MIDI off", [](CheckFiles& f) {
             return oneCue(f, [](Track& t) { t.midiTriggers.resize(1); t.oscTriggers.resize(1); t.timecodeStartSeconds = 0; });
         }, {Code::midiTriggerOutputOff, Code::timecodeOutputOff, Code::oscTriggersNowhere}},
        {"LTC missing", [](CheckFiles& f) {
             Environment e; e.ltcEnabled = true; e.ltcDeviceUID = "gone"; return oneCue(f, [](Track&) {}, e);
         }, {Code::ltcDeviceMissing}},
        {"LTC on the music", [](CheckFiles& f) {
             Environment e = testing::deviceEnv({{"sys", "System", 2}}); e.systemDefaultDeviceUID = "sys"; e.ltcEnabled = true;
             return oneCue(f, [](Track&) {}, e);
         }, {Code::ltcChannelConflict}},
        {"LTC channel", [](CheckFiles& f) {
             Environment e = testing::deviceEnv({{"sys", "System", 2}}); e.systemDefaultDeviceUID = "sys"; e.ltcEnabled = true;
             e.ltcChannel = 9;
             return oneCue(f, [](Track&) {}, e);
         }, {Code::ltcChannelUnavailable}},
        {"routing", [](CheckFiles& f) {
             Environment e = testing::deviceEnv({{"desk", "Desk", 8}}); e.outputDeviceUID = "desk";
             e.ltcEnabled = true; e.ltcChannel = 5;
             Show show = checkShow({f.cue("A", {f.file("a.wav"), f.file("b.wav"), f.file("c.wav")})}, 3);
             show.laneLayout[0].routing = LaneRouting::channels({4, true});
             show.laneLayout[1].routing = LaneRouting::channels({5, false});
             show.laneLayout[2].routing = LaneRouting::unrouted(false);
             return std::pair{show, e};
         }, {Code::laneOutputCollidesWithLTC, Code::rowChannelsOverlap, Code::laneUnrouted}},
        {"listeners", [](CheckFiles&) {
             Environment e; e.oscEnabled = true; e.oscFeedbackEnabled = true; e.oscFeedbackHost = "desk";
             e.oscTriggerOutputEnabled = true; e.oscTriggerHost = "lights"; e.remoteEnabled = true;
             return std::pair{Show(), e};
         }, {Code::oscListenerDown, Code::oscFeedbackDown, Code::oscTriggerOutputDown, Code::remoteListenerDown}},
        {"package checking", [](CheckFiles&) { return std::pair{Show(), packaged(BackupPackage::Check::checking(3))}; },
         {Code::packageChecking}},
        {"package failed", [](CheckFiles&) { return std::pair{Show(), packaged(BackupPackage::Check::failed("Unreadable."))}; },
         {Code::packageCheckFailed}},
        {"package report", [](CheckFiles&) {
             using BackupPackage::IssueKind;
             BackupPackage::Report report;
             report.issues = {{IssueKind::changed, "Show.bv", false, true}, {IssueKind::missing, "Media/a.wav"},
                              {IssueKind::changed, "Media/b.wav"}, {IssueKind::unexpected, "Media/c.wav"},
                              {IssueKind::missing, "Renders/click.caf", true}};
             return std::pair{Show(), packaged(BackupPackage::Check::done(report))};
         }, {Code::packageShowChanged, Code::packageFilesMissing, Code::packageFilesChanged, Code::packageFilesAdded,
             Code::packageRendersDiffer}},
        {"main lost", [](CheckFiles&) { return std::pair{Show(), linked(LinkController::Role::backup, LinkController::Status::of(Kind::mainLost, "M"))}; },
         {Code::linkMainLost}},
        {"searching", [](CheckFiles&) { return std::pair{Show(), linked(LinkController::Role::backup, LinkController::Status::of(Kind::searching))}; },
         {Code::linkNotConnected}},
        {"denied", [](CheckFiles&) { return std::pair{Show(), linked(LinkController::Role::backup, LinkController::Status::of(Kind::denied, "No."))}; },
         {Code::linkDenied}},
        {"suspended", [](CheckFiles&) {
             Environment e = linked(LinkController::Role::backup, LinkController::Status::of(Kind::suspended, "M"));
             e.linkShowDifference = LinkShowSignature::Difference{{}, {"X"}, {}};
             return std::pair{Show(), e};
         }, {Code::linkSuspended, Code::linkShowDiffers}},
        {"ready", [](CheckFiles&) { return std::pair{Show(), linked(LinkController::Role::backup, LinkController::Status::of(Kind::ready, "M"))}; },
         {Code::linkNotFollowing}},
        {"no backup", [](CheckFiles&) { return std::pair{Show(), linked(LinkController::Role::main, LinkController::Status::listening(0))}; },
         {Code::linkNoBackup}},
        {"link problem", [](CheckFiles&) { return std::pair{Show(), linked(LinkController::Role::main, LinkController::Status::of(Kind::problem, "Port taken."))}; },
         {Code::linkProblem}},
    };
    return rows;
}

TEST(ShowCheckCodes, EveryCodeIsReached)
{
    std::set<Code> reached;
    for (const auto& row : scenarios()) {
        CheckFiles files;
        const auto [show, env] = row.make(files);
        const auto found = evaluate(show, env);
        for (const auto code : row.codes)
            EXPECT_TRUE(testing::findCode(found, code)) << row.what << ": " << codeName(code);
        for (const auto& finding : found) {
            reached.insert(finding.code);
            EXPECT_FALSE(finding.title.empty()) << row.what;
            EXPECT_FALSE(finding.detail.empty()) << row.what << ": " << codeName(finding.code);
            // A finding about a cue points at it; its fix is never the save or the package.
            if (finding.trackID) {
                EXPECT_TRUE(!finding.action || std::holds_alternative<Fix::SelectTrack>(*finding.action)
                            || std::holds_alternative<Fix::RelinkTrack>(*finding.action)
                            || std::holds_alternative<Fix::OpenSettings>(*finding.action))
                    << row.what;
            }
        }
    }
    for (const auto code : allCodes())
        EXPECT_TRUE(reached.contains(code)) << codeName(code);
}

} // namespace
} // namespace brevant
