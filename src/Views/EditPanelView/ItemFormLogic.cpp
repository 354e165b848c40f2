/*
 * Supplies the texts, menu entries, limits and help hints for the forms that edit notes, triggers,
 * loops and sections. The functions compute from their arguments and keep no state apart from two
 * constant tables, the section presets and the hints, each built on first use. Menus pair a label
 * with a tag, and small converters carry a stored value to its tag and, for loop exits, back
 * again. Captions and key rows are chosen by testing conditions in a fixed order, where the first
 * match wins. Hints are looked up by name and attached to a widget as a dynamic property.
 */
#include "Views/EditPanelView/ItemFormLogic.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>

#include "Kit/TimeText.h"
#include "Views/FormControls/Chips.h"

namespace brevant::itemforms {

// An end at or before the start reads as zero length: start 12 and end 10 give -2, shown as 0. A
// not-a-number difference also fails the test and shows 0.
QString lengthText(double start, double end)
{
    const double length = end - start;
    return timeString(length > 0 ? length : 0);
}

// Anything other than noteOn takes the controller labels, so a further trigger type would be shown
// as CC until it gets a case here.
MidiLabels midiLabels(MidiTriggerType type)
{
    if (type == MidiTriggerType::noteOn)
        return {QStringLiteral("Note #"), QStringLiteral("Velocity"), true};
    return {QStringLiteral("CC #"), QStringLiteral("Value"), false};
}

std::vector<MenuItem> midiTypeItems()
{
    return {{QStringLiteral("Note On/Off"), int(MidiTriggerType::noteOn)}, {QStringLiteral("CC"), int(MidiTriggerType::cc)}};
}

// Limits the duration to 0.01 to 300 seconds. The negated test is true for not-a-number as well,
// which seconds > 300 would miss. So 450 becomes 300, while -2 and not-a-number both become 0.01.
double clampedNoteDuration(double seconds)
{
    // Not-a-number falls through both comparisons; the floor keeps a note audible.
    if (!(seconds <= 300))
        seconds = std::isnan(seconds) ? 0.01 : 300;
    return seconds < 0.01 ? 0.01 : seconds;
}

// The tags are the enum values as integers, so whoever reads the selection has to cast it back to
// OSCArgumentKind.
std::vector<MenuItem> oscKindItems()
{
    return {{QStringLiteral("None"), int(OSCArgumentKind::none)},
            {QStringLiteral("Integer"), int(OSCArgumentKind::int32)},
            {QStringLiteral("Float"), int(OSCArgumentKind::float32)},
            {QStringLiteral("Text"), int(OSCArgumentKind::string)}};
}

QString oscPreview(const OSCTrigger& trigger)
{
    return QString::fromStdString(trigger.summary());
}

// The tag -1 stands for a loop without a quantize, so it must stay different from the JumpQuantize
// values listed beside it. JumpQuantize::section is not offered for loops.
std::vector<MenuItem> loopExitItems()
{
    return {{QStringLiteral("End of Pass"), -1},
            {quantizeLabel(JumpQuantize::bar), int(JumpQuantize::bar)},
            {quantizeLabel(JumpQuantize::beat), int(JumpQuantize::beat)},
            {quantizeLabel(JumpQuantize::immediate), int(JumpQuantize::immediate)}};
}

// Pairs with exitFromTag: no quantize becomes -1, and bar, beat and immediate survive the round
// trip.
int exitTag(const std::optional<JumpQuantize>& quantize)
{
    return quantize ? int(*quantize) : -1;
}

// Only the tags that loopExitItems offers besides -1 are turned into a quantize. Everything else,
// including -1 and the tag of JumpQuantize::section, means leaving at the end of the pass.
std::optional<JumpQuantize> exitFromTag(int tag)
{
    switch (tag) {
    case int(JumpQuantize::bar): return JumpQuantize::bar;
    case int(JumpQuantize::beat): return JumpQuantize::beat;
    case int(JumpQuantize::immediate): return JumpQuantize::immediate;
    default: return std::nullopt;
    }
}

// The value is a positive amount of reduction: 75 becomes 60 and -3 becomes 0. Not-a-number is
// caught first because std::clamp would hand it back unchanged.
double clampedAttenuation(double db)
{
    if (std::isnan(db))
        return 0;
    return std::clamp(db, 0.0, 60.0);
}

// The switch has no default, so a compiler with that warning on can point out an enumerator
// without a label. The empty return covers a value outside the enum.
QString quantizeLabel(JumpQuantize quantize)
{
    switch (quantize) {
    case JumpQuantize::section: return QStringLiteral("End of Section");
    case JumpQuantize::bar: return QStringLiteral("Next Bar");
    case JumpQuantize::beat: return QStringLiteral("Next Beat");
    case JumpQuantize::immediate: return QStringLiteral("Immediately");
    }
    return {};
}

// The order of this list is the order of the menu, from the longest wait to none. Unlike the loop
// exits it includes the end of the section.
std::vector<MenuItem> jumpOnItems()
{
    std::vector<MenuItem> items;
    for (const JumpQuantize q : {JumpQuantize::section, JumpQuantize::bar, JumpQuantize::beat, JumpQuantize::immediate})
        items.push_back({quantizeLabel(q), int(q)});
    return items;
}

// One list is shared by all callers, and the reference stays valid because the list is static.
const std::vector<QString>& sectionPresets()
{
    static const std::vector<QString> presets{QStringLiteral("Intro"),  QStringLiteral("Verse"),
                                              QStringLiteral("Pre-Chorus"), QStringLiteral("Chorus"),
                                              QStringLiteral("Bridge"), QStringLiteral("Solo"),
                                              QStringLiteral("Breakdown"), QStringLiteral("Outro")};
    return presets;
}

// Makes sure the current name is among the entries, so the menu can show it as selected. "Chorus"
// gives the eight presets; "Vamp" gives nine with "Vamp" first; an empty name is labelled "Custom"
// but keeps its empty tag. The match is exact, so "chorus" counts as a custom name.
std::vector<MenuItem> presetItems(const QString& name)
{
    std::vector<MenuItem> items;
    const auto& presets = sectionPresets();
    if (std::find(presets.begin(), presets.end(), name) == presets.end())
        items.push_back({name.isEmpty() ? QStringLiteral("Custom") : name, name});
    for (const QString& preset : presets)
        items.push_back({preset, preset});
    return items;
}

// The empty tag of "Default" is what colorTag returns for a section without a colour.
std::vector<MenuItem> colorItems()
{
    std::vector<MenuItem> items{{QStringLiteral("Default"), QString()}};
    for (const Swatch& swatch : swatchPalette())
        items.push_back({swatch.name, swatch.colour});
    return items;
}

// Gives the tag that selects a stored colour in the menu. The palette's own spelling is returned,
// since a stored "#ff8800" and a swatch "#FF8800" are the same colour but different strings. A
// colour outside the palette comes back as stored and matches no entry.
QString colorTag(const std::optional<std::string>& hex)
{
    if (!hex)
        return {};
    const QString text = QString::fromStdString(*hex);
    for (const Swatch& swatch : swatchPalette())
        if (swatch.colour.compare(text, Qt::CaseInsensitive) == 0)
            return swatch.colour;
    return text;
}

bool countInEnabled(const Track& cue, const Section& section)
{
    // A count-in already set can always be switched off.
    return !cue.clickPlaysThroughout() && (cue.beatGridUsable() || section.countInBars.has_value());
}

// The tests run from the strongest reason to the weakest. A click that plays throughout is
// reported even when no count-in is set; after that, a section without a count-in has no caption;
// then comes a count-in that cannot be heard; and only what is left describes the count-in itself.
// Each caption pairs a short line with a longer explanation.
std::optional<Caption> countInCaption(const Track& cue, const Section& section)
{
    if (cue.clickPlaysThroughout())
        return Caption{QStringLiteral("Off while the cue\u2019s click plays through \u2014 kept for a Count-Ins render."),
                       QStringLiteral("The cue\u2019s click is on, so this section doesn\u2019t count in: a start here plays "
                                      "at once, a jump doesn\u2019t wait for it. The setting is kept for a Count-Ins "
                                      "render of the click.")};
    // This return also guards the dereference of countInBars further down.
    if (!section.countInBars)
        return std::nullopt;
    if (!cue.sectionCountInsHeard())
        return Caption{QStringLiteral("Not heard: the cue\u2019s click is off."),
                       QStringLiteral("The cue\u2019s click is off, which mutes the Click lane \u2014 so this section "
                                      "doesn\u2019t count in. Render the click as Count-Ins and switch it on to hear it.")};
    const std::int64_t bars = *section.countInBars;
    // The unit is built in once and reused in each sentence: 1 gives "1 bar", 2 gives "2 bars".
    const QString b = QString::number(bars) + (bars == 1 ? QStringLiteral(" bar") : QStringLiteral(" bars"));
    // Only the end-of-section setting lets the count-in overlap the section playing. Bar, beat and
    // immediate share the other wording, because a counted jump waits for a bar line in any case.
    // With 2 bars it reads "the jump then lands 2 bars after the next bar line".
    const QString landing = cue.sectionJumpQuantize == JumpQuantize::section
                                ? QStringLiteral("the jump then lands at the end of the section playing, counted in over its last ") + b
                                : QStringLiteral("the jump then lands ") + b + QStringLiteral(" after the next bar line");
    return Caption{QStringLiteral("Clicks ") + b + QStringLiteral(" before this section \u2014 played into, started or jumped to."),
                   QStringLiteral("Clicks ") + b +
                       QStringLiteral(" on the Click lane before this section, however the song gets here: played into, "
                                      "started from here (it counts in first), or jumped to (") +
                       landing + QStringLiteral(").")};
}

// The text for a missing beat grid: with the end-of-section setting only jumps made between
// sections lose their wait, with the others every jump does.
QString beatGridText(JumpQuantize quantize)
{
    return quantize == JumpQuantize::section ? QStringLiteral("Off \u2014 between sections, jumps are immediate")
                                             : QStringLiteral("Off \u2014 jumps are immediate");
}

// Learning mode wins over a stored key, so the prompt shows even when the section already has one.
// The last field is true only when a usable key is shown.
KeyRowState keyRowState(bool learning, const std::optional<std::string>& hotkey)
{
    const QString help = QStringLiteral("Click, then press the key that jumps to this section in Show mode");
    if (learning)
        return {QStringLiteral("Press a key\u2026"),
                QStringLiteral("Press the key for this section \u2014 Escape cancels, Delete clears"), false};
    // A stored key that cannot be normalised is treated like no key at all, so the row offers to
    // set one instead of showing an unreadable label.
    const auto token = hotkey ? KeyStroke::normalizedToken(std::string_view(*hotkey)) : std::nullopt;
    if (!token)
        return {QStringLiteral("Set Key\u2026"), help, false};
    return {QStringLiteral("Key ") + QString::fromStdString(KeyStroke(*token).label()), help, true};
}

namespace {

// Plain pointers are enough because the entries are string literals, which live as long as the
// program.
struct HintText {
    const char* title;
    const char* detail;
    const char* symbol;
};

// Built on the first call and read-only afterwards. The keys are the names passed to hint and
// attachHint, so renaming one here means renaming it at its callers. Of two entries with the same
// key std::map would keep only the first.
const std::map<QString, HintText>& table()
{
    static const std::map<QString, HintText> hints{
        {"editNoteName", {"Note Name", "The note\u2019s title, shown large in the Notes panel during the show.", "textformat"}},
        {"editNoteTime", {"Note Time", "When the note becomes active. Read-only \u2014 drag its diamond on the timeline.", "clock"}},
        {"editNoteBody", {"Note Text", "The note\u2019s body \u2014 your cue text, shown in the Notes panel in Show mode.", "text.alignleft"}},
        {"editDeleteNote", {"Delete Note", "Removes this note.", "trash"}},
        {"editTriggerName", {"Trigger Name", "A label for this trigger, shown on the timeline and in the Notes panel.", "textformat"}},
        {"editTriggerTime", {"Trigger Time", "When the trigger fires. Read-only \u2014 drag it on the timeline to move it.", "clock"}},
        {"editTriggerType", {"Trigger Type", "Note On or Control Change \u2014 decides whether the number below is a note or a CC.", "pianokeys"}},
        {"editTriggerChannel", {"MIDI Channel", "The channel this message is sent on, 1 to 16.", "number"}},
        {"editTriggerNumber", {"Note / CC Number", "The note number (Note On) or controller number (CC), 0 to 127.", "number"}},
        {"editTriggerValue", {"Velocity / Value", "The velocity (Note On) or CC value, 0 to 127.", "number"}},
        {"editTriggerDuration", {"Note Duration", "How long after the Note On the matching Note Off is sent, in seconds.", "timer"}},
        {"editDeleteTrigger", {"Delete Trigger", "Removes this MIDI trigger.", "trash"}},
        {"editOSCTriggerName", {"Trigger Name", "A label for this OSC trigger \u2014 shown on hover and in the Show-mode confirmation strip.", "textformat"}},
        {"editOSCAddress", {"OSC Address", "The address pattern sent when the playhead reaches this marker, e.g. /cue/1/go.", "network"}},
        {"editOSCArgumentKind", {"Argument Type", "What kind of value to send with the address \u2014 none, an integer, a float, or text.", "list.bullet"}},
        {"editOSCArgumentValue", {"Argument", "The value sent with the address, read as the type selected above.", "textformat.123"}},
        {"editDeleteOSCTrigger", {"Delete Trigger", "Removes this OSC trigger.", "trash"}},
        {"editLoopName", {"Loop Name", "A label for the loop, shown on its bar across the waveform.", "textformat"}},
        {"editLoopEnabled", {"Loop Enabled", "Whether playback actually loops here. A disabled loop is kept but ignored.", "repeat"}},
        {"editLoopStart", {"Loop Start", "Where the loop begins. Same as the green start knob on the waveform.", "arrow.right.to.line"}},
        {"editLoopEnd", {"Loop End", "Where the loop repeats back. Same as the green end knob on the waveform.", "arrow.left.to.line"}},
        {"editLoopLength", {"Loop Length", "The loop\u2019s duration. Read-only \u2014 set it with the start and end.", "ruler"}},
        {"editPlayCount", {"Play Count", "On: play a fixed number of passes, then continue. Off: loop until GO or Space exits.", "number"}},
        {"editLoopExit", {"Loop Exit", "Where GO leaves the loop: at the end of the pass, or on the next bar or beat \u2014 the way a band leaves a vamp.", "arrow.uturn.right"}},
        {"editLoopDucking", {"Loop Ducking", "Lowers the level by the set amount while inside this loop \u2014 for talking over a music bed.", "speaker.wave.1"}},
        {"editLoopDuckFadeIn", {"Duck Fade In", "How long the level takes to dip when the loop is entered, in seconds.", "arrow.down.right"}},
        {"editLoopDuckFadeOut", {"Duck Fade Out", "How long the level takes to return when the loop is exited, in seconds.", "arrow.up.right"}},
        {"editDeleteLoop", {"Delete Loop", "Removes this loop.", "trash"}},
        {"editSectionName", {"Section Name", "What this part of the song is called \u2014 pick a preset or type your own.", "textformat"}},
        {"editSectionTime", {"Section Start", "Where the section begins. Drag its label on the strip to move it along the grid.", "arrow.right.to.line"}},
        {"editSectionLength", {"Section Length", "How long the section runs, from its start to its end. Read-only \u2014 set it with Start and End.", "ruler"}},
        {"editSectionColor", {"Section Colour", "The section\u2019s colour on the section strip. Right-clicking the section there picks it too.", "paintpalette"}},
        {"editSectionHotkey", {"Section Key", "A key \u2014 a letter, a digit, a keypad key or an F-key \u2014 that jumps to this section in Show mode. Each key belongs to one section of the cue; while this cue plays, it wins over a cue mapped to the same key.", "keyboard"}},
        {"editSectionCountIn", {"Section Count-In", "Bars of click before this section, however the song gets here \u2014 played into, started from (it counts in first), or jumped to (the jump waits for the next bar line and counts in over the music). Heard from a Count-Ins render of the click, with the cue\u2019s click on \u2014 off mutes the Click lane.", "metronome"}},
        {"editSectionJumpQuantize", {"Jump On", "Where a section jump waits for: the end of the section playing, the next bar, the next beat, or nothing. Bar and beat come from the beat grid; between sections, End of Section waits for the next bar.", "arrow.right.to.line"}},
        {"editDeleteSection", {"Delete Section", "Removes this section. The audio and every other marker stay.", "trash"}},
    };
    return hints;
}

} // namespace

// An unknown name gives an empty map and no error, so a misspelt name shows up only as a missing
// hint.
QVariantMap hint(const QString& name)
{
    const auto& hints = table();
    const auto it = hints.find(name);
    if (it == hints.end())
        return {};
    return QVariantMap{{QStringLiteral("name"), name},
                       {QStringLiteral("title"), QString::fromUtf8(it->second.title)},
                       {QStringLiteral("detail"), QString::fromUtf8(it->second.detail)},
                       {QStringLiteral("shortcuts"), QStringList()},
                       {QStringLiteral("symbol"), QString::fromUtf8(it->second.symbol)}};
}

// Stores the finished map on the widget, so whatever displays it needs the property name and not
// this table.
void attachHint(QWidget* widget, const char* name)
{
    widget->setProperty("helplineHint", hint(QString::fromUtf8(name)));
}

} // namespace brevant::itemforms
