/*
 * Builds the cue sheet's values from a show: one detailed page and one overview row per cue in
 * play order, plus the lane layout and the OSC target. document first gathers what the cues share,
 * namely the key and MIDI labels, the routing and the slot outputs, then page assembles each cue's
 * facts, contents, stems and timeline. Measures supply the timing for both page and row, so the
 * two agree. The results hold formatted texts next to the raw numbers that drawing needs.
 */
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "App/CueSheet/CueSheet.h"
#include "App/CueSheet/CueSheetText.h"
#include "Kit/TimeText.h"
#include "Models/Common/Constraint.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/Show/Show.h"
#include "Models/Cue/TrackLevel.h"

namespace brevant::CueSheet {
namespace {

using namespace text;
using Labels = std::map<Uuid, QString>;

QString midiLabel(const MidiKey& key)
{
    // Note 60 reads "N60"; any other kind reads "CC" with its number. The channel is left out, and
    // callers that want it add it.
    return (key.kind == MidiKey::Kind::note ? QStringLiteral("N") : QStringLiteral("CC")) + QString::number(key.number);
}

// Rekeys a stored map from text to Uuid. Entries whose key does not parse, or for which make
// returns nothing, are dropped; if two key texts parse to the same id, the first in map order
// stays.
template <class Value, class Make>
Labels mappings(const std::map<std::string, Value>& stored, Make make)
{
    Labels labels;
    for (const auto& [key, value] : stored) {
        const auto id = Uuid::parse(key);
        if (!id)
            continue;
        if (std::optional<QString> label = make(value))
            labels.emplace(*id, *label);
    }
    return labels;
}

std::optional<QString> lookup(const Labels& labels, const Uuid& id)
{
    const auto found = labels.find(id);
    return found == labels.end() ? std::nullopt : std::optional<QString>(found->second);
}

// Gives an empty text when the cue has neither a key nor a MIDI mapping; page relies on that to
// leave out the "Fired by" fact.
QString fire(const Uuid& id, const Labels& keys, const Labels& midi, bool prefixed)
{
    QStringList parts;
    if (const auto key = lookup(keys, id))
        parts << (prefixed ? QStringLiteral("Key ") : QString()) + *key;
    if (const auto label = lookup(midi, id))
        parts << (prefixed ? QStringLiteral("MIDI ") : QString()) + *label;
    return parts.join(dot);
}

QString bpmNumber(double bpm)
{
    // Whole tempos print without decimals and others with two: 120 gives "120", 120.5 gives
    // "120.50".
    return QString::fromStdString(formatC(bpm == std::floor(bpm) ? "%.0f" : "%.2f", bpm));
}

QString preRollShort(const Track& track, const Measures& m)
{
    // Written as a negated comparison so that NaN gives an empty text as well as zero and negative
    // values.
    if (!(m.preRoll > 0))
        return {};
    QString result = seconds(m.preRoll);
    if (const auto bars = track.countInBars())
        result += dot + counted(*bars, QStringLiteral("bar"));
    return result;
}

QString slotName(const LaneSlot& slot, std::size_t index)
{
    return slot.name.empty() ? QStringLiteral("Lane ") + QString::number(index + 1) : q(slot.name);
}

std::optional<RowRoute> mainRoute(const OutputRouting& routing)
{
    return routing.mainRouted ? std::optional<RowRoute>(routing.mainRoute) : std::nullopt;
}

// The gain is the smallest of three limits in dB: the distance to the target loudness, the room up
// to a true peak of -1, and 15. With target -16, loudness -20 and true peak -3 they are 4, 2 and
// 15, so 2 dB or a factor of about 1.26, which is then capped at maxTrackAmplitude. If any of the
// three measurements is missing the gain stays 1.
QString matchedLevel(const PlaylistTitle& title, const Playlist& playlist)
{
    double gain = 1;
    if (title.lufs && title.peakDb && title.truePeakDb) {
        const double db = std::min(std::min(playlist.targetLufs - *title.lufs, -1 - *title.truePeakDb), 15.0);
        gain = std::min(std::pow(10.0, db / 20), Constraint::maxTrackAmplitude);
    }
    return q(TrackLevel::dbLabel(gain));
}

bool sendsOSC(const Track& track)
{
    // The switch for timed triggers applies only to the list; an enabled pre-roll trigger counts
    // on its own.
    return (track.oscTriggersEnabled && !track.oscTriggers.empty()) || track.preRollOSCTriggerEnabled;
}

// Values shared by all cues of one document call. Four members are references or views of that
// call's arguments and locals, so a Context must not outlive it. slotOutputs runs parallel to the
// show's laneLayout and must be filled before page is called.
struct Context {
    const Show& show;
    const TrackList& order;
    TimecodeRate rate;
    const Options& options;
    OutputRouting routing;
    std::vector<QString> slotOutputs;
    std::optional<std::size_t> clickSlot;
};

// Lists a playlist's titles or a track's lanes in the same five fields, and nothing when the audio
// option is off.
std::vector<StemRow> stems(const Track& track, const Context& c)
{
    std::vector<StemRow> rows;
    if (!c.options.audio)
        return rows;
    if (track.playlist) {
        const QString output = q(c.routing.playlist.label(mainRoute(c.routing)));
        const auto& titles = track.playlist->titles;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            const PlaylistTitle& title = titles[i];
            // For a playlist title the slot field holds its place counted from 1 and the state
            // field its duration. The level stays empty unless loudness matching is on.
            rows.push_back({QString::number(i + 1),
                            q(title.displayName()) + (title.fileMissing() ? QStringLiteral(" (missing)") : QString()),
                            track.playlist->loudnessMatch ? matchedLevel(title, *track.playlist) : QString(),
                            timeString(title.fileDuration), output});
        }
        return rows;
    }
    // Lanes match layout slots by index; the smaller count keeps both lookups in range, so 8 slots
    // and 5 lanes give at most 5 rows.
    const std::size_t pairs = std::min(c.show.laneLayout.size(), track.lanes.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const Lane& lane = track.lanes[i];
        const bool liveClick = track.playsLiveClick(lane, c.clickSlot);
        // Lanes with neither a file nor a live click get no row. This also guarantees that a lane
        // without a url is a live click below, so the url is read only when present.
        if (!lane.url && !liveClick)
            continue;
        QStringList state;
        if (lane.hidden)
            state << QStringLiteral("Hidden");
        if (lane.muted)
            state << QStringLiteral("Muted");
        if (lane.soloed)
            state << QStringLiteral("Solo");
        rows.push_back({slotName(c.show.laneLayout[i], i),
                        liveClick && !lane.url ? QStringLiteral("Live click") : q(lane.url->baseName()),
                        q(TrackLevel::dbLabel(lane.volume)), state.join(QStringLiteral(", ")), c.slotOutputs[i]});
    }
    return rows;
}

// Shifts sections and loops from file time to time from the cue's start and clips them to the cue.
// For a cue from 10 to 70, a section from 5 to 20 becomes 0 to 10.
Timeline timeline(const Track& track, const Measures& m, const std::vector<Event>& events)
{
    Timeline line;
    line.preRoll = m.preRoll;
    line.length = m.end - m.start;
    line.fileStart = m.start;
    line.fileDuration = track.duration;
    for (const Section& section : track.sections) {
        const double es = track.endOf(section);
        // A section must overlap the cue by more than half a millisecond at either edge, so one
        // that merely touches the start or end leaves no sliver. Loops follow the same rule.
        if (section.timeSeconds < m.end - 0.0005 && es > m.start + 0.0005)
            line.sections.push_back({std::max(section.timeSeconds - m.start, 0.0), std::min(es - m.start, line.length),
                                     q(section.name),
                                     section.colorHex ? std::optional<QString>(q(*section.colorHex)) : std::nullopt});
    }
    for (const Loop& loop : track.loops)
        if (loop.enabled && loop.endSeconds > m.start + 0.0005 && loop.startSeconds < m.end - 0.0005)
            line.loops.push_back({std::max(loop.startSeconds - m.start, 0.0),
                                  std::min(loop.endSeconds - m.start, line.length), q(loop.name), std::nullopt});
    // Event times already count from the cue's start, so notes are taken over without a shift.
    for (const Event& event : events)
        if (event.kind == Event::Kind::note)
            line.notes.push_back(event.time);
    return line;
}

// Counts come from the finished event list. Pre-roll triggers are added to the MIDI and OSC
// counts, starts, ends and fades are not counted, and a count of zero adds no entry.
std::vector<QString> contents(const std::vector<Event>& events)
{
    int sections = 0, loops = 0, notes = 0, midi = 0, osc = 0;
    for (const Event& event : events) {
        switch (event.kind) {
        case Event::Kind::section:
            ++sections;
            break;
        case Event::Kind::loop:
            ++loops;
            break;
        case Event::Kind::note:
            ++notes;
            break;
        case Event::Kind::midi:
        case Event::Kind::preRollMidi:
            ++midi;
            break;
        case Event::Kind::osc:
        case Event::Kind::preRollOSC:
            ++osc;
            break;
        default:
            break;
        }
    }
    std::vector<QString> list;
    const auto add = [&](int n, const char* word) {
        if (n > 0)
            list.push_back(counted(n, QString::fromLatin1(word)));
    };
    add(sections, "section");
    add(loops, "loop");
    add(notes, "note");
    add(midi, "MIDI trigger");
    add(osc, "OSC trigger");
    return list;
}

// The events are built first because contents and timeline are derived from them. The order in
// which facts are pushed is the order in which they print.
CuePage page(const Track& track, int number, const Context& c, const QString& fireText)
{
    const Measures m = measures(track, number, c.order);
    CuePage page;
    page.number = number;
    page.cueID = track.id;
    page.name = q(track.displayName());
    if (track.colorHex)
        page.colorHex = q(*track.colorHex);
    page.skip = track.skip;
    page.isPlaylist = track.isPlaylist();
    page.events = events(track, m, c.rate, c.options);

    auto& facts = page.facts;
    facts.push_back({QStringLiteral("Length"), timeString(std::max(0.0, m.end - m.start))});
    if (m.gridUsable) {
        facts.push_back(
            {QStringLiteral("Tempo"), bpmNumber(track.bpm) + QStringLiteral(" BPM") + dot + QStringLiteral("4/4")});
        QString click = QStringLiteral("Off");
        // The rates are compared exactly: 0.5 reads as half time, 2.0 as eighths, and any other
        // rate as plain "On".
        if (track.playsLiveClick())
            click = track.clickRate == 0.5   ? QStringLiteral("On \u00B7 half time")
                    : track.clickRate == 2.0 ? QStringLiteral("On \u00B7 eighths")
                                             : QStringLiteral("On");
        facts.push_back({QStringLiteral("Click"), click});
    }
    if (m.preRoll > 0)
        facts.push_back({QStringLiteral("Pre-roll"),
                         preRollText(track, m)
                             + (m.crossfadeIn > 0 ? QStringLiteral(" \u00B7 none when it crossfades in") : QString())});
    // Adding the offset turns a position in the file into timecode. Playlist cues get neither of
    // the two timecode facts.
    if (c.options.timecode && !track.isPlaylist()) {
        facts.push_back({QStringLiteral("Timecode"), timecodeText(c.rate, m.start + m.offset) + enDashRange
                                                         + timecodeText(c.rate, m.end + m.offset)});
        // GO comes a pre-roll before the start: with start 2, pre-roll 4 and offset 3600 the
        // timecode is that of 3598 seconds. The held time is added only above half a millisecond.
        if (m.preRoll > 0)
            facts.push_back(
                {QStringLiteral("TC at GO"),
                 timecodeText(c.rate, m.start - m.preRoll + m.offset)
                     + (m.held > 0.0005 ? QStringLiteral(" \u00B7 held for ") + seconds(m.held) : QString())});
    }
    if (m.crossfadeIn > 0)
        facts.push_back({QStringLiteral("Starts"), QStringLiteral("Crossfades in over ") + seconds(m.crossfadeIn)});
    facts.push_back({QStringLiteral("Then"), flow(track, m.next, true)});
    if (c.options.audio)
        facts.push_back({QStringLiteral("Level"),
                         q(TrackLevel::dbLabel(track.volume))
                             + (track.volumeAutomationEnabled ? QStringLiteral(" \u00B7 automated") : QString())});
    if (c.options.control && !fireText.isEmpty())
        facts.push_back({QStringLiteral("Fired by"), fireText});
    // Shown only when the cue leaves out more than 0.005 seconds at either end of the file: of 180
    // seconds, playing 0 to 170 shows the range, playing all of it does not.
    if (c.options.control && (m.start > 0.005 || m.end < track.duration - 0.005))
        facts.push_back(
            {QStringLiteral("File"), QStringLiteral("Plays ") + timeString(m.start) + enDashRange + timeString(m.end)});

    page.contents = contents(page.events);
    page.stems = stems(track, c);
    page.timeline = timeline(track, m, page.events);
    return page;
}

} // namespace

Document document(const Show& show, TimecodeRate rate, const Options& options)
{
    const TrackList order = show.playOrder();
    // A stored key that does not normalise to a token gets no label, so its cue appears without a
    // key.
    const Labels keys = mappings(show.keyMappings, [](const std::string& raw) -> std::optional<QString> {
        const auto token = KeyStroke::normalizedToken(raw);
        if (!token)
            return std::nullopt;
        return q(KeyStroke(*token).label());
    });
    // Channels are stored from 0 and shown from 1, so channel 0 reads "Ch 1". The short labels for
    // the overview rows leave the channel out.
    const Labels midiLong = mappings(show.midiTrackMappings, [](const MidiKey& key) -> std::optional<QString> {
        return midiLabel(key) + QStringLiteral(" Ch ") + QString::number(key.channel + 1);
    });
    const Labels midiShort =
        mappings(show.midiTrackMappings, [](const MidiKey& key) -> std::optional<QString> { return midiLabel(key); });

    // The slot outputs start empty and are filled by the loop below, since their labels need the
    // routing held in the context. This has to be done before the first page call, which reads
    // them by lane index.
    Context context{show, order, rate, options, show.showRouting(), {}, show.slotIndex(GeneratedAudio::Kind::click)};
    const auto guideSlot = show.slotIndex(GeneratedAudio::Kind::guide);
    for (const LaneSlot& slot : show.laneLayout)
        context.slotOutputs.push_back(q(slot.routing.label(mainRoute(context.routing))));

    Document doc;
    doc.title = show.name.empty() ? QStringLiteral("Show") : q(show.name);
    if (const auto setlist = show.activeSetlist())
        doc.setlist = q(setlist->name);
    doc.rateLabel = rateLabel(rate);

    doc.pages.reserve(order.size());
    doc.cues.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Track& track = order[i];
        // The number is the place in play order, counted from 1, and a skipped cue uses one up
        // like any other.
        const int number = static_cast<int>(i) + 1;
        doc.pages.push_back(page(track, number, context, fire(track.id, keys, midiLong, true)));

        const Measures m = measures(track, number, order);
        CueRow row;
        row.number = number;
        row.name = q(track.displayName());
        if (track.colorHex)
            row.colorHex = q(*track.colorHex);
        row.length = std::max(0.0, m.end - m.start);
        if (!track.isPlaylist())
            row.timecode = timecodeText(rate, m.start + m.offset);
        if (m.gridUsable)
            row.tempo = bpmNumber(track.bpm);
        row.preRoll = preRollShort(track, m);
        row.flow = track.skip ? QStringLiteral("Skipped") : flow(track, m.next, false);
        if (options.control)
            row.fire = fire(track.id, keys, midiShort, false);
        row.skip = track.skip;
        // Skipped cues and playlists keep a length in their row but stay out of the total: cues of
        // 60 and 120 with a skipped one of 90 make 180.
        if (!track.skip && !track.isPlaylist())
            doc.totalLength += row.length;
        doc.cues.push_back(std::move(row));
    }

    if (options.audio)
        for (std::size_t i = 0; i < show.laneLayout.size(); ++i) {
            SlotRow row;
            row.name = slotName(show.laneLayout[i], i);
            // An empty optional never equals an index, so without such a slot no row gets the
            // role. Click is tested first and wins if both point at the same slot.
            if (context.clickSlot == i)
                row.role = QStringLiteral("Click");
            else if (guideSlot == i)
                row.role = QStringLiteral("Guide");
            row.output = context.slotOutputs[i];
            doc.layout.push_back(std::move(row));
        }

    // The target appears only when a host is set and at least one cue sends OSC; skipped cues
    // count here as well.
    if (options.osc && !show.oscTriggerHost.empty()
        && std::any_of(order.begin(), order.end(), [](const Track& track) { return sendsOSC(track); }))
        doc.oscTarget = q(show.oscTriggerHost) + u':' + QString::number(show.oscTriggerPort);
    return doc;
}

} // namespace brevant::CueSheet
