#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "App/ShowControl/KeyMapController.h"
#include "Models/Timeline/JumpQuantize.h"
#include "Models/Cue/Track.h"
#include <QVariantMap>

#include "Views/FormControls/Rows.h"

class QWidget;

namespace brevant {

// Texts, items and rules of the timeline item forms (note, triggers, loop, section).
namespace itemforms {

// "0:12.34" of end − start, never negative.
QString lengthText(double start, double end);

// --- MIDI trigger ---
struct MidiLabels {
    QString number;
    QString value;
    bool duration = false;
    bool operator==(const MidiLabels&) const = default;
};
MidiLabels midiLabels(MidiTriggerType type);
std::vector<MenuItem> midiTypeItems();
// The duration a note trigger keeps: 0.01 to 300 s.
double clampedNoteDuration(double seconds);

// --- OSC trigger ---
std::vector<MenuItem> oscKindItems();
QString oscPreview(const OSCTrigger& trigger);

// --- Loop ---
// "End of Pass" (none), then bar, beat and immediate; tags are -1 for none, else the quantize.
std::vector<MenuItem> loopExitItems();
int exitTag(const std::optional<JumpQuantize>& quantize);
std::optional<JumpQuantize> exitFromTag(int tag);
double clampedAttenuation(double db);

// --- Section ---
QString quantizeLabel(JumpQuantize quantize);
std::vector<MenuItem> jumpOnItems();
const std::vector<QString>& sectionPresets();
// The current name first when it is no preset ("Custom" when empty), then the presets.
std::vector<MenuItem> presetItems(const QString& name);
// "Default" (empty tag), then the palette by name with its hex text.
std::vector<MenuItem> colorItems();
// The palette's own spelling of a stored colour, or the text as stored.
QString colorTag(const std::optional<std::string>& hex);
bool countInEnabled(const Track& cue, const Section& section);
struct Caption {
    QString text;
    QString tooltip;
    bool operator==(const Caption&) const = default;
};
// The note under the count-in menu; none when the section has no count-in and the click does
// not play throughout.
std::optional<Caption> countInCaption(const Track& cue, const Section& section);
// The "Beat Grid" row's text; shown only while the cue's beat grid is off.
QString beatGridText(JumpQuantize quantize);

// --- Section key row ---
struct KeyRowState {
    QString title;
    QString help;
    bool clearShown = false;
    bool operator==(const KeyRowState&) const = default;
};
KeyRowState keyRowState(bool learning, const std::optional<std::string>& hotkey);

} // namespace itemforms

} // namespace brevant
