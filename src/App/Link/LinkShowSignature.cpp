/*
 * Reduces each cue of a show to two SHA-256 values, so that two shows can be compared without
 * exchanging their contents. One hash covers the media, the in and out points and the positions of
 * loops and sections; the other covers levels, fades, triggers and further playback settings. Both
 * are taken over plain text lines, so wording, line order and number format are part of the
 * result: changing any of them makes equal shows look different to a peer that still builds the
 * former text. The signature travels as JSON, and difference() sorts the cues by what no longer
 * agrees.
 */
#include "App/Link/LinkShowSignature.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>

#include "App/Link/LinkJson.h"
#include "Models/Common/EnumText.h"
#include "Platform/Core/Sha256.h"

namespace brevant {
namespace {

std::string integer(std::int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign. to_chars writes no terminating
    // zero, so the end comes from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string F(bool value)
{
    return value ? "1" : "0";
}

std::string fileName(const std::optional<FileUrl>& url)
{
    if (!url)
        return "-";
    // Only the last path component counts, so /a/song.wav and /b/song.wav give the same text and
    // the folder a machine keeps its media in does not alter the hash.
    const std::string name = url->lastPathComponent();
    return name.empty() ? "-" : name;
}

std::string quantizeName(JumpQuantize q)
{
    return std::string(enumName(q));
}

std::string kindName(OSCArgumentKind kind)
{
    switch (kind) {
    case OSCArgumentKind::none:
        return "none";
    case OSCArgumentKind::int32:
        return "int";
    case OSCArgumentKind::float32:
        return "float";
    case OSCArgumentKind::string:
        return "string";
    }
    // Reached only by a value outside the enumeration.
    return "none";
}

std::string typeName(MidiTriggerType type)
{
    return type == MidiTriggerType::noteOn ? "noteOn" : "cc";
}

// Indices of `items` ordered by `time`, equal times keeping their order.
template <class T, class Time>
std::vector<std::size_t> sortedBy(const std::vector<T>& items, Time time)
{
    // Sorting indices leaves the track untouched and makes the hash independent of storage order,
    // except among items with equal times: those keep their stored order, so swapping two of them
    // does change the hash.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return time(items[a]) < time(items[b]); });
    return order;
}

std::string midiValues(const MidiTrigger& t)
{
    // A note on channel 1, number 60, value 100, lasting half a second reads "noteOn 1 60 100
    // 500".
    return typeName(t.type) + " " + integer(t.channel) + " " + integer(t.number) + " " + integer(t.value) + " "
           + LinkShowSignature::ms(t.durationSeconds);
}

std::string oscValues(const OSCTrigger& t)
{
    return t.address + " " + kindName(t.argumentKind) + " " + t.argumentText;
}

} // namespace

// Times are compared in whole milliseconds, so 1.5 gives "1500" and a deviation such as 0.0004 s
// rounds away to "0". A value that wholeSeconds does not turn into an integer is written by
// numberText instead.
std::string LinkShowSignature::ms(double seconds)
{
    const double rounded = std::round(seconds * 1000.0);
    if (const auto whole = linkjson::wholeSeconds(rounded))
        return integer(*whole);
    return numberText(rounded);
}

// Writes the shortest decimal text that reads back as the same double, whatever the locale. Not
// rounded: the smallest change of a level changes the hash.
std::string LinkShowSignature::numberText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Keeps a whole number recognisable as floating point: 3 becomes "3.0", while 0.5 and 1e+20
    // stay as they are.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string LinkShowSignature::sha256(const std::vector<std::string>& lines)
{
    Sha256 hasher;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator keeps line boundaries in the hash, so "ab", "c" and "a", "bc" differ. No
        // newline follows the last line.
        if (i)
            hasher.update("\n");
        hasher.update(lines[i]);
    }
    return toHex(hasher.finish());
}

std::vector<std::string> LinkShowSignature::digestLines(const Track& track)
{
    std::vector<std::string> lines;
    // An end that does not lie after the start means the cue plays to the end of its file: start
    // 5, end 0 and duration 180 give "in=5000 out=180000".
    const double end = track.endSeconds > track.startSeconds ? track.endSeconds : track.duration;
    lines.push_back("in=" + ms(track.startSeconds) + " out=" + ms(end));
    // A playlist cue is described by its titles in playing order, and its lanes are then left out.
    if (track.playlist) {
        for (const PlaylistTitle& title : track.playlist->titles)
            lines.push_back("title " + title.id.toString() + " " + fileName(title.url) + " " + ms(title.fileDuration));
    } else {
        for (std::size_t i = 0; i < track.lanes.size(); ++i) {
            const Lane& lane = track.lanes[i];
            if (lane.hidden)
                continue;
            // The index is the lane's place in the full list, hidden lanes included. With lane 1
            // of three hidden, the lines say "lane 0" and "lane 2", so the lanes that remain keep
            // their numbers.
            lines.push_back("lane " + integer(static_cast<std::int64_t>(i)) + " " + fileName(lane.url) + " "
                            + ms(lane.fileDuration) + " " + ms(lane.offsetSeconds) + " " + ms(lane.trimStartSeconds)
                            + " " + ms(lane.trimEndSeconds));
        }
    }
    for (std::size_t i : sortedBy(track.loops, [](const Loop& l) { return l.startSeconds; })) {
        const Loop& loop = track.loops[i];
        lines.push_back("loop " + loop.id.toString() + " " + ms(loop.startSeconds) + " " + ms(loop.endSeconds));
    }
    for (std::size_t i : sortedBy(track.sections, [](const Section& s) { return s.timeSeconds; })) {
        const Section& section = track.sections[i];
        lines.push_back("section " + section.id.toString() + " " + ms(section.timeSeconds));
    }
    return lines;
}

// Settings that are switched off are mostly left out, so editing an inactive value does not report
// a difference. Loops and sections appear here again by id, this time with their behaviour rather
// than their position.
std::vector<std::string> LinkShowSignature::mixDigestLines(const Track& track)
{
    const auto D = numberText;
    std::vector<std::string> lines;
    lines.push_back("level " + D(track.volume) + " loopCue " + F(track.loopCue));
    // Volume automation replaces the cue's fades, so only the one in use is written.
    if (!track.volumeAutomationEnabled) {
        lines.push_back("fade " + ms(track.fade.fadeInSeconds) + " " + ms(track.fade.fadeOutSeconds));
    } else {
        for (std::size_t i : sortedBy(track.volumeAutomation, [](const AutomationPoint& p) { return p.timeSeconds; })) {
            const AutomationPoint& point = track.volumeAutomation[i];
            lines.push_back("auto " + ms(point.timeSeconds) + " " + D(point.db));
        }
    }
    if (track.playlist) {
        const Playlist& p = *track.playlist;
        lines.push_back("playlist xfade " + F(p.crossfadeEnabled) + " " + ms(p.crossfadeSeconds) + " repeats "
                        + F(p.repeats) + " match " + F(p.loudnessMatch) + " " + D(p.targetLufs));
        // Only skipped titles get a line; the titles themselves are already in digestLines().
        for (const PlaylistTitle& title : p.titles)
            if (title.skip)
                lines.push_back("skip " + title.id.toString());
    } else {
        for (std::size_t i = 0; i < track.lanes.size(); ++i) {
            const Lane& lane = track.lanes[i];
            if (lane.hidden)
                continue;
            lines.push_back("lane " + integer(static_cast<std::int64_t>(i)) + " " + D(lane.volume) + " mute "
                            + F(lane.muted) + " solo " + F(lane.soloed) + " fade " + ms(lane.fade.fadeInSeconds) + " "
                            + ms(lane.fade.fadeOutSeconds) + " bypass " + F(lane.bypassMainAutomation));
        }
    }
    for (std::size_t i : sortedBy(track.loops, [](const Loop& l) { return l.startSeconds; })) {
        const Loop& loop = track.loops[i];
        std::string line = "loop " + loop.id.toString() + " on " + F(loop.enabled);
        // Each option adds its words only while enabled. The keyword in front keeps them apart, so
        // a play count of 4 cannot be taken for another option's value.
        if (loop.playCountEnabled)
            line += " count " + integer(loop.playCount);
        if (loop.reduceVolumeEnabled)
            line += " duck " + D(loop.reduceVolumeDb) + " " + ms(loop.fadeInSeconds) + " " + ms(loop.fadeOutSeconds);
        if (loop.exitQuantize)
            line += " exit " + quantizeName(*loop.exitQuantize);
        lines.push_back(std::move(line));
    }
    lines.push_back("jump " + quantizeName(track.sectionJumpQuantize));
    const auto click = track.renderedClick();
    // Count-ins of sections matter only when the grid is on and the rendered click uses them;
    // otherwise they stay out of the text.
    const bool countInsShown = track.beatgridEnabled && click && click->sectionCountIns;
    for (std::size_t i : sortedBy(track.sections, [](const Section& s) { return s.timeSeconds; })) {
        const Section& section = track.sections[i];
        // "-" stands for an end that is not set, which differs from an end at 0 ms.
        std::string line = "section " + section.id.toString() + " end "
                           + (section.endSeconds ? ms(*section.endSeconds) : std::string("-"));
        if (countInsShown)
            line += " countIn " + (section.countInBars ? integer(*section.countInBars) : std::string("-"));
        lines.push_back(std::move(line));
    }
    if (track.crossfadeEnabled)
        lines.push_back("xfade " + ms(track.crossfadeInSeconds));
    if (track.beatgridEnabled)
        lines.push_back("grid " + D(track.bpm) + " " + ms(track.beatOffsetSeconds) + " " + D(track.beatgridBars)
                        + " rate " + D(track.clickRate) + " preRollClick " + F(track.preRollClickEnabled) + " countIn "
                        + (track.timecodePreRollBars ? integer(*track.timecodePreRollBars) : std::string("-")));
    if (track.midiTriggersEnabled)
        for (std::size_t i : sortedBy(track.midiTriggers, [](const MidiTrigger& t) { return t.timeSeconds; })) {
            const MidiTrigger& t = track.midiTriggers[i];
            lines.push_back("midi " + ms(t.timeSeconds) + " " + midiValues(t));
        }
    // The pre-roll trigger has its own switch and is written even when the timed triggers are off.
    // The OSC pair below works the same way.
    if (track.preRollMidiTriggerEnabled)
        lines.push_back("midi preRoll " + midiValues(track.preRollMidiTrigger));
    if (track.oscTriggersEnabled)
        for (std::size_t i : sortedBy(track.oscTriggers, [](const OSCTrigger& t) { return t.timeSeconds; })) {
            const OSCTrigger& t = track.oscTriggers[i];
            lines.push_back("osc " + ms(t.timeSeconds) + " " + oscValues(t));
        }
    if (track.preRollOSCTriggerEnabled)
        lines.push_back("osc preRoll " + oscValues(track.preRollOSCTrigger));
    // The start is always written; the pre-roll length joins it only when enabled.
    std::string timecode = "timecode " + ms(track.timecodeStartSeconds);
    if (track.timecodePreRollEnabled)
        timecode += " preRoll " + ms(track.timecodePreRollSeconds);
    lines.push_back(std::move(timecode));
    return lines;
}

std::string LinkShowSignature::digest(const Track& track)
{
    return sha256(digestLines(track));
}

std::string LinkShowSignature::mixDigest(const Track& track)
{
    return sha256(mixDigestLines(track));
}

LinkShowSignature::LinkShowSignature(const Show& show) : showName(show.name)
{
    cues.reserve(show.tracks.size());
    // The display name travels along for difference() to report but is in neither hash, so
    // renaming a cue is no difference.
    for (const auto& track : show.tracks)
        cues.push_back({track.id, track.displayName(), digest(track), mixDigest(track)});
}

// Looks from this show's side: a cue found only in `other` is not reported. Each cue lands in at
// most one list, and a changed digest hides a changed mix.
LinkShowSignature::Difference LinkShowSignature::difference(const LinkShowSignature& other) const
{
    std::map<Uuid, const Cue*> byID;
    // The pointers refer into other.cues, which outlives the map. If an id occurs twice, emplace
    // keeps the first cue.
    for (const Cue& cue : other.cues)
        byID.emplace(cue.id, &cue);
    Difference diff;
    for (const Cue& cue : cues) {
        const auto it = byID.find(cue.id);
        if (it == byID.end())
            diff.missing.push_back(cue.name);
        else if (it->second->digest != cue.digest)
            diff.changed.push_back(cue.name);
        else if (!cue.mix.empty() && !it->second->mix.empty() && cue.mix != it->second->mix)
            diff.mixChanged.push_back(cue.name);
    }
    return diff;
}

nlohmann::json LinkShowSignature::toJson() const
{
    nlohmann::json list = nlohmann::json::array();
    for (const Cue& cue : cues)
        list.push_back({{"id", cue.id.toString()}, {"name", cue.name}, {"digest", cue.digest}, {"mix", cue.mix}});
    return {{"showName", showName}, {"cues", std::move(list)}};
}

// Throws DecodeError on a wrong shape, but treats an absent cue list as empty and absent texts as
// "".
LinkShowSignature LinkShowSignature::fromJson(const nlohmann::json& value)
{
    using namespace linkjson;
    if (!value.is_object())
        throw json::DecodeError("a show signature is not an object");
    LinkShowSignature s;
    s.showName = optionalString(value, "showName").value_or("");
    if (has(value, "cues")) {
        const auto& list = value.at("cues");
        if (!list.is_array())
            throw json::DecodeError("\"cues\" is not a list");
        for (const auto& cue : list) {
            if (!cue.is_object())
                throw json::DecodeError("a cue is not an object");
            // The id is the one field a cue must have, since matching depends on it. An absent mix
            // becomes "", which difference() does not compare; an absent digest becomes "" too,
            // but that counts as changed against a real one.
            s.cues.push_back({requiredUuid(cue, "id"), optionalString(cue, "name").value_or(""),
                              optionalString(cue, "digest").value_or(""), optionalString(cue, "mix").value_or("")});
        }
    }
    return s;
}

} // namespace brevant
