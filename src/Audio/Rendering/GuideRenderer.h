#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFuture>
#include <QString>

#include "Models/Cue/GeneratedAudio.h"
#include "Models/Timeline/Section.h"
#include "Platform/Media/Speech.h"

namespace brevant {

// A guide lane: a synthetic voice speaks each section's name shortly before the section begins.
// Section names are handed to the speech layer as plain text.
namespace GuideRenderer {

struct Placement {
    std::string name;
    double start = 0;
    bool operator==(const Placement&) const = default;
};

// Mono samples, round(duration × sampleRate) of them (0 for no length), on a background thread.
QFuture<std::vector<float>> render(const std::vector<Section>& sections, double lead, double duration,
                                   double sampleRate, const GuideVoice& voice,
                                   std::shared_ptr<Speech> speech = Speech::system());
std::vector<float> renderNow(const std::vector<Section>& sections, double lead, double duration, double sampleRate,
                             const GuideVoice& voice, Speech& speech);
// The text spoken at the rate; empty when it cannot be synthesised.
std::vector<float> speak(const std::string& text, const GuideVoice& voice, double sampleRate, Speech& speech);
// Speech audio as mono at the target rate.
std::vector<float> resampledMono(const SpeechAudio& audio, double sampleRate);
// Where each named section's phrase starts: at least `lead` before the section, earlier when
// the phrase is longer so that it ends 0.05 s before it, never before 0.
std::vector<Placement> placements(const std::vector<Section>& sections, double lead,
                                  const std::vector<std::pair<std::string, double>>& clipDurations);
// A section name without surrounding white space and line breaks.
std::string trimmedName(const std::string& name);

} // namespace GuideRenderer

// The installed speech voices and the choice of the voice a guide lane speaks with.
namespace GuideVoices {

// Sorted by name; cached until invalidate().
std::vector<SpeechVoice> available(Speech& speech);
void invalidate();
// The chosen voice when it is installed: by identifier, else by name (and language when set).
std::optional<SpeechVoice> installed(const GuideVoice& voice, Speech& speech);
// The voice to speak with: the installed one, else the first of the same language (when an
// identifier and a language are stored), else the "en-US" voice; none without any of those.
std::optional<SpeechVoice> resolve(const GuideVoice& voice, Speech& speech);
// The same over a list already read, so callers on the main thread never wait for the synthesiser.
std::optional<SpeechVoice> installed(const GuideVoice& voice, const std::vector<SpeechVoice>& voices);
std::optional<SpeechVoice> resolve(const GuideVoice& voice, const std::vector<SpeechVoice>& voices);
// The English name of a language code, with the region in brackets; the code itself when unknown.
QString languageName(const std::string& code);
// Voices grouped by language: English first, then by the language's English name.
std::vector<std::pair<std::string, std::vector<SpeechVoice>>> byLanguage(const std::vector<SpeechVoice>& voices);
std::string displayName(const SpeechVoice& voice);

} // namespace GuideVoices

// Speaks a sample text aloud in a guide voice, cutting off the previous preview.
namespace GuideVoicePreview {
void speak(const std::string& text, const GuideVoice& voice, std::shared_ptr<Speech> speech = Speech::system());
}

} // namespace brevant
