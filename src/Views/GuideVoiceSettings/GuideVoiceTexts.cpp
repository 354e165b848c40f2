/*
 * Builds the wording of the guide voice controls from the show's voice and the list of installed
 * voices. The functions keep no state between calls, so callers ask again when the voice, rate or
 * list changes. Resolved names come from GuideVoices::resolve and pass through nameOf, which also
 * covers the case of no voice at all. The edit panel's link texts are built on the same name and
 * help functions, so both places word a voice alike.
 */
#include "Views/GuideVoiceSettings/GuideVoiceTexts.h"

#include "Audio/Rendering/GuideRenderer.h"
#include "Models/Cue/Track.h"

namespace brevant::guidevoice {

namespace {

const QString systemVoice = QStringLiteral("the system voice");

QString nameOf(const std::optional<SpeechVoice>& voice)
{
    return voice ? QString::fromStdString(GuideVoices::displayName(*voice)) : systemVoice;
}

QString standardName(const std::vector<SpeechVoice>& voices)
{
    return nameOf(GuideVoices::resolve(GuideVoice{}, voices));
}

} // namespace

int rateIndex(double rate)
{
    for (std::size_t i = 0; i < rates.size(); ++i)
        if (rates[i].rate == rate)
            return int(i);
    return -1;
}

std::optional<QString> speedLabel(double rate)
{
    const int index = rateIndex(rate);
    if (index < 0)
        return std::nullopt;
    return QString::fromLatin1(rates[std::size_t(index)].label);
}

// A voice without an identifier is the standard one and counts as installed even when the list is
// empty.
bool isInstalled(const GuideVoice& voice, const std::vector<SpeechVoice>& voices)
{
    return !voice.identifier || GuideVoices::installed(voice, voices).has_value();
}

QString resolvedName(const GuideVoice& voice, const std::vector<SpeechVoice>& voices)
{
    return nameOf(GuideVoices::resolve(voice, voices));
}

// The standard voice returns before `installed` is looked at; the flag only picks the ending for a
// voice that has an identifier.
QString help(const GuideVoice& voice, bool installed, const std::vector<SpeechVoice>& voices)
{
    const QString everyGuide = QStringLiteral(" — one voice for every guide in the show");
    if (!voice.identifier)
        return QStringLiteral("The standard voice, ") + standardName(voices) + everyGuide;
    QString text = voice.name ? QString::fromStdString(*voice.name) : QStringLiteral("Voice");
    if (voice.language) {
        const QString language = GuideVoices::languageName(*voice.language);
        // A language whose name comes back empty is left out, so no comma is left hanging.
        if (!language.isEmpty())
            text += QStringLiteral(", ") + language;
    }
    return text + (installed ? everyGuide : QStringLiteral(" — not on this computer"));
}

QString missingCaption(const QString& resolved)
{
    return QStringLiteral("Not on this computer — a guide rendered here speaks in ") + resolved + QStringLiteral(".");
}

QString previewHelp(bool playing)
{
    return playing ? QStringLiteral("Stop the cue to preview the voice — it speaks through the computer's own output.")
                   : QStringLiteral("Speaks a section name in the voice, through the computer's own output");
}

QString previewText(const Track* selected)
{
    if (!selected || selected->sections.empty())
        return QStringLiteral("Chorus");
    // A name of nothing but spaces trims to empty and falls back to the same word as a missing
    // section.
    const QString name = QString::fromStdString(selected->sections.front().name).trimmed();
    return name.isEmpty() ? QStringLiteral("Chorus") : name;
}

QString linkValue(const GuideVoice& voice, bool installed, const std::vector<SpeechVoice>& voices)
{
    if (installed)
        return resolvedName(voice, voices);
    // A missing voice shows the name saved with it, so the row says what the show asks for rather
    // than its replacement; only without a saved name does the resolved one stand in.
    const QString name = voice.name ? QString::fromStdString(*voice.name) : resolvedName(voice, voices);
    return name + QStringLiteral(" — missing");
}

QString linkHelp(const GuideVoice& voice, bool installed, const std::vector<SpeechVoice>& voices)
{
    QString text = help(voice, installed, voices);
    // A rate outside the table adds nothing; 0.9 adds ", slow speed".
    if (const auto speed = speedLabel(voice.rate))
        text += QStringLiteral(", ") + speed->toLower() + QStringLiteral(" speed");
    return text;
}

QString standardTitle(const std::vector<SpeechVoice>& voices)
{
    return QStringLiteral("Standard (") + standardName(voices) + QStringLiteral(")");
}

std::vector<QString> submenuTitles(const std::vector<SpeechVoice>& voices)
{
    std::vector<QString> titles;
    for (const auto& [language, group] : GuideVoices::byLanguage(voices))
        titles.push_back(GuideVoices::languageName(language));
    return titles;
}

QString savedHelp()
{
    return QStringLiteral("One voice for every guide lane in the show. Guides rendered in another voice read as out "
                          "of date — update them in the Edit panel's Guide Lane group (Update All Guide Lanes) or "
                          "from Show Check. Other voices and languages: install espeak-ng voices on this computer.");
}

} // namespace brevant::guidevoice
