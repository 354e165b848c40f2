/*
 * Computes what the item forms display and accept: length texts, menu entries with their tags,
 * limited numbers, and the captions for count-ins and section keys. The functions depend only on
 * their arguments and on the fixed preset list and swatch palette, so a form can call them again
 * at each refresh. Values go to the menus as tags, and a loop exit tag is translated back by
 * exitFromTag. The caption functions answer with the first condition that applies, so the order of
 * their tests is part of the result.
 */
#include "Views/EditPanelView/ItemForms/ItemFormLogic.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "Kit/TimeText.h"
#include "Views/FormControls/Chips.h"

namespace brevant::itemforms {

QString lengthText(double start, double end)
{
    // A loop whose end was moved before its start must not show a negative time, so 8 to 5 reads
    // as 0.
    const double length = end - start;
    return timeString(length > 0 ? length : 0);
}

// One type decides all the labels together, so the number and value rows cannot disagree about
// being a note or a controller.
MidiLabels midiLabels(MidiTriggerType type)
{
    if (type == MidiTriggerType::noteOn)
        return {QStringLiteral("Note #"), QStringLiteral("Velocity"), true};
    return {QStringLiteral("CC #"), QStringLiteral("Value"), false};
}

std::vector<MenuItem> midiTypeItems()
{
    return {{QStringLiteral("Note On/Off"), int(MidiTriggerType::noteOn)},
            {QStringLiteral("CC"), int(MidiTriggerType::cc)}};
}

// Accepts any double and gives a length from 0.01 to 300 seconds: 0 becomes 0.01, 2.5 stays, and
// infinity becomes 300.
double clampedNoteDuration(double seconds)
{
    // Not-a-number falls through both comparisons; the floor keeps a note audible.
    if (!(seconds <= 300))
        seconds = std::isnan(seconds) ? 0.01 : 300;
    return seconds < 0.01 ? 0.01 : seconds;
}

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

// "End of Pass" is the absence of a quantize and is written as -1, the same number that exitTag
// gives for an empty optional. Both places have to change together.
std::vector<MenuItem> loopExitItems()
{
    return {{QStringLiteral("End of Pass"), -1},
            {quantizeLabel(JumpQuantize::bar), int(JumpQuantize::bar)},
            {quantizeLabel(JumpQuantize::beat), int(JumpQuantize::beat)},
            {quantizeLabel(JumpQuantize::immediate), int(JumpQuantize::immediate)}};
}

int exitTag(const std::optional<JumpQuantize>& quantize)
{
    return quantize ? int(*quantize) : -1;
}

// Tags are checked one by one and not simply cast, so an unexpected integer ends as no quantize
// instead of an invalid enum value.
std::optional<JumpQuantize> exitFromTag(int tag)
{
    switch (tag) {
    case int(JumpQuantize::bar):
        return JumpQuantize::bar;
    case int(JumpQuantize::beat):
        return JumpQuantize::beat;
    case int(JumpQuantize::immediate):
        return JumpQuantize::immediate;
    default:
        return std::nullopt;
    }
}

// Not-a-number means no reduction. It needs its own test, since both comparisons inside std::clamp
// are false for it.
double clampedAttenuation(double db)
{
    if (std::isnan(db))
        return 0;
    return std::clamp(db, 0.0, 60.0);
}

QString quantizeLabel(JumpQuantize quantize)
{
    switch (quantize) {
    case JumpQuantize::section:
        return QStringLiteral("End of Section");
    case JumpQuantize::bar:
        return QStringLiteral("Next Bar");
    case JumpQuantize::beat:
        return QStringLiteral("Next Beat");
    case JumpQuantize::immediate:
        return QStringLiteral("Immediately");
    }
    return {};
}

// Labels come from quantizeLabel, so this menu and the loop exit menu word the shared choices
// alike.
std::vector<MenuItem> jumpOnItems()
{
    std::vector<MenuItem> items;
    for (const JumpQuantize q : {JumpQuantize::section, JumpQuantize::bar, JumpQuantize::beat, JumpQuantize::immediate})
        items.push_back({quantizeLabel(q), int(q)});
    return items;
}

const std::vector<QString>& sectionPresets()
{
    static const std::vector<QString> presets{
        QStringLiteral("Intro"),  QStringLiteral("Verse"), QStringLiteral("Pre-Chorus"), QStringLiteral("Chorus"),
        QStringLiteral("Bridge"), QStringLiteral("Solo"),  QStringLiteral("Breakdown"),  QStringLiteral("Outro")};
    return presets;
}

// A name outside the presets goes in front as an entry of its own, which lets the menu display it
// and keeps it from being replaced by a preset. For "Solo" nothing is added.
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

std::vector<MenuItem> colorItems()
{
    std::vector<MenuItem> items{{QStringLiteral("Default"), QString()}};
    for (const Swatch& swatch : swatchPalette())
        items.push_back({swatch.name, swatch.colour});
    return items;
}

// Case is ignored when searching but the swatch's spelling is returned, because the menu entries
// carry that exact string as their tag. No colour gives the empty tag of "Default".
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

// A click playing throughout locks the control whatever else is set. Otherwise a usable beat grid
// is needed only to switch a count-in on.
bool countInEnabled(const Track& cue, const Section& section)
{
    // A count-in already set can always be switched off.
    return !cue.clickPlaysThroughout() && (cue.beatGridUsable() || section.countInBars.has_value());
}

// The order matters: the click playing throughout is explained even for a section with no
// count-in, while a muted click is mentioned only when there is a count-in to miss.
std::optional<Caption> countInCaption(const Track& cue, const Section& section)
{
    if (cue.clickPlaysThroughout())
        return Caption{
            QStringLiteral("Off while the cue\u2019s click plays through \u2014 kept for a Count-Ins render."),
            QStringLiteral("The cue\u2019s click is on, so this section doesn\u2019t count in: a start here plays "
                           "at once, a jump doesn\u2019t wait for it. The setting is kept for a Count-Ins "
                           "render of the click.")};
    if (!section.countInBars)
        return std::nullopt;
    if (!cue.sectionCountInsHeard())
        return Caption{
            QStringLiteral("Not heard: the cue\u2019s click is off."),
            QStringLiteral("The cue\u2019s click is off, which mutes the Click lane \u2014 so this section "
                           "doesn\u2019t count in. Render the click as Count-Ins and switch it on to hear it.")};
    const std::int64_t bars = *section.countInBars;
    const QString b = QString::number(bars) + (bars == 1 ? QStringLiteral(" bar") : QStringLiteral(" bars"));
    // With 4 bars and the end-of-section setting, the landing reads "counted in over its last 4
    // bars"; any other setting gives "4 bars after the next bar line".
    const QString landing =
        cue.sectionJumpQuantize == JumpQuantize::section
            ? QStringLiteral("the jump then lands at the end of the section playing, counted in over its last ") + b
            : QStringLiteral("the jump then lands ") + b + QStringLiteral(" after the next bar line");
    return Caption{
        QStringLiteral("Clicks ") + b
            + QStringLiteral(" before this section \u2014 played into, started or jumped to."),
        QStringLiteral("Clicks ") + b
            + QStringLiteral(" on the Click lane before this section, however the song gets here: played into, "
                             "started from here (it counts in first), or jumped to (")
            + landing + QStringLiteral(").")};
}

QString beatGridText(JumpQuantize quantize)
{
    return quantize == JumpQuantize::section ? QStringLiteral("Off \u2014 between sections, jumps are immediate")
                                             : QStringLiteral("Off \u2014 jumps are immediate");
}

// Checks learning first, then whether the stored key normalises to a token. Both a missing and an
// unusable key lead to "Set Key" with the flag false, and only a valid token shows its label with
// the flag true.
KeyRowState keyRowState(bool learning, const std::optional<std::string>& hotkey)
{
    const QString help = QStringLiteral("Click, then press the key that jumps to this section in Show mode");
    if (learning)
        return {QStringLiteral("Press a key\u2026"),
                QStringLiteral("Press the key for this section \u2014 Escape cancels, Delete clears"), false};
    const auto token = hotkey ? KeyStroke::normalizedToken(std::string_view(*hotkey)) : std::nullopt;
    if (!token)
        return {QStringLiteral("Set Key\u2026"), help, false};
    return {QStringLiteral("Key ") + QString::fromStdString(KeyStroke(*token).label()), help, true};
}

} // namespace brevant::itemforms
