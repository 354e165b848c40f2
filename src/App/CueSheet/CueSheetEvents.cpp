/*
 * Turns one cue into the timed list of events that its sheet prints. measures() first works out
 * the played window, tempo grid, pre-roll and following cue. events() then goes through the
 * track's fades, sections, loops, notes and triggers, keeps what touches that window and sorts the
 * result, and eventGroups() splits it under headings when the order is by type. Positions are
 * seconds on the audio timeline and become relative to the cue's start only in EventMaker::make().
 * Measures holds a pointer into the track list, so that list must outlive it unchanged.
 */
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/CueSheet/CueSheet.h"
#include "App/CueSheet/CueSheetText.h"
#include "Kit/TimeText.h"
#include "Models/Timeline/BeatGrid.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/Show/ShowTrackList.h"
#include "Models/Cue/Track.h"

namespace brevant::CueSheet {
namespace {

using namespace text;

// Tolerance in seconds for comparing times with the window's edges, so that tiny rounding
// differences don't drop an event lying right on the start or end.
constexpr double slack = 0.0005;

struct KindInfo {
    const char16_t* label;
    int group;
};

// Indexed by the numeric value of Event::Kind, so the rows must follow the enum's order; the
// number is an index into groupTitles. A new kind needs a row here and a higher limit in
// kindFromRawValue(); a new group also needs the 6 raised in groupTitle() and eventGroups().
constexpr KindInfo kindInfo[] = {
    {u"Pre-roll", 0}, {u"Pre-roll MIDI", 4}, {u"Pre-roll OSC", 5}, {u"Start", 0}, {u"Fade In", 0},  {u"Section", 1},
    {u"Loop", 2},     {u"Note", 3},          {u"MIDI", 4},         {u"OSC", 5},   {u"Fade Out", 0}, {u"End", 0},
};

constexpr const char16_t* groupTitles[] = {u"Start & End", u"Sections",      u"Loops",
                                           u"Notes",       u"MIDI Triggers", u"OSC Triggers"};

// Whether a range of the cue's audio timeline is (partly) played, or its start lies in the window.
bool taken(double from, double to, const Measures& m)
{
    // With a window of 10 to 20, a range of 5 to 10 only touches the start and does not overlap,
    // while 5 to 12 does.
    const bool overlaps = m.start + slack < to && from < m.end - slack;
    // Keeps a range starting right at the window's end, such as 20 to 25, and one of no length at
    // its start, both of which the overlap test rejects.
    const bool startsInWindow = m.start - slack <= from && from <= m.end + slack;
    return overlaps || startsInWindow;
}

bool inWindow(double t, const Measures& m)
{
    return m.start - slack <= t && t <= m.end + slack;
}

QString keyLabel(const std::optional<std::string>& raw)
{
    if (!raw)
        return {};
    const auto token = KeyStroke::normalizedToken(*raw);
    return token ? q(KeyStroke(*token).label()) : QString();
}

// Fills in the event fields that depend on the cue's grid and timecode. It keeps references to the
// track and the measures, so both must outlive it.
class EventMaker {
public:
    EventMaker(const Track& track, const Measures& m, TimecodeRate rate) : track_(track), m_(m), rate_(rate)
    {
        if (m.gridUsable)
            grid_ = BeatGrid{track.bpm, track.beatOffsetSeconds, track.beatgridBars, 4};
    }

    // t is a position on the audio timeline, while the stored time counts from the cue's start: a
    // two-second pre-roll before a start at 10 comes in as t = 8 and gets time -2. The timecode
    // adds the offset to t itself, not to the relative time.
    Event make(double t, Event::Kind kind, QString name, const QStringList& parts) const
    {
        Event event;
        event.time = t - m_.start;
        if (grid_)
            if (const auto position = grid_->barBeat(t, m_.barOne)) {
                char text[32]; // one allocation for the text instead of four
                std::snprintf(text, sizeof text, "%lld.%lld", static_cast<long long>(position->bar),
                              static_cast<long long>(position->beat));
                event.bar = QString::fromLatin1(text);
            }
        if (!track_.isPlaylist())
            event.timecode = timecodeText(rate_, t + m_.offset);
        event.kind = kind;
        event.name = std::move(name);
        event.detail = joined(parts);
        return event;
    }

private:
    // The non-empty parts joined by dots; most events have one part, which is shared, not copied.
    static QString joined(const QStringList& parts)
    {
        // Callers may pass optional parts as empty strings, because those leave no stray dot in
        // the result.
        const auto filled =
            std::count_if(parts.begin(), parts.end(), [](const QString& part) { return !part.isEmpty(); });
        if (filled <= 1) {
            const auto found =
                std::find_if(parts.begin(), parts.end(), [](const QString& part) { return !part.isEmpty(); });
            return found == parts.end() ? QString() : *found;
        }
        QStringList kept;
        for (const QString& part : parts)
            if (!part.isEmpty())
                kept << part;
        return kept.join(dot);
    }

    const Track& track_;
    const Measures& m_;
    TimecodeRate rate_;
    std::optional<BeatGrid> grid_;
};

} // namespace

QString label(Event::Kind kind)
{
    return QString::fromUtf16(kindInfo[static_cast<int>(kind)].label);
}

int groupIndex(Event::Kind kind)
{
    return kindInfo[static_cast<int>(kind)].group;
}

QString groupTitle(int group)
{
    return group >= 0 && group < 6 ? QString::fromUtf16(groupTitles[group]) : QString();
}

// Rejects numbers outside the rows of kindInfo, since label() and groupIndex() use a kind as an
// index without checking it.
std::optional<Event::Kind> kindFromRawValue(int raw)
{
    if (raw < 0 || raw > 11)
        return std::nullopt;
    return static_cast<Event::Kind>(raw);
}

// Finds the first cue after index that is not skipped, or null when none follows. An index of -1
// or lower searches from the first cue.
const Track* next(int index, const TrackList& order)
{
    for (std::size_t i = static_cast<std::size_t>(std::max(index, -1) + 1); i < order.size(); ++i)
        if (!order[i].skip)
            return &order[i];
    return nullptr;
}

Measures measures(const Track& track, int number, const TrackList& order)
{
    Measures m;
    m.start = track.startSeconds;
    // An end at or before the start counts as not set, and the track's duration is used instead.
    m.end = track.endSeconds > track.startSeconds ? track.endSeconds : track.duration;
    m.beat = track.bpm > 0 ? 60.0 / track.bpm : 0;
    m.gridUsable = track.beatGridUsable();
    // Bars have four beats: 120 bpm gives a beat of 0.5 and a bar of 2 seconds. A length of 0
    // makes span() print times instead of bars.
    m.barLength = m.gridUsable ? m.beat * 4 : 0;
    const BeatGrid grid{track.bpm, track.beatOffsetSeconds, track.beatgridBars, 4};
    m.barOne = grid.firstBarLine(track.bpm > 0 ? m.start - m.beat / 8 : m.start);
    m.crossfadeIn = track.crossfadeEnabled ? std::max(track.crossfadeInSeconds, 0.0) : 0;
    m.preRoll = track.effectivePreRollSeconds();
    m.offset = track.timecodeStartSeconds;
    // The timecode at GO would be start + offset - pre-roll. Where that falls below zero, held is
    // the missing amount: a start at 1 with no offset and a pre-roll of 3 gives 2 seconds.
    m.held = std::max(0.0, m.preRoll - (m.start + m.offset));
    // number counts from one, so number - 1 is this cue's own index and the search begins with the
    // cue behind it.
    m.next = next(number - 1, order);
    return m;
}

QString span(double seconds, double barLength)
{
    if (barLength > 0) {
        const double quarters = std::round(seconds / barLength * 4) * 0.25;
        if (quarters >= 0.25) {
            // The upper limit keeps the value well within the range of long long before the cast.
            const QString number = quarters == std::floor(quarters) && quarters < 1e15
                                       ? QString::number(static_cast<long long>(quarters))
                                       : general(quarters);
            return number + (quarters == 1 ? QStringLiteral(" bar") : QStringLiteral(" bars"));
        }
    }
    return timeString(seconds);
}

QString preRollText(const Track& track, const Measures& m)
{
    QString result = seconds(m.preRoll);
    if (const auto bars = track.countInBars())
        result += dot + QString::number(*bars) + QStringLiteral("-bar count-in");
    return result;
}

// The order of the tests decides which setting wins: a playlist comes before loopCue, loopCue
// before autoplay, and the next cue matters only with autoplay on.
QString flow(const Track& track, const Track* nextCue, bool longText)
{
    if (track.playlist) {
        const Playlist& playlist = *track.playlist;
        const QString shortText = counted(static_cast<long long>(playlist.titles.size()), QStringLiteral("title"));
        if (!longText)
            return shortText;
        QStringList parts{QStringLiteral("Plays ") + shortText};
        if (playlist.shuffle)
            parts << QStringLiteral("shuffled");
        if (playlist.crossfadeEnabled && playlist.crossfadeSeconds > 0)
            parts << QStringLiteral("crossfading ") + seconds(playlist.crossfadeSeconds);
        parts << (playlist.repeats ? QStringLiteral("repeating until Return") : QStringLiteral("then stops"));
        return parts.join(QStringLiteral(", ")) + QStringLiteral(" \u00B7 GO = next title");
    }
    if (track.loopCue)
        return longText ? QStringLiteral("Loops back to its start until GO") : QStringLiteral("Loops");
    if (!track.autoplay)
        return QStringLiteral("Stops");
    if (nextCue)
        return (longText ? QStringLiteral("Autoplays into ") : QStringLiteral("\u2192 ")) + q(nextCue->displayName());
    return longText ? QStringLiteral("Autoplay \u2014 last cue") : QStringLiteral("Autoplay");
}

std::vector<Event> events(const Track& track, const Measures& m, TimecodeRate rate, const Options& options)
{
    const EventMaker maker(track, m, rate);
    // At most seven events come from outside the track's lists: pre-roll, its two triggers, start,
    // both fades and end. The reserved 8 covers them.
    std::vector<Event> list;
    // Growing the list step by step moves every event several times.
    list.reserve(8 + track.sections.size() + track.loops.size() + track.timelineNotes.size() + track.midiTriggers.size()
                 + track.oscTriggers.size());
    using Kind = Event::Kind;

    if (m.preRoll > 0) {
        const double t0 = m.start - m.preRoll;
        QStringList parts{preRollText(track, m)};
        if (options.timecode) {
            if (m.held <= slack)
                parts << QStringLiteral("timecode starts");
            else
                parts << QStringLiteral("held at ")
                             + (track.isPlaylist() ? QString() : timecodeText(rate, t0 + m.offset))
                             + QStringLiteral(" for ") + seconds(m.held);
        }
        list.push_back(maker.make(t0, Kind::preRoll, QStringLiteral("GO"), parts));
        // The pre-roll triggers have their own switches on the track and do not depend on
        // midiTriggersEnabled or oscTriggersEnabled.
        if (options.midi && track.preRollMidiTriggerEnabled)
            list.push_back(maker.make(t0, Kind::preRollMidi, q(track.preRollMidiTrigger.name),
                                      {QStringLiteral("at GO"), q(track.preRollMidiTrigger.summary())}));
        if (options.osc && track.preRollOSCTriggerEnabled)
            list.push_back(maker.make(t0, Kind::preRollOSC, q(track.preRollOSCTrigger.name),
                                      {QStringLiteral("at GO"), q(track.preRollOSCTrigger.summary())}));
    }

    // GO belongs to the earliest moment of the cue: with a pre-roll that is the pre-roll event,
    // and this one only marks where the audio begins.
    list.push_back(
        maker.make(m.start, Kind::start, m.preRoll > 0 ? QStringLiteral("Audio starts") : QStringLiteral("GO"),
                   {m.crossfadeIn > 0 ? QStringLiteral("crossfades in over ") + seconds(m.crossfadeIn) : QString()}));

    // The track's fade settings are listed only while volume automation is off; the fade-out below
    // follows the same rule.
    if (options.audio && !track.volumeAutomationEnabled && track.fade.fadeInSeconds > 0)
        list.push_back(
            maker.make(m.start, Kind::fadeIn, QStringLiteral("Fade in"), {seconds(track.fade.fadeInSeconds)}));

    for (const Section& section : track.sections) {
        const double ts = section.timeSeconds;
        const double es = track.endOf(section);
        if (!taken(ts, es, m))
            continue;
        QStringList parts;
        if (ts < m.start - slack)
            parts << QStringLiteral("began before the start");
        // Only the played part counts: in a window of 10 to 30, a section from 5 to 18 lasts 8
        // seconds, or 4 bars of 2 seconds, and its event is placed at 10.
        parts << span(std::min(es, m.end) - std::max(m.start, ts), m.barLength);
        if (const auto bars = track.countInBars(section))
            parts << QString::number(*bars) + QStringLiteral("-bar count-in");
        if (options.control) {
            const QString key = keyLabel(section.hotkey);
            if (!key.isEmpty())
                parts << QStringLiteral("key ") + key;
        }
        list.push_back(maker.make(std::max(m.start, ts), Kind::section,
                                  section.name.empty() ? QStringLiteral("Section") : q(section.name), parts));
    }

    for (const Loop& loop : track.loops) {
        if (!loop.enabled || !taken(loop.startSeconds, loop.endSeconds, m))
            continue;
        QStringList parts;
        if (loop.startSeconds < m.start - slack)
            parts << QStringLiteral("began before the start");
        // Unlike a section, a loop shows its full length even when it began before the start,
        // because the whole loop is what its repeats refer to.
        parts << span(loop.endSeconds - loop.startSeconds, m.barLength);
        parts << (loop.playCountEnabled ? QStringLiteral("plays ") + QString::number(loop.playCount) + u'\u00D7'
                                        : QStringLiteral("repeats until GO"));
        if (loop.exitQuantize) {
            switch (*loop.exitQuantize) {
            case JumpQuantize::section:
            case JumpQuantize::bar:
                parts << QStringLiteral("leaves on the next bar");
                break;
            case JumpQuantize::beat:
                parts << QStringLiteral("leaves on the next beat");
                break;
            case JumpQuantize::immediate:
                parts << QStringLiteral("leaves at once");
                break;
            }
        }
        // The minus sign is part of the text, so reduceVolumeDb is an amount of reduction: 12
        // prints as 12 dB below.
        if (options.audio && loop.reduceVolumeEnabled)
            parts << QString::fromStdString(formatC("\u2212%.0f dB inside", loop.reduceVolumeDb));
        list.push_back(maker.make(std::max(m.start, loop.startSeconds), Kind::loop,
                                  loop.name.empty() ? QStringLiteral("Loop") : q(loop.name), parts));
    }

    // Notes and triggers are single points, so inWindow() tests them instead of taken().
    if (options.notes)
        for (const Note& note : track.timelineNotes)
            if (inWindow(note.timeSeconds, m))
                list.push_back(maker.make(note.timeSeconds, Kind::note,
                                          note.name.empty() ? QStringLiteral("Note") : q(note.name),
                                          {q(note.body).trimmed()}));

    if (options.midi && track.midiTriggersEnabled)
        for (const MidiTrigger& trigger : track.midiTriggers)
            if (inWindow(trigger.timeSeconds, m))
                list.push_back(maker.make(trigger.timeSeconds, Kind::midi, q(trigger.name), {q(trigger.summary())}));

    if (options.osc && track.oscTriggersEnabled)
        for (const OSCTrigger& trigger : track.oscTriggers)
            if (inWindow(trigger.timeSeconds, m))
                list.push_back(maker.make(trigger.timeSeconds, Kind::osc, q(trigger.name), {q(trigger.summary())}));

    // A fade longer than the played window is placed at the start: for 10 to 14 with a fade of 6,
    // the event moves from 8 to 10, while the detail still gives 6 seconds.
    if (options.audio && !track.volumeAutomationEnabled && track.fade.fadeOutSeconds > 0)
        list.push_back(maker.make(std::max(m.end - track.fade.fadeOutSeconds, m.start), Kind::fadeOut,
                                  QStringLiteral("Fade out"), {seconds(track.fade.fadeOutSeconds)}));

    list.push_back(maker.make(m.end, Kind::end, flow(track, m.next, true), {}));

    // Events at the same time follow the order of the enum, so a section at the cue's start comes
    // after the start event. Equal kinds keep the order in which they were added.
    std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.kind < b.kind;
    });
    return list;
}

// By time, everything goes into one group without a title. By type, each group keeps the order of
// the input, so events sorted by time stay sorted under their heading, and groups without events
// are dropped.
std::vector<EventGroup> eventGroups(const std::vector<Event>& events, Options::Order order)
{
    if (events.empty())
        return {};
    if (order == Options::Order::time)
        return {EventGroup{std::nullopt, events}};
    std::vector<EventGroup> groups(6);
    for (const Event& event : events)
        groups[static_cast<std::size_t>(groupIndex(event.kind))].events.push_back(event);
    std::vector<EventGroup> result;
    for (int g = 0; g < 6; ++g) {
        if (groups[static_cast<std::size_t>(g)].events.empty())
            continue;
        groups[static_cast<std::size_t>(g)].title = groupTitle(g);
        result.push_back(std::move(groups[static_cast<std::size_t>(g)]));
    }
    return result;
}

} // namespace brevant::CueSheet
