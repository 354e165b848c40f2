/*
 * Proves that the show check can report each code it defines. Three tables describe situations:
 * shows and controller settings, link states reached over real sockets, and backup packages
 * altered after they were made. For each row the test builds a fresh world, runs the gather step
 * through the rig and passes the findings to checkRow, which looks for the row's codes and adds
 * all codes found to one shared set. At the end that set is compared with the full list of codes,
 * so a new code without a row that triggers it fails the test.
 */
#include <set>

#include <QUdpSocket>

#include "App/Backup/BackupPackager.h"
#include "App/ShowCheck/ShowCheckGatherRig.h"
#include "Link/LinkTestSupport.h"
#include "Platform/Net/UdpLink.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using namespace ShowCheck;
using testing::CheckFiles;
using testing::checkShow;
using testing::GatherRig;

using Kind = LinkController::Status::Kind;

// One small world per row, set up on the real controllers; gather reads it. Together with the
// link and package tables below the rows reach every code of the check.
struct Scenario {
    const char* what;
    // Changes the controllers in place and returns the show, which the test then puts into the app
    // state before the check runs.
    std::function<Show(CheckFiles&, GatherRig&)> make;
    // These must be among the findings; a row may produce others as well without failing.
    std::vector<Code> codes;
};

// Starts from an ordinary audio cue and applies one change, so a row states just what is wrong
// with it.
Track cueWith(CheckFiles& files, const std::function<void(Track&)>& change)
{
    Track track = files.audioCue("Cue");
    change(track);
    return track;
}

Show oneCue(CheckFiles& files, const std::function<void(Track&)>& change)
{
    // The change runs before the lanes are counted, so a row that adds a second lane gets a show
    // laid out for two.
    const Track track = cueWith(files, change);
    return checkShow({track}, track.lanes.size());
}

// For rows whose trouble lies in the devices or controllers and not in the cue.
Show fine(CheckFiles& files)
{
    return oneCue(files, [](Track&) {});
}

void chaseLtc(GatherRig& r, ChaseController::LtcInputKind kind)
{
    r.chase.setEnabled(true);
    r.chase.setSource(ChaseController::Source::ltc);
    r.chase.setLtcInputKind(kind);
}

const std::vector<Scenario>& scenarios()
{
    // Built once and reused. The lambdas receive their files and rig as arguments, so nothing is
    // carried from one row to the next through them.
    static const std::vector<Scenario> rows{
        {"missing file",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [&](Track& t) { t.lanes[0].url = FileUrl::fromPath(f.missing("a")); });
         },
         {Code::fileMissing}},
        {"missing hidden file",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [&](Track& t) {
                 // The cue's first lane keeps its file. The added lane is hidden, which gives its
                 // missing file a code of its own instead of the plain one above.
                 Lane gone = f.lane(f.missing("h"));
                 gone.hidden = true;
                 t.lanes.push_back(gone);
             });
         },
         {Code::hiddenLaneFileMissing}},
        {"unreadable",
         [](CheckFiles& f, GatherRig&) { return oneCue(f, [](Track& t) { t.duration = 0; }); },
         {Code::trackUnreadable}},
        {"too short",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [](Track& t) {
                 t.startSeconds = 1;
                 // Leaves a region of 0.02 seconds, although the file itself is longer.
                 t.endSeconds = 1.02;
             });
         },
         {Code::trackRegionTooShort}},
        {"no audio", [](CheckFiles&, GatherRig&) { return checkShow({Track{}}); }, {Code::cueHasNoAudio}},
        {"nowhere",
         [](CheckFiles& f, GatherRig&) {
             Show show = fine(f);
             // One switch causes both codes: the lane follows the main output, and with that
             // unrouted the cue has nowhere to play.
             show.mainRouted = false;
             return show;
         },
         {Code::cuePlaysNowhere, Code::lanesFollowUnroutedMain}},
        {"silent",
         [](CheckFiles& f, GatherRig&) { return oneCue(f, [](Track& t) { t.lanes[0].muted = true; }); },
         {Code::cueSilent}},
        {"soloed",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [&](Track& t) {
                 t.lanes[0].soloed = true;
                 // A second lane gives the solo something to silence.
                 t.lanes.push_back(f.lane(f.file("b.wav")));
             });
         },
         {Code::laneLeftSoloed}},
        {"outside",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [&](Track& t) {
                 Lane late = f.lane(f.file("l.wav"));
                 // Moves the added lane 30 seconds in, past the part the cue plays, while the
                 // first lane stays where it was.
                 late.offsetSeconds = 30;
                 t.lanes.push_back(late);
             });
         },
         {Code::laneOutsideRegion}},
        {"overlap",
         [](CheckFiles& f, GatherRig& r) {
             r.timecode.setEnabled(true);
             return checkShow({f.audioCue("A"), f.audioCue("B")});
         },
         {Code::timecodeOverlap}},
        {"silent pre-roll",
         [](CheckFiles& f, GatherRig& r) {
             // Turned off explicitly, so the pre-roll asked for by the cue has no timecode to
             // send.
             r.timecode.setEnabled(false);
             return oneCue(f, [](Track& t) { t.timecodePreRollEnabled = true; });
         },
         {Code::preRollWithoutTimecode}},
        {"stale render",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [](Track& t) { t.lanes[0].generated = testing::rendered(GeneratedAudio::Kind::click); });
         },
         {Code::generatedLaneStale}},
        {"count-in, no grid",
         [](CheckFiles& f, GatherRig& r) {
             r.timecode.setEnabled(false);
             return oneCue(f, [](Track& t) {
                 t.preRollClickEnabled = true;
                 // The count-in is tied to the timecode pre-roll, so both are switched on. With
                 // the output off above, the pre-roll draws its own finding beside the missing
                 // grid.
                 t.timecodePreRollEnabled = true;
             });
         },
         {Code::preRollClickWithoutGrid, Code::preRollWithoutTimecode}},
        {"count-in, no click lane",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [](Track& t) {
                 t.preRollClickEnabled = true;
                 t.timecodePreRollEnabled = true;
                 // With a grid present the complaint moves on from the grid to the lanes, none of
                 // which is a click render.
                 t.beatgridEnabled = true;
             });
         },
         {Code::preRollClickNoClickLane}},
        {"guide voice",
         [](CheckFiles& f, GatherRig& r) {
             r.sources.speech = std::make_shared<testing::ListedVoices>(std::vector<SpeechVoice>{});
             // The voice list is held outside the rig. Dropping it makes the check read the empty
             // list just installed instead of one left by earlier use.
             GuideVoices::invalidate();
             Show show =
                 oneCue(f, [](Track& t) { t.lanes[0].generated = testing::rendered(GeneratedAudio::Kind::guide); });
             // Neither this identifier nor another voice is in the empty list, and the guide
             // render above gives the show a reason to need one.
             show.guideVoice.identifier = "missing-voice";
             return show;
         },
         {Code::guideVoiceMissing}},
        {"live click, no grid",
         [](CheckFiles& f, GatherRig&) { return oneCue(f, [](Track& t) { t.liveClickEnabled = true; }); },
         {Code::liveClickWithoutGrid}},
        {"live click, no lane",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [](Track& t) {
                 t.liveClickEnabled = true;
                 t.beatgridEnabled = true;
             });
         },
         {Code::liveClickNoClickLane}},
        {"jumps off the bar",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [](Track& t) {
                 // The jump setting matters once there is a section to jump to, so the row adds an
                 // empty one.
                 t.sections.push_back({});
                 t.sectionJumpQuantize = JumpQuantize::beat;
             });
         },
         {Code::sectionJumpWithoutGrid}},
        {"key clash",
         [](CheckFiles& f, GatherRig& r) {
             // Binds the same key that the section below takes as its hotkey, so one press would
             // mean two things.
             r.keys.bind(KeyStroke("g"), KeyMapTarget::forAction(ShowAction::go));
             return oneCue(f, [](Track& t) {
                 Section s;
                 s.hotkey = "g";
                 t.sections.push_back(s);
             });
         },
         {Code::sectionKeyClash}},
        {"triggers off",
         [](CheckFiles& f, GatherRig&) {
             return oneCue(f, [](Track& t) {
                 t.midiTriggers.resize(1);
                 // The switch is turned off with a trigger present; without one there would be
                 // nothing to warn about. The OSC pair below works the same way.
                 t.midiTriggersEnabled = false;
                 t.oscTriggers.resize(1);
                 t.oscTriggersEnabled = false;
             });
         },
         {Code::trackTriggersOff, Code::trackOSCTriggersOff}},
        {"empty playlist",
         [](CheckFiles&, GatherRig&) {
             Track t;
             // The playlist is present but has no titles, which differs from the track without a
             // playlist in the "no audio" row.
             t.playlist = Playlist{};
             return checkShow({t});
         },
         {Code::playlistEmpty}},
        {"playlist",
         [](CheckFiles& f, GatherRig&) {
             Track t;
             t.playlist = Playlist{};
             t.playlist->titles.resize(2);
             // Just the first of the two titles gets a file. The second keeps its default location
             // and is the one reported missing.
             t.playlist->titles[0].url = FileUrl::fromPath(f.file("t.wav"));
             Show show = checkShow({t});
             show.playlistRouting = LaneRouting::unrouted(true);
             return show;
         },
         {Code::playlistTitleMissing, Code::playlistPlaysNowhere}},
        {"empty show", [](CheckFiles&, GatherRig&) { return Show(); }, {Code::showEmpty, Code::showNeverSaved}},
        {"all skipped",
         [](CheckFiles& f, GatherRig&) { return oneCue(f, [](Track& t) { t.skip = true; }); },
         {Code::allTracksSkipped}},
        {"boost",
         [](CheckFiles& f, GatherRig& r) {
             // The finding needs both halves: the limiter off in the engine and a track volume
             // above 1.
             r.app.engine.engine->setLimiterEnabled(false);
             return oneCue(f, [](Track& t) { t.volume = 2; });
         },
         {Code::limiterOffWithBoost}},
        {"devices",
         [](CheckFiles& f, GatherRig& r) {
             // No device in the rig has either of these identifiers, so main and backup are
             // reported separately.
             r.app.engine.engine->setOutputDeviceUID("gone");
             r.app.engine.engine->setBackupOutputDeviceUID("also gone");
             return fine(f);
         },
         {Code::outputDeviceMissing, Code::backupDeviceMissing}},
        {"fitted",
         [](CheckFiles& f, GatherRig& r) {
             r.app.engine.engine->setOutputDeviceUID("desk");
             r.app.engine.engine->setBackupOutputDeviceUID("system");
             Show show = checkShow({f.audioCue("A")});
             // The backup named above exists but lacks the channels this lane uses, so the trouble
             // would show at the moment of switching over.
             show.laneLayout[0].routing = LaneRouting::channels({4, true});
             return show;
         },
         {Code::backupDeviceLacksChannels}},
        {"on the backup",
         [](CheckFiles& f, GatherRig& r) {
             // The engine's own device is the backup, with two outputs.
             r.devices.add({5, "offline", "Offline", 2, 0});
             // The chosen output is absent while the engine runs on the device named as backup. A
             // lane asking for channel 4 cannot fit on its two outputs, so the routing is fitted
             // as well.
             r.app.engine.engine->setOutputDeviceUID("gone");
             r.app.engine.engine->setBackupOutputDeviceUID("offline");
             Show show = checkShow({f.audioCue("A")});
             show.laneLayout[0].routing = LaneRouting::channels({4, true});
             return show;
         },
         {Code::runningOnBackupDevice, Code::routingFitted}},
        {"backup LTC",
         [](CheckFiles& f, GatherRig& r) {
             // The spare device serves as backup and as LTC output at once, so music would land
             // beside the timecode after a switch.
             r.devices.add({4, "spare", "Spare", 8, 0});
             r.app.engine.engine->setOutputDeviceUID("desk");
             r.app.engine.engine->setBackupOutputDeviceUID("spare");
             r.timecode.setLtcEnabled(true);
             r.timecode.setLtcDeviceUID(std::string("spare"));
             return fine(f);
         },
         {Code::backupRoutingCollidesWithLTC}},
        {"chasing an app",
         [](CheckFiles&, GatherRig& r) {
             // Chasing is itself a finding, and the unavailable app adds a second one.
             chaseLtc(r, ChaseController::LtcInputKind::app);
             r.chase.setLtcAppKey("tapedeck");
             return Show();
         },
         {Code::chasing, Code::chaseAppNotRunning}},
        {"chase input",
         [](CheckFiles&, GatherRig& r) {
             chaseLtc(r, ChaseController::LtcInputKind::device);
             r.chase.setLtcDeviceUID("gone");
             return Show();
         },
         {Code::chaseInputMissing}},
        {"MIDI outputs",
         [](CheckFiles& f, GatherRig& r) {
             // Three senders get the same treatment: switched on, no virtual port, and one
             // destination that does not exist. Each then yields two codes, one for reaching
             // nobody and one for the absent destination, six in all.
             r.midiOutput.setEnabled(true);
             r.midiOutput.setVirtualPortEnabled(false);
             r.midiOutput.setSelectedDestinationNames({"Gone"});
             MidiClockController& clock = r.timecode.clock();
             clock.setEnabled(true);
             clock.setVirtualPortEnabled(false);
             clock.setSelectedDestinationNames({"Gone"});
             r.timecode.setEnabled(true);
             r.timecode.setVirtualPortEnabled(false);
             r.timecode.setSelectedDestinationNames({"Gone"});
             // The MIDI output is reported through its triggers, so the cue must have one.
             return oneCue(f, [](Track& t) { t.midiTriggers.resize(1); });
         },
         {Code::midiTriggersNowhere, Code::midiTriggerDestinationMissing, Code::midiClockNowhere,
          Code::midiClockDestinationMissing, Code::timecodeNowhere, Code::timecodeDestinationMissing}},
        {"MIDI off",
         [](CheckFiles& f, GatherRig& r) {
             r.midiOutput.setEnabled(false);
             r.timecode.setEnabled(false);
             return oneCue(f, [](Track& t) {
                 t.midiTriggers.resize(1);
                 t.oscTriggers.resize(1);
                 // A start of 0 is enough to make the cue ask for timecode, which the disabled
                 // output then cannot send.
                 t.timecodeStartSeconds = 0;
             });
         },
         {Code::midiTriggerOutputOff, Code::timecodeOutputOff, Code::oscTriggersNowhere}},
        {"LTC missing",
         [](CheckFiles& f, GatherRig& r) {
             r.timecode.setLtcEnabled(true);
             r.timecode.setLtcDeviceUID(std::string("gone"));
             return fine(f);
         },
         {Code::ltcDeviceMissing}},
        {"LTC on the music",
         [](CheckFiles& f, GatherRig& r) {
             // Neither a device nor a channel is chosen, so the defaults put LTC on outputs the
             // music uses.
             r.timecode.setLtcEnabled(true);
             return fine(f);
         },
         {Code::ltcChannelConflict}},
        {"LTC channel",
         [](CheckFiles& f, GatherRig& r) {
             r.timecode.setLtcEnabled(true);
             // Lies beyond the outputs of the device in use, so this is a missing channel and not
             // a clash.
             r.timecode.setLtcChannel(9);
             return fine(f);
         },
         {Code::ltcChannelUnavailable}},
        {"routing",
         [](CheckFiles& f, GatherRig& r) {
             // Eight outputs this time, so channels 4 and 5 exist and the routing stays as written
             // instead of being fitted.
             r.devices.add({5, "offline", "Offline", 8, 0});
             r.app.engine.engine->setOutputDeviceUID("offline");
             r.timecode.setLtcEnabled(true);
             r.timecode.setLtcChannel(5);
             Show show = checkShow({f.cue("A", {f.file("a.wav"), f.file("b.wav"), f.file("c.wav")})}, 3);
             // The pair starting at 4 covers 4 and 5, and the single channel of the next lane is
             // 5, so the two rows overlap. The LTC channel set above falls among them, and the
             // third lane goes nowhere.
             show.laneLayout[0].routing = LaneRouting::channels({4, true});
             show.laneLayout[1].routing = LaneRouting::channels({5, false});
             show.laneLayout[2].routing = LaneRouting::unrouted(false);
             return show;
         },
         {Code::laneOutputCollidesWithLTC, Code::rowChannelsOverlap, Code::laneUnrouted}},
        {"listeners",
         [](CheckFiles&, GatherRig& r) {
             // Another program holds the port OSC is to listen on; neither peer can be reached.
             auto holder = std::make_shared<testing::OscRig>(r.app.timers);
             const auto port = holder->listen();
             // Kept by the rig so that the port stays taken until the check has run.
             r.held.push_back(holder);
             OSCController::Settings settings = r.osc.osc->settings();
             settings.enabled = true;
             settings.port = port;
             settings.feedbackEnabled = true;
             // Names under .invalid are reserved and never resolve, so the failure does not depend
             // on the network.
             settings.feedbackHost = "desk.invalid";
             settings.triggerOutputEnabled = true;
             settings.triggerHost = "lights.invalid";
             r.osc.osc->applySettings(settings);
             // Both names fail to resolve: nothing is left looking them up when the rig goes.
             const auto looking = [&r](const UdpLink* link) {
                 // A link that does not exist counts as settled, so the wait cannot hang on it.
                 return link && link->state() == UdpLink::State::preparing;
             };
             EXPECT_TRUE(r.osc.wait([&] {
                 return !looking(r.osc.osc->feedbackConnection()) && !looking(r.osc.osc->triggerConnection());
             }));
             // A fixed reading replaces a real web server: the remote is wanted but not listening.
             r.sources.webRemote = [] { return WebRemoteReading{true, false, std::nullopt}; };
             return Show();
         },
         {Code::oscListenerDown, Code::oscFeedbackDown, Code::oscTriggerOutputDown, Code::remoteListenerDown}},
    };
    return rows;
}

// A link controller brought to each status through the link's own fixture, on real sockets.
struct LinkScenario {
    const char* what;
    // Whatever the status needs kept alive goes to `held`, which outlives the fixture.
    std::function<LinkController*(linktest::Rig&, std::vector<std::shared_ptr<void>>& held)> reach;
    std::vector<Code> codes;
};

// Adds a side that the caller configures and starts itself. The rig owns it through a unique_ptr,
// so the reference stays good when more sides are added.
linktest::Side& heldSide(linktest::Rig& rig, const std::string& name)
{
    rig.backups.push_back(std::make_unique<linktest::Side>(rig.network, name));
    return *rig.backups.back();
}

// Brings a backup with the right PIN to the following state. The out parameter is set even when
// that fails; the null result tells the caller that the state was not reached.
LinkController* following(linktest::Rig& rig, linktest::Side*& backup)
{
    backup = &rig.addBackup("Booth", rig.main.link->pin());
    linktest::Side* b = backup;
    return rig.wait([b] { return b->link->status().kind == Kind::following; }) ? b->link.get() : nullptr;
}

// Following, then the main falls silent: the backup plays on by itself.
LinkController* lost(linktest::Rig& rig, linktest::Side*& b)
{
    if (!following(rig, b))
        return nullptr;
    // The main's timers stand still while the backup's time runs on.
    b->timers->advance(1.3, false);
    linktest::Side* side = b;
    // Only the backup's timers are pumped. Running the main's as well would let it speak again and
    // the loss would not occur.
    return linktest::pump([side] { return side->link->status().kind == Kind::mainLost; }, {side->timers.get()})
               ? b->link.get()
               : nullptr;
}

const std::vector<LinkScenario>& linkScenarios()
{
    static const std::vector<LinkScenario> rows{
        {"main alone",
         [](linktest::Rig& rig, std::vector<std::shared_ptr<void>>&) { return rig.main.link.get(); },
         {Code::linkNoBackup}},
        {"port taken",
         [](linktest::Rig& rig, std::vector<std::shared_ptr<void>>&) {
             linktest::Side& second = heldSide(rig, "Second");
             // The rig's main already listens on this port, so the second side cannot open it.
             second.link->setPort(rig.port);
             second.link->setRole(LinkController::Role::main);
             second.link->start(second.engine.engine.get(), second.state.get());
             return second.link.get();
         },
         {Code::linkProblem}},
        {"nobody there",
         [](linktest::Rig& rig, std::vector<std::shared_ptr<void>>&) {
             linktest::Side& lone = heldSide(rig, "Lone");
             // A port just found free has nobody listening on it, so the backup keeps trying
             // without an answer.
             lone.link->setMainAddress("127.0.0.1:" + std::to_string(linktest::freePort()));
             lone.link->setMainPIN("1234");
             lone.link->setRole(LinkController::Role::backup);
             lone.link->start(lone.engine.engine.get(), lone.state.get());
             return lone.link.get();
         },
         {Code::linkNotConnected}},
        {"wrong PIN",
         [](linktest::Rig& rig, std::vector<std::shared_ptr<void>>&) {
             // Picks a PIN that is sure to be wrong: "0000" normally, "1111" if the main's happens
             // to be "0000".
             linktest::Side& b = rig.addBackup("Booth", rig.main.link->pin() == "0000" ? "1111" : "0000");
             return rig.wait([&] { return b.link->status().kind == Kind::denied; }) ? b.link.get() : nullptr;
         },
         {Code::linkDenied}},
        {"stood back, another show",
         [](linktest::Rig& rig, std::vector<std::shared_ptr<void>>&) {
             // Gives the main a show the backup does not have, which accounts for the second code.
             // The first comes from stopping the backup by hand once it follows.
             rig.main.state->setShow(testing::showWithCues({"Opener"}));
             linktest::Side* b = nullptr;
             LinkController* link = following(rig, b);
             if (link)
                 link->operatorStopped();
             return link;
         },
         {Code::linkSuspended, Code::linkShowDiffers}},
        {"main silent",
         [](linktest::Rig& rig, std::vector<std::shared_ptr<void>>&) {
             linktest::Side* b = nullptr;
             return lost(rig, b);
         },
         {Code::linkMainLost}},
        {"main back while playing alone",
         [](linktest::Rig& rig, std::vector<std::shared_ptr<void>>& held) {
             linktest::Side* b = nullptr;
             // The cast gives this return the same type as the last one; a bare nullptr would
             // break the deduction of the lambda's return type.
             if (!lost(rig, b))
                 return static_cast<LinkController*>(nullptr);
             auto media = std::make_shared<testing::Media>();
             // The file must outlast this function, since the engine is still playing it when the
             // check runs.
             held.push_back(media);
             Show show;
             show.tracks.push_back(testing::cueWith({media->constant("bed.wav", 30)}, 30));
             b->state->setShow(show);
             b->engine.engine->load(b->state->show().tracks.front());
             // Playback has to be running before the main is found again. That is what leaves the
             // backup at ready instead of following.
             b->engine.play();
             // Goes just past the reconnect delay, so the next attempt falls due.
             b->timers->advance(LinkController::reconnectDelay + 0.05);
             const bool ready = rig.wait([b] { return b->link->status().kind == Kind::ready; });
             return ready ? b->link.get() : nullptr;
         },
         {Code::linkNotFollowing}},
    };
    return rows;
}

// A real package of a show with two songs and a click render, changed on its way to the backup.
struct PackageScenario {
    const char* what;
    std::function<void(const fs::path& showFile)> change;
    // Whether the background check of the package is awaited before gathering. False catches the
    // state in which it is still under way.
    bool settle;
    std::vector<Code> codes;
};

void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before the next step reads them.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

fs::path makePackage(CheckFiles& files)
{
    const fs::path sources = files.folder.path() / "sources";
    writeBytes(sources / "Song 1.wav", "first song");
    writeBytes(sources / "Song 2.wav", "second song");
    writeBytes(sources / "Generated" / "Click.wav", "click");
    Track track = files.cue("Song", {(sources / "Song 1.wav").string(), (sources / "Song 2.wav").string(),
                                     (sources / "Generated" / "Click.wav").string()});
    // Index 2 is the click file. Marking it as a render makes the package treat it apart from the
    // two songs.
    track.lanes[2].generated = testing::rendered(GeneratedAudio::Kind::click);
    const fs::path folder = files.folder.path() / "Tour Backup";
    BackupPackager::make(checkShow({track}, 3), "Tour.bv", folder, "1.0", false, std::chrono::system_clock::now());
    return folder / "Tour.bv";
}

const std::vector<PackageScenario>& packageScenarios()
{
    static const std::vector<PackageScenario> rows{
        {"being checked", [](const fs::path&) {}, false, {Code::packageChecking}},
        {"unreadable manifest",
         [](const fs::path& show) { writeBytes(show.parent_path() / "Brevant Package.json", "{"); },
         true,
         {Code::packageCheckFailed}},
        {"changed on the way",
         [](const fs::path& show) {
             // One change for each expected code: Song 1 goes missing, Song 2 gets other content,
             // Song 3 is added, the click render disappears, and a trailing newline alters the
             // show file's bytes.
             const fs::path media = show.parent_path() / "Media";
             fs::remove(media / "Song 1.wav");
             writeBytes(media / "Song 2.wav", "another take");
             writeBytes(media / "Song 3.wav", "an extra");
             fs::remove(media / "Generated" / "Click.wav");
             std::ofstream(show, std::ios::app) << "\n";
         },
         true,
         {Code::packageFilesMissing, Code::packageFilesChanged, Code::packageFilesAdded, Code::packageShowChanged,
          Code::packageRendersDiffer}},
    };
    return rows;
}

// What every finding of a row holds, and the row's own codes among them.
void checkRow(const std::string& what, const std::vector<Finding>& found, const std::vector<Code>& codes,
              std::set<Code>& reached)
{
    for (const auto code : codes)
        EXPECT_TRUE(testing::findCode(found, code)) << what << ": " << codeName(code);
    for (const auto& finding : found) {
        // Unexpected codes are recorded too, so a row can cover more of the full list than it
        // names.
        reached.insert(finding.code);
        EXPECT_FALSE(finding.title.empty()) << what;
        EXPECT_FALSE(finding.detail.empty()) << what << ": " << codeName(finding.code);
        // A finding about a cue points at it; its fix is never the save or the package.
        if (finding.trackID) {
            // Having no fix is allowed. If there is one, it must select the track, relink it or
            // open the settings.
            EXPECT_TRUE(!finding.action || std::holds_alternative<Fix::SelectTrack>(*finding.action)
                        || std::holds_alternative<Fix::RelinkTrack>(*finding.action)
                        || std::holds_alternative<Fix::OpenSettings>(*finding.action))
                << what;
        }
    }
}

TEST(ShowCheckCodes, EveryCodeIsReachedThroughGather)
{
    std::set<Code> reached;
    for (const auto& row : scenarios()) {
        // Declared before the rig, so the rig and its controllers are destroyed first, while the
        // files they use still exist.
        CheckFiles files;
        GatherRig rig;
        const Show show = row.make(files, rig);
        rig.app.state->setShow(show);
        checkRow(row.what, rig.check(), row.codes, reached);
    }
    for (const auto& row : linkScenarios()) {
        std::vector<std::shared_ptr<void>> held;
        linktest::Rig link;
        LinkController* controller = row.reach(link, held);
        // A null controller means the link never reached the wanted state. The test stops there,
        // as the check would have nothing to read.
        ASSERT_TRUE(controller) << row.what;
        // Created after the link rig and so destroyed before it, which keeps the borrowed
        // controller pointer valid for the rig's whole life.
        GatherRig rig;
        rig.sources.link = controller;
        checkRow(row.what, rig.check(), row.codes, reached);
    }
    for (const auto& row : packageScenarios()) {
        CheckFiles files;
        GatherRig rig;
        const fs::path show = makePackage(files);
        // The package is altered before it is loaded, because loading starts the check that
        // compares it with its manifest.
        row.change(show);
        rig.app.state->loadShow(show, rig.app.store);
        const auto settle = [&] {
            QFuture<void> task = rig.app.state->packageCheckTask();
            task.waitForFinished();
            // Waiting blocks this thread, so whatever the finished task posted to it is still
            // queued. Delivering it here brings the result into the state.
            QCoreApplication::sendPostedEvents();
        };
        if (row.settle)
            settle();
        checkRow(row.what, rig.check(), row.codes, reached);
        // Also needed for the row that did not wait: the task must be done with the package before
        // the temporary folder is removed.
        settle();
    }
    // Runs after all three tables, since no single one covers the whole list.
    for (const auto code : allCodes())
        EXPECT_TRUE(reached.contains(code)) << codeName(code);
}

} // namespace
} // namespace brevant
