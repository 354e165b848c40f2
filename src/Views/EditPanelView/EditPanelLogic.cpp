/*
 * Holds the edit panel's decisions apart from its widgets: which subject and form a selection
 * leads to, how an edited value is bounded, and how values read as text. currentSelections copies
 * the selection state and laneLookup wraps the lane layout; resolveSubject turns the two into a
 * title, colour and form key. The write rules take a track by value and return the changed copy,
 * so the caller has to store the result.
 */
#include "Views/EditPanelView/EditPanelLogic.h"

#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowSelection.h"
#include "Kit/TimeText.h"
#include "Models/Common/Constraint.h"
#include "Models/Cue/TrackLevel.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// The pointer reaches into the given vector, so it holds only while that vector is unchanged. No
// id and an id that is not in the list both give null.
template <typename Item>
const Item* findItem(const std::vector<Item>& items, const std::optional<Uuid>& id)
{
    if (!id)
        return nullptr;
    const auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == *id; });
    return it == items.end() ? nullptr : &*it;
}

// A name counts as empty only without any character; spaces are shown as they are.
QString nameOr(const std::string& name, double seconds)
{
    return name.empty() ? timeString(seconds) : QString::fromStdString(name);
}

std::optional<QString> cueName(const Track& cue)
{
    return QString::fromStdString(cue.name);
}

// Marks the subject as nested, which brings up the header's close button and hides its page
// picker.
EditSubject nestedSubject(const char* title, QString subtitle, const QColor& colour, EditContentKind kind,
                          const Track& cue, const Uuid& item)
{
    return EditSubject{QString::fromUtf8(title), std::move(subtitle), colour, true, {kind, cue.id, item}};
}

} // namespace

// An id that is set but not found in the cue falls through to the next rule, so a stale note id
// does not blank the panel. With a note and a loop both selected, the note wins because it is
// asked first.
EditSubject resolveSubject(const EditSelections& s, const LaneLookup& lanes)
{
    if (!s.cue)
        return EditSubject{QStringLiteral("No Selection"), std::nullopt, Color::secondaryLabel(), false, {}};
    const Track& cue = *s.cue;
    if (const Note* note = findItem(cue.timelineNotes, s.noteID))
        return nestedSubject("Note", nameOr(note->name, note->timeSeconds), Color::marker(), EditContentKind::note, cue,
                             note->id);
    if (const MidiTrigger* trigger = findItem(cue.midiTriggers, s.midiTriggerID))
        return nestedSubject("MIDI Trigger", nameOr(trigger->name, trigger->timeSeconds), Color::midiTrigger(),
                             EditContentKind::midiTrigger, cue, trigger->id);
    if (const OSCTrigger* trigger = findItem(cue.oscTriggers, s.oscTriggerID))
        return nestedSubject("OSC Trigger", nameOr(trigger->name, trigger->timeSeconds), Color::oscTrigger(),
                             EditContentKind::oscTrigger, cue, trigger->id);
    if (const Section* section = findItem(cue.sections, s.sectionID))
        return nestedSubject("Section", nameOr(section->name, section->timeSeconds), Color::section(),
                             EditContentKind::section, cue, section->id);
    if (const Loop* loop = findItem(cue.loops, s.loopID))
        return nestedSubject("Loop", nameOr(loop->name, loop->startSeconds), Color::loopGreen(), EditContentKind::loop,
                             cue, loop->id);
    // Header and form read this one result, so both need the slot of a marked lane.
    if (s.laneIDs.size() == 1 && s.laneID) {
        if (const Lane* lane = findItem(cue.lanes, s.laneID)) {
            // index may be left empty, and then no lane becomes the subject. name and color are
            // called unchecked, so a lookup that has index needs all three.
            if (const auto index = lanes.index ? lanes.index(lane->id) : std::nullopt)
                return nestedSubject("Lane", lanes.name(cue, *index), lanes.color(*index), EditContentKind::lane, cue,
                                     lane->id);
        }
    }
    // Asked before the page, so a playlist cue gets its own form even while the lanes page is
    // chosen.
    if (cue.isPlaylist())
        return EditSubject{QStringLiteral("Playlist"),
                           cueName(cue),
                           Color::playlist(),
                           false,
                           {EditContentKind::playlist, cue.id, std::nullopt}};
    if (s.page == EditPanelSection::lanes)
        return EditSubject{QStringLiteral("Lanes"),
                           cueName(cue),
                           Color::lane(),
                           false,
                           {EditContentKind::lanes, cue.id, std::nullopt}};
    return EditSubject{
        QStringLiteral("Track"), cueName(cue), Color::accent(), false, {EditContentKind::track, cue.id, std::nullopt}};
}

EditSelections currentSelections(const ShowHistory& state)
{
    EditSelections s;
    s.cue = state.selection().selectedTrack();
    s.noteID = state.selection().selectedNoteID();
    s.midiTriggerID = state.selection().selectedMidiTriggerID();
    s.oscTriggerID = state.selection().selectedOSCTriggerID();
    s.sectionID = state.selection().selectedSectionID();
    s.loopID = state.selection().selectedLoopID();
    s.laneID = state.selection().selectedLaneID();
    s.laneIDs = state.selection().selectedLaneIDs();
    s.page = state.selection().editPanelSection();
    return s;
}

// The functions keep the address of the state, so it must outlive the lookup. They ask the lanes
// anew on each call and need no rebuild when the show changes.
LaneLookup laneLookup(const ShowHistory& state)
{
    const ShowHistory* owner = &state;
    return LaneLookup{
        [owner](const Uuid& id) { return owner->lanes().laneIndex(id); },
        [owner](const Track& cue, std::size_t index) {
            return QString::fromStdString(owner->lanes().laneDisplayName(cue, static_cast<std::int64_t>(index)));
        },
        [owner](std::size_t index) { return owner->lanes().laneColor(static_cast<std::int64_t>(index)); }};
}

namespace levelslider {

// Inverse of sliderGain within the range: a sixteenth of the maximum gives 0.5, since 0.5 to the
// fourth power is 1/16. The negated test sends NaN to 0 as well, and a gain over the maximum gives
// 1.
double sliderPosition(double gain)
{
    constexpr double m = Constraint::maxTrackAmplitude;
    if (!(gain > 0))
        return 0;
    return std::pow(std::min(gain, m) / m, 0.25);
}

double sliderGain(double position)
{
    if (!(position > 0))
        return 0;
    return Constraint::maxTrackAmplitude * std::pow(std::min(position, 1.0), 4);
}

// Leaves 10 at each side out of the travel: at width 120 the mark lies at 10 plus 100 times the
// unity position. At width 20 or less it stays at 10.
double unityTickX(double width)
{
    return 10 + sliderPosition(1.0) * std::max(width - 20, 0.0);
}

double unityTickY(double height)
{
    return (height - 7) / 2;
}

} // namespace levelslider

namespace trackrules {

double outPoint(const Track& track)
{
    return track.endSeconds > track.startSeconds ? track.endSeconds : track.duration;
}

// A start beyond the duration would give a negative length: start 12, end 0 and duration 10 make
// -2, which becomes 0.
double playingLength(const Track& track)
{
    return std::max(0.0, outPoint(track) - track.startSeconds);
}

// Non-finite values never reach the show.
Track withStart(Track track, double v)
{
    // Keeps 0.05 s before the out point: with an out point of 10, a start of 12 becomes 9.95. The
    // limit to 0 comes last, so a very short track gets 0 and not a negative start.
    if (std::isfinite(v))
        track.startSeconds = std::max(0.0, std::min(v, outPoint(track) - 0.05));
    return track;
}

// The duration is applied last and wins over the minimum gap. With start 2 and duration 10, an end
// of 1 becomes 2.05 and 12 becomes 10; with start 9.98 the end is 10, closer than 0.05.
Track withEnd(Track track, double v)
{
    if (std::isfinite(v))
        track.endSeconds = std::min(std::max(v, track.startSeconds + 0.05), track.duration);
    return track;
}

// The whole playing length is the limit: start 2 and end 10 allow up to 8 s.
Track withFadeIn(Track track, double v)
{
    if (std::isfinite(v))
        track.fade.fadeInSeconds = std::max(0.0, std::min(v, playingLength(track)));
    return track;
}

Track withFadeOut(Track track, double v)
{
    if (std::isfinite(v))
        track.fade.fadeOutSeconds = std::max(0.0, std::min(v, playingLength(track)));
    return track;
}

Track withCrossfadeIn(Track track, double v)
{
    if (std::isfinite(v))
        track.crossfadeInSeconds = std::clamp(v, 0.0, 30.0);
    return track;
}

Track withVolume(Track track, double gain)
{
    if (std::isfinite(gain))
        track.volume = std::clamp(gain, 0.0, Constraint::maxTrackAmplitude);
    return track;
}

// Without the finite test, NaN would come back from sliderGain as 0 and mute the track. sliderGain
// also holds the range, so no clamp is needed here.
Track withSliderPosition(Track track, double position)
{
    if (std::isfinite(position))
        track.volume = levelslider::sliderGain(position);
    return track;
}

Track withTimecodeStart(Track track, double v)
{
    if (std::isfinite(v))
        track.timecodeStartSeconds = std::max(0.0, v);
    return track;
}

Track withPreRollSeconds(Track track, double v)
{
    if (std::isfinite(v))
        track.timecodePreRollSeconds = std::max(0.0, v);
    return track;
}

Track withPreRollNoteDuration(Track track, double v)
{
    if (std::isfinite(v))
        track.preRollMidiTrigger.durationSeconds = std::clamp(v, 0.01, 300.0);
    return track;
}

Playlist playlistOf(const Track& track)
{
    return track.playlist.value_or(Playlist{});
}

// A finite value gives a track without a playlist a default one to hold the setting; a non-finite
// value leaves it without.
Track withTitleCrossfade(Track track, double v)
{
    if (std::isfinite(v)) {
        Playlist playlist = playlistOf(track);
        playlist.crossfadeSeconds = std::clamp(v, 0.0, 30.0);
        track.playlist = std::move(playlist);
    }
    return track;
}

Track withTargetLufs(Track track, double v)
{
    if (std::isfinite(v)) {
        Playlist playlist = playlistOf(track);
        playlist.targetLufs = std::clamp(v, -30.0, -6.0);
        track.playlist = std::move(playlist);
    }
    return track;
}

} // namespace trackrules

namespace edittexts {

QString dbFieldText(double gain)
{
    return QString::fromStdString(TrackLevel::dbLabel(gain)).remove(QStringLiteral(" dB"));
}

QString triggerCountNote(std::size_t count)
{
    return count == 0 ? QStringLiteral("None") : QString::number(count) + QStringLiteral(" on timeline");
}

bool showsPreRollReadout(const Track& track)
{
    return track.timecodePreRollBars.has_value() && track.beatGridUsable();
}

QString preRollTimeText(const Track& track)
{
    return QString::asprintf("%.2f s", track.effectivePreRollSeconds());
}

// The first number includes the skipped titles: 12 titles, 2 of them skipped, read "12 (2
// skipped)".
QString playlistTitlesText(const Playlist& playlist)
{
    const auto skipped = std::count_if(playlist.titles.begin(), playlist.titles.end(),
                                       [](const PlaylistTitle& title) { return title.skip; });
    QString text = QString::number(playlist.titles.size());
    if (skipped > 0)
        text += QStringLiteral(" (") + QString::number(skipped) + QStringLiteral(" skipped)");
    return text;
}

QString measuredText(const Playlist& playlist, bool measuring)
{
    QString text =
        QString::number(playlist.measuredCount()) + QStringLiteral(" of ") + QString::number(playlist.titles.size());
    if (measuring)
        text += QStringLiteral("\u2026");
    return text;
}

OutputLabel playlistOutputLabel(const OutputRouting& routing)
{
    const LaneRouting& row = routing.playlist;
    // A row that follows main has no output either while main itself is unrouted. A row with a
    // route of its own is still labelled then, just without a main route to refer to.
    if (row.isUnrouted() || (row.isMain() && !routing.mainRouted))
        return {QStringLiteral("No output"), true};
    const std::optional<RowRoute> main = routing.mainRouted ? std::optional<RowRoute>(routing.mainRoute) : std::nullopt;
    return {QString::fromStdString(row.label(main)), false};
}

QString preRollBarsLabel(std::int64_t bars)
{
    return QString::number(bars) + (bars == 1 ? QStringLiteral(" Bar") : QStringLiteral(" Bars"));
}

} // namespace edittexts

} // namespace brevant
