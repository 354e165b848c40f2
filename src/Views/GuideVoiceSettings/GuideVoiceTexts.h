#pragma once

#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "Models/Cue/GeneratedAudio.h"
#include "Platform/Media/Speech.h"

namespace brevant {

struct Track;

// What the guide voice controls say, from the show's voice and the installed voices; no widgets.
namespace guidevoice {

struct Rate {
    const char* label;
    double rate;
};
inline constexpr std::array<Rate, 4> rates{{{"Slow", 0.9}, {"Normal", 1.05}, {"Fast", 1.2}, {"Faster", 1.35}}};

// The index of the rate equal to `rate`, or -1 when none is.
int rateIndex(double rate);
std::optional<QString> speedLabel(double rate);

// True for the standard voice, else when an installed voice matches.
bool isInstalled(const GuideVoice& voice, const std::vector<SpeechVoice>& voices);
// The voice a guide speaks in, by name; "the system voice" when there is none.
QString resolvedName(const GuideVoice& voice, const std::vector<SpeechVoice>& voices);
// The help of the voice row.
QString help(const GuideVoice& voice, bool installed, const std::vector<SpeechVoice>& voices);
QString missingCaption(const QString& resolved);
QString previewHelp(bool playing);
// The first section's name of the selected cue, trimmed; "Chorus" without one.
QString previewText(const Track* selected);

// The edit panel's row: the voice's name and its help with the speed.
QString linkValue(const GuideVoice& voice, bool installed, const std::vector<SpeechVoice>& voices);
QString linkHelp(const GuideVoice& voice, bool installed, const std::vector<SpeechVoice>& voices);

// The menu: "Standard (…)" and one submenu title per language, in menu order.
QString standardTitle(const std::vector<SpeechVoice>& voices);
std::vector<QString> submenuTitles(const std::vector<SpeechVoice>& voices);

inline const QString savedCaption = QStringLiteral("Saved with this show — a new voice marks every guide out of date.");
QString savedHelp();

} // namespace guidevoice

} // namespace brevant
