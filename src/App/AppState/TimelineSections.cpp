/*
 * Adds, resizes, recolours, deletes and binds the named sections of a cue. Edits work out the new
 * values from the current show, apply them to a copy and assign that copy to the history. The
 * pointer from section() leads into the history's current show, so it is read before setShow and
 * not after. New and resized sections are fitted into the room the track reports and sorted by
 * start; a write through the binding also takes its jump key away from the cue's other sections.
 */
#include <QString>
#include <algorithm>
#include <cmath>

#include "App/AppState/TimelineEdits.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowSelection.h"
#include "Models/ShowControl/KeyStroke.h"

namespace brevant {
namespace {

// In seconds: addSection refuses anything shorter, and setSectionRange stretches to it.
constexpr double shortestSection = 0.05;
constexpr double defaultSectionSeconds = 8.0;

void sortSections(Track& track)
{
    std::stable_sort(track.sections.begin(), track.sections.end(),
                     [](const Section& a, const Section& b) { return a.timeSeconds < b.timeSeconds; });
}

// Null when absent; the callers dereference it directly because they have checked with section()
// first.
Section* sectionIn(Track& track, const Uuid& sectionID)
{
    const auto it =
        std::find_if(track.sections.begin(), track.sections.end(), [&](const Section& s) { return s.id == sectionID; });
    return it == track.sections.end() ? nullptr : &*it;
}

// Four bars of four beats when the beat grid gives a usable bar, else eight seconds.
double defaultSectionLength(const Track& track)
{
    if (track.beatgridEnabled && track.bpm > 0) {
        // At 60 bpm a bar lasts 4 s and the section 16 s; the test below turns down a bar count
        // that is not above zero.
        const double bar = 4 * 60 / track.bpm;
        if (bar * track.beatgridBars > 0)
            return 4 * bar;
    }
    return defaultSectionSeconds;
}

// A named key or exactly one mappable character, trimmed and lower-cased; a longer text is no key
// rather than its first character.
std::optional<std::string> jumpKeyToken(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    auto token = KeyStroke::normalizedToken(std::string_view(*text));
    const std::string whole = QString::fromStdString(*text).trimmed().toLower().toStdString();
    return token && *token == whole ? token : std::nullopt;
}

} // namespace

const Section* TimelineEdits::section(const Uuid& trackID, const Uuid& sectionID) const
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track)
        return nullptr;
    const auto it = std::find_if(track->sections.begin(), track->sections.end(),
                                 [&](const Section& s) { return s.id == sectionID; });
    return it == track->sections.end() ? nullptr : &*it;
}

// Matches the previous section's name exactly, so "Verse" suggests "Chorus" but "Verse 2" falls
// through to "Section".
std::string TimelineEdits::suggestedSectionName(const std::optional<Section>& after)
{
    if (!after)
        return "Intro";
    static const std::pair<const char*, const char*> following[] = {
        {"Intro", "Verse"},   {"Verse", "Chorus"}, {"Pre-Chorus", "Chorus"}, {"Chorus", "Verse"},
        {"Bridge", "Chorus"}, {"Solo", "Chorus"},  {"Breakdown", "Chorus"},
    };
    for (const auto& [previous, next] : following)
        if (after->name == previous)
            return next;
    return "Section";
}

std::optional<Uuid> TimelineEdits::addSection(const Uuid& trackID, double at, std::optional<double> end,
                                              const std::optional<std::string>& name)
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track || !std::isfinite(at) || (end && !std::isfinite(*end)))
        return std::nullopt;
    const double t = clampIntoCue(*track, at);
    const auto room = track->sectionRoom(t);
    if (!room)
        return std::nullopt;
    // The end is raised to at least t, then cut to the free room and the cue's duration. At t 10
    // with a default length of 16 the end is 26; room up to 20 cuts it to 20. An end before t
    // gives length zero and is refused.
    double e = end ? *end : t + defaultSectionLength(*track);
    e = std::max(t, e);
    e = std::min(e, room->upper);
    e = std::min(e, track->duration);
    if (e - t < shortestSection)
        return std::nullopt;
    Section added;
    added.name = name ? *name : suggestedSectionName(track->sectionBefore(t));
    added.timeSeconds = t;
    added.endSeconds = e;
    const Uuid id = added.id;
    Show next = history_.show();
    next.tracks.update(trackID, [&](Track& cue) {
        cue.sections.push_back(added);
        sortSections(cue);
    });
    history_.setShow(std::move(next));
    return id;
}

void TimelineEdits::setSectionRange(const Uuid& trackID, const Uuid& sectionID, double start, double end)
{
    const Section* current = section(trackID, sectionID);
    if (!current || !std::isfinite(start) || !std::isfinite(end))
        return;
    // section() found the section, so the cue exists and find cannot give null here.
    const TimeBounds gap = history_.show().tracks.find(trackID)->sectionGap(sectionID);
    // The start leaves space for the shortest section before the gap's upper edge, and the end is
    // then measured from that start. In a gap from 10 to 20, a request of 5 to 30 becomes 10 to
    // 20, and 25 to 26 becomes 19.95 to 20.
    const double s = std::max(gap.lower, std::min(start, gap.upper - shortestSection));
    const double e = std::max(std::min(end, gap.upper), s + shortestSection);
    if (current->timeSeconds == s && current->endSeconds == e)
        return;
    Show next = history_.show();
    next.tracks.update(trackID, [&](Track& cue) {
        Section* target = sectionIn(cue, sectionID);
        target->timeSeconds = s;
        target->endSeconds = e;
        sortSections(cue);
    });
    history_.setShow(std::move(next));
}

void TimelineEdits::setSectionColor(const Uuid& trackID, const Uuid& sectionID, const std::optional<std::string>& hex)
{
    const Section* current = section(trackID, sectionID);
    if (!current || current->colorHex == hex)
        return;
    Show next = history_.show();
    next.tracks.update(trackID, [&](Track& cue) { sectionIn(cue, sectionID)->colorHex = hex; });
    history_.setShow(std::move(next));
}

void TimelineEdits::deleteSection(const Uuid& trackID, const Uuid& sectionID)
{
    if (!history_.show().tracks.find(trackID))
        return;
    Show next = history_.show();
    next.tracks.update(
        trackID, [&](Track& cue) { std::erase_if(cue.sections, [&](const Section& s) { return s.id == sectionID; }); });
    history_.setShow(std::move(next));
    if (history_.selection().selectedSectionID() == sectionID)
        history_.selection().setSelectedSectionID(std::nullopt);
}

Binding<Section> TimelineEdits::sectionBinding(const Uuid& trackID, const Uuid& sectionID)
{
    // The closures build a short-lived TimelineEdits around the history for each call, so the
    // binding depends on the history but not on the object that made it. A read of a missing
    // section gives a default one.
    return Binding<Section>(
        [&history = history_, trackID, sectionID] {
            const Section* found = TimelineEdits(history).section(trackID, sectionID);
            return found ? *found : Section{};
        },
        [&history = history_, trackID, sectionID](const Section& value) {
            if (!TimelineEdits(history).section(trackID, sectionID) || !std::isfinite(value.timeSeconds)
                || (value.endSeconds && !std::isfinite(*value.endSeconds)))
                return;
            Section written = value;
            written.hotkey = jumpKeyToken(value.hotkey);
            Show next = history.show();
            next.tracks.update(trackID, [&](Track& cue) {
                // The section being written wins its key: another section of the cue that holds
                // the same key loses it in the same show change, so undoing or replacing that show
                // covers both.
                for (Section& other : cue.sections)
                    if (other.id != sectionID && written.hotkey && other.hotkey == written.hotkey)
                        other.hotkey.reset();
                *sectionIn(cue, sectionID) = written;
            });
            history.setShow(std::move(next));
        });
}

} // namespace brevant
