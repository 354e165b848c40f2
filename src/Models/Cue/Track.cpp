/*
 * Turns a cue into its JSON record and back. Reading fills a default Track key by key, with a
 * fallback for absent values, and corrects the volume, the click rate and the crossfade on the
 * way. Writing sets the same keys from the members, apart from one legacy crossfade key that is
 * only read. A new stored field therefore needs a line in both functions, under the same key.
 */
#include "Models/Cue/Track.h"

#include <algorithm>

#include "Models/Common/Constraint.h"
#include "Models/Common/RecordCoding.h"

namespace brevant {
namespace {

// The legacy length a crossfade was stored under; never fails the cue.
std::optional<double> legacyCrossfadeSeconds(const json::ObjectReader& reader)
{
    // Only a decode error is swallowed: a malformed legacy value then counts as absent, and the
    // crossfade falls back to its default length.
    try {
        return json::readOptionalNumber(reader, "crossfadeOutSeconds");
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

Track Track::fromJson(const json::Json& value)
{
    using json::readNumber;
    const json::ObjectReader reader(value, "cue");
    // The fallbacks passed below repeat the member initialisers in Track. Change both together, or
    // a record that lacks a key will differ from a newly made cue.
    Track track;
    track.id = json::readId(reader);
    track.name = reader.value<std::string>("name", "");
    track.lanes = reader.value("lanes", std::vector<Lane>{});
    track.duration = readNumber(reader, "duration", 0);
    // A document cannot raise a cue above the highest level the forms allow.
    track.volume = std::clamp(readNumber(reader, "volume", 1.0), 0.0, Constraint::maxTrackAmplitude);
    track.startSeconds = readNumber(reader, "startSeconds", 0);
    track.endSeconds = readNumber(reader, "endSeconds", 0);
    track.fade = reader.value("fade", FadeSettings{});
    track.volumeAutomationEnabled = reader.value("volumeAutomationEnabled", false);
    track.volumeAutomation = reader.value("volumeAutomation", std::vector<AutomationPoint>{});
    track.loops = reader.value("loops", std::vector<Loop>{});
    track.timelineNotes = reader.value("timelineNotes", std::vector<Note>{});
    track.sections = reader.value("sections", std::vector<Section>{});
    track.sectionJumpQuantize = reader.value("sectionJumpQuantize", JumpQuantize::section);

    // The current key comes first, and the legacy one is consulted only when it gives no value. A
    // decode error here is not caught, unlike one from the legacy key.
    std::optional<double> crossfade = json::readOptionalNumber(reader, "crossfadeInSeconds");
    if (!crossfade)
        crossfade = legacyCrossfadeSeconds(reader);
    const std::optional<bool> crossfadeSwitch = reader.optional<bool>("crossfadeEnabled");
    // A stored length of 0 or less also served as "off". With no switch in the record, 5 gives an
    // enabled crossfade of 5 seconds, while 0 gives a disabled one with the length reset to 3. An
    // explicit switch overrides this, so 0 with the switch on gives an enabled crossfade of 3
    // seconds.
    const bool positive = crossfade && *crossfade > 0;
    track.crossfadeInSeconds = positive ? *crossfade : 3.0;
    track.crossfadeEnabled = crossfadeSwitch.value_or(positive);

    track.timecodePreRollBars = reader.optional<std::int64_t>("timecodePreRollBars");
    track.preRollClickEnabled = reader.value("preRollClickEnabled", false);
    track.liveClickEnabled = reader.value("liveClickEnabled", false);
    track.guideEnabled = reader.value("guideEnabled", true);
    // Exact comparison works because 0.5, 1 and 2 have exact binary forms. Any other number, such
    // as 1.5, becomes 1.
    const double rate = readNumber(reader, "clickRate", 1.0);
    track.clickRate = std::find(clickRates.begin(), clickRates.end(), rate) != clickRates.end() ? rate : 1.0;

    track.hideEmptyLanesInShowMode = reader.value("hideEmptyLanesInShowMode", false);
    track.notes = reader.value<std::string>("notes", "");
    track.autoplay = reader.value("autoplay", false);
    track.skip = reader.value("skip", false);
    track.loopCue = reader.value("loopCue", false);
    track.colorHex = reader.optional<std::string>("colorHex");
    track.beatgridEnabled = reader.value("beatgridEnabled", false);
    // The tempo and grid are kept as read, even a bpm of 0. Code that divides by bpm must first
    // ask beatGridUsable.
    track.bpm = readNumber(reader, "bpm", 120);
    track.beatOffsetSeconds = readNumber(reader, "beatOffsetSeconds", 0);
    track.beatgridBars = readNumber(reader, "beatgridBars", 0.25);
    track.timecodeStartSeconds = readNumber(reader, "timecodeStartSeconds", 3600);
    track.timecodePreRollEnabled = reader.value("timecodePreRollEnabled", false);
    track.timecodePreRollSeconds = readNumber(reader, "timecodePreRollSeconds", 2.0);
    track.midiTriggers = reader.value("midiTriggers", std::vector<MidiTrigger>{});
    track.midiTriggersEnabled = reader.value("midiTriggersEnabled", true);
    track.preRollMidiTriggerEnabled = reader.value("preRollMidiTriggerEnabled", false);
    // When the record has no trigger, the default-constructed one stays in place; the separate
    // enabled flag is read on its own.
    if (auto trigger = reader.optional<MidiTrigger>("preRollMidiTrigger"))
        track.preRollMidiTrigger = std::move(*trigger);
    track.oscTriggers = reader.value("oscTriggers", std::vector<OSCTrigger>{});
    track.oscTriggersEnabled = reader.value("oscTriggersEnabled", true);
    track.preRollOSCTriggerEnabled = reader.value("preRollOSCTriggerEnabled", false);
    if (auto trigger = reader.optional<OSCTrigger>("preRollOSCTrigger"))
        track.preRollOSCTrigger = std::move(*trigger);
    // The presence of this value alone makes the cue a playlist cue, as isPlaylist tests nothing
    // else.
    track.playlist = reader.optional<Playlist>("playlist");
    return track;
}

json::Json Track::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("name", name);
    writer.set("lanes", lanes);
    writer.set("duration", duration);
    writer.set("volume", volume);
    writer.set("startSeconds", startSeconds);
    writer.set("endSeconds", endSeconds);
    writer.set("fade", fade);
    writer.set("volumeAutomationEnabled", volumeAutomationEnabled);
    writer.set("volumeAutomation", volumeAutomation);
    writer.set("loops", loops);
    writer.set("timelineNotes", timelineNotes);
    writer.set("sections", sections);
    writer.set("sectionJumpQuantize", sectionJumpQuantize);
    // Both crossfade values are written under the current keys, so a cue read from the legacy key
    // no longer depends on it once saved.
    writer.set("crossfadeEnabled", crossfadeEnabled);
    writer.set("crossfadeInSeconds", crossfadeInSeconds);
    writer.set("hideEmptyLanesInShowMode", hideEmptyLanesInShowMode);
    // Absence has a meaning for these optionals: no playlist makes an ordinary cue, and no bar
    // count means a pre-roll in seconds. Writing a substitute value would change the cue.
    writer.setIfPresent("playlist", playlist);
    writer.setIfPresent("timecodePreRollBars", timecodePreRollBars);
    writer.set("preRollClickEnabled", preRollClickEnabled);
    writer.set("liveClickEnabled", liveClickEnabled);
    writer.set("guideEnabled", guideEnabled);
    writer.set("clickRate", clickRate);
    writer.set("notes", notes);
    writer.set("autoplay", autoplay);
    writer.set("skip", skip);
    writer.set("loopCue", loopCue);
    writer.setIfPresent("colorHex", colorHex);
    writer.set("beatgridEnabled", beatgridEnabled);
    writer.set("bpm", bpm);
    writer.set("beatOffsetSeconds", beatOffsetSeconds);
    writer.set("beatgridBars", beatgridBars);
    writer.set("midiTriggers", midiTriggers);
    writer.set("midiTriggersEnabled", midiTriggersEnabled);
    writer.set("preRollMidiTriggerEnabled", preRollMidiTriggerEnabled);
    writer.set("preRollMidiTrigger", preRollMidiTrigger);
    writer.set("oscTriggers", oscTriggers);
    writer.set("oscTriggersEnabled", oscTriggersEnabled);
    writer.set("preRollOSCTriggerEnabled", preRollOSCTriggerEnabled);
    writer.set("preRollOSCTrigger", preRollOSCTrigger);
    writer.set("timecodeStartSeconds", timecodeStartSeconds);
    writer.set("timecodePreRollEnabled", timecodePreRollEnabled);
    writer.set("timecodePreRollSeconds", timecodePreRollSeconds);
    return writer.take();
}

} // namespace brevant
