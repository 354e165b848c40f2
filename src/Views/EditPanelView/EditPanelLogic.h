#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "Models/Show/Modes.h"
#include "Models/Show/Routing.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;

// --- What the panel edits ---

enum class EditContentKind { note, midiTrigger, oscTrigger, section, loop, lane, playlist, lanes, track, empty };

// Which form the panel shows: one form widget per key.
struct EditContentKey {
    EditContentKind kind = EditContentKind::empty;
    std::optional<Uuid> cueID;
    std::optional<Uuid> itemID;
    bool operator==(const EditContentKey&) const = default;
};

// The header's reading of the selections and the form chosen with it.
struct EditSubject {
    QString title;
    std::optional<QString> subtitle;
    QColor color;
    bool nested = false;
    EditContentKey content;
    bool operator==(const EditSubject&) const = default;
};

// The selections of the application state the subject depends on.
struct EditSelections {
    const Track* cue = nullptr;
    std::optional<Uuid> noteID;
    std::optional<Uuid> midiTriggerID;
    std::optional<Uuid> oscTriggerID;
    std::optional<Uuid> sectionID;
    std::optional<Uuid> loopID;
    std::optional<Uuid> laneID;
    std::set<Uuid> laneIDs;
    EditPanelSection page = EditPanelSection::track;
};

// The lane layout as the lane subject reads it.
struct LaneLookup {
    std::function<std::optional<std::size_t>(const Uuid&)> index;
    std::function<QString(const Track&, std::size_t)> name;
    std::function<QColor(std::size_t)> color;
};

// The first rule that applies decides the title, subtitle, colour, nesting and form.
EditSubject resolveSubject(const EditSelections& selections, const LaneLookup& lanes);
EditSelections currentSelections(const ShowHistory& state);
LaneLookup laneLookup(const ShowHistory& state);

// --- Level slider ---

namespace levelslider {
inline constexpr int steps = 10000;
// Slider position 0...1 of a gain on the fourth-power taper up to +15 dB.
double sliderPosition(double gain);
// The gain of a slider position.
double sliderGain(double position);
// Left edge of the unity mark on a slider `width` wide.
double unityTickX(double width);
double unityTickY(double height);
} // namespace levelslider

// --- Write rules of the cue's fields; each returns the cue to write back ---

namespace trackrules {
// The out point: the end when it lies after the start, else the cue's duration.
double outPoint(const Track& track);
double playingLength(const Track& track);
Track withStart(Track track, double seconds);
Track withEnd(Track track, double seconds);
Track withFadeIn(Track track, double seconds);
Track withFadeOut(Track track, double seconds);
Track withCrossfadeIn(Track track, double seconds);
Track withVolume(Track track, double gain);
Track withSliderPosition(Track track, double position);
Track withTimecodeStart(Track track, double seconds);
Track withPreRollSeconds(Track track, double seconds);
Track withPreRollNoteDuration(Track track, double seconds);
Track withTitleCrossfade(Track track, double seconds);
Track withTargetLufs(Track track, double lufs);
// Reading the cue's playlist, or the default one while it has none.
Playlist playlistOf(const Track& track);
} // namespace trackrules

// --- Texts of the forms ---

namespace edittexts {
// The decibel field: the level label without its unit.
QString dbFieldText(double gain);
// "None", or the count followed by " on timeline".
QString triggerCountNote(std::size_t count);
// The read-out rather than the seconds field: bars set and the beat grid usable.
bool showsPreRollReadout(const Track& track);
QString preRollTimeText(const Track& track);
// "12", or "12 (2 skipped)".
QString playlistTitlesText(const Playlist& playlist);
// "3 of 5", with "…" while measuring.
QString measuredText(const Playlist& playlist, bool measuring);
struct OutputLabel {
    QString text;
    bool warning = false;
    bool operator==(const OutputLabel&) const = default;
};
OutputLabel playlistOutputLabel(const OutputRouting& routing);
QString preRollBarsLabel(std::int64_t bars);
} // namespace edittexts

} // namespace brevant
