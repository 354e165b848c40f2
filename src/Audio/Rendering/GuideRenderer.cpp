/*
 * Turns section names into a mono track of spoken cues and picks the voice that speaks them.
 * render() moves the work to a pool thread; renderNow() trims the names, has speak() produce one
 * clip per distinct name, passes the clip lengths to placements() and mixes the clips into
 * silence. Voice choice runs over a list kept in one process-wide cache behind a mutex, which
 * stays until invalidate() drops it. A failure to synthesise or convert ends as an empty clip, so
 * a phrase goes missing while the track keeps its length.
 */
#include "Audio/Rendering/GuideRenderer.h"

#include <QLocale>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "Platform/Core/BackgroundPool.h"
#include "Platform/Media/SampleRateConverter.h"

namespace brevant {

namespace GuideRenderer {

// Two indices close in from both ends, so " Verse 1 \n" gives "Verse 1" with its inner space kept.
// For a name of white space alone they meet and the result is empty, which placements() and
// renderNow() take as a section without a phrase.
std::string trimmedName(const std::string& name)
{
    // Takes unsigned char, and the calls below cast to it, so bytes of multi-byte UTF-8 characters
    // are compared as positive values and never match.
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t first = 0, last = name.size();
    while (first < last && isSpace(static_cast<unsigned char>(name[first])))
        ++first;
    while (last > first && isSpace(static_cast<unsigned char>(name[last - 1])))
        --last;
    return name.substr(first, last - first);
}

std::vector<float> resampledMono(const SpeechAudio& audio, double sampleRate)
{
    // Written as !(x > 0) so that a rate that is not a number is turned away along with zero and
    // negative ones.
    if (audio.samples.empty() || !(audio.sampleRate > 0) || !(sampleRate > 0))
        return {};
    if (audio.sampleRate == sampleRate)
        return audio.samples;
    try {
        PcmBuffer input(AudioFormat{audio.sampleRate, 1}, static_cast<std::int64_t>(audio.samples.size()));
        std::copy(audio.samples.begin(), audio.samples.end(), input.channel(0));
        input.setFrameLength(static_cast<std::int64_t>(audio.samples.size()));
        const PcmBuffer output = SampleRateConverter::convert(input, sampleRate);
        return std::vector<float>(output.channel(0), output.channel(0) + output.frameLength());
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<float> speak(const std::string& text, const GuideVoice& voice, double sampleRate, Speech& speech)
{
    // Without a matching voice an empty identifier goes to the speech layer, while the stored rate
    // still applies.
    const auto chosen = GuideVoices::resolve(voice, speech);
    try {
        return resampledMono(speech.render(text, chosen ? chosen->identifier : std::string(), voice.rate), sampleRate);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<Placement> placements(const std::vector<Section>& sections, double lead,
                                  const std::vector<std::pair<std::string, double>>& clipDurations)
{
    const std::map<std::string, double> durations(clipDurations.begin(), clipDurations.end());
    std::vector<Placement> result;
    for (const Section& section : sections) {
        const std::string name = trimmedName(section.name);
        if (name.empty())
            continue;
        const auto it = durations.find(name);
        const double d = it == durations.end() ? 0.0 : it->second;
        const double s = section.timeSeconds;
        // The earlier of two starts wins. For a section at 10 s with a lead of 1 s, a 0.5 s clip
        // gives min(9.45, 9) = 9, while a 1.5 s clip gives min(8.45, 9) = 8.45 and ends at 9.95. A
        // section at 0.5 s would start at -0.5 and is moved to 0.
        result.push_back({name, std::max(std::min(s - d - 0.05, s - lead), 0.0)});
    }
    return result;
}

std::vector<float> renderNow(const std::vector<Section>& sections, double lead, double duration, double sampleRate,
                             const GuideVoice& voice, Speech& speech)
{
    const double total = std::round(duration * sampleRate);
    std::vector<float> out(total > 0 ? static_cast<std::size_t>(total) : 0, 0.0f);
    if (!(sampleRate > 0))
        return out;
    // A set, so a name used by several sections is synthesised once and its clip reused at each of
    // them.
    std::set<std::string> names;
    for (const Section& section : sections)
        if (auto name = trimmedName(section.name); !name.empty())
            names.insert(std::move(name));
    std::map<std::string, std::vector<float>> clips;
    std::vector<std::pair<std::string, double>> durations;
    for (const std::string& name : names) { // one after another, never in parallel
        auto clip = speak(name, voice, sampleRate, speech);
        // The length is measured on the clip at the target rate: 24000 samples at 48000 Hz are 0.5
        // s. A failed clip counts as 0 s and adds nothing to the mix.
        durations.emplace_back(name, static_cast<double>(clip.size()) / sampleRate);
        clips.emplace(name, std::move(clip));
    }
    for (const Placement& placement : placements(sections, lead, durations)) {
        const std::vector<float>& clip = clips[placement.name];
        const auto p = static_cast<std::size_t>(std::llround(placement.start * sampleRate));
        // Clips are added, not copied, so phrases that overlap are both heard and their sum may go
        // beyond ±1. What runs past the end of the track is cut off, which keeps the promised
        // length.
        for (std::size_t j = 0; j < clip.size() && p + j < out.size(); ++j)
            out[p + j] += clip[j];
    }
    return out;
}

QFuture<std::vector<float>> render(const std::vector<Section>& sections, double lead, double duration,
                                   double sampleRate, const GuideVoice& voice, std::shared_ptr<Speech> speech)
{
    // QPromise can be moved but not copied; the shared pointer lets the task hold it and keeps it
    // alive until finish(). The other arguments are captured by value because the caller may be
    // gone by the time the task runs.
    auto promise = std::make_shared<QPromise<std::vector<float>>>();
    auto future = promise->future();
    promise->start();
    backgroundPool().start([promise, sections, lead, duration, sampleRate, voice, speech] {
        // Without a speech layer the result is silence of the same length, so the caller gets a
        // full track either way.
        promise->addResult(
            speech
                ? renderNow(sections, lead, duration, sampleRate, voice, *speech)
                : std::vector<float>(static_cast<std::size_t>(std::max(std::round(duration * sampleRate), 0.0)), 0.0f));
        promise->finish();
    });
    return future;
}

} // namespace GuideRenderer

namespace GuideVoices {

namespace {

std::mutex& cacheLock()
{
    static std::mutex lock;
    return lock;
}
std::optional<std::vector<SpeechVoice>>& cachedVoices()
{
    static std::optional<std::vector<SpeechVoice>> voices;
    return voices;
}

} // namespace

QString languageName(const std::string& code)
{
    // QLocale falls back to the C locale for a code it does not know, hence the test below.
    // "de-DE" becomes "German (Germany)" and "de" just "German", since QLocale would otherwise
    // fill in a territory the code did not name.
    const QLocale locale(QString::fromStdString(code));
    if (locale.language() == QLocale::C)
        return QString::fromStdString(code);
    QString text = QLocale::languageToString(locale.language());
    if (QString::fromStdString(code).contains(QLatin1Char('-')))
        text += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + QStringLiteral(")");
    return text;
}

std::vector<SpeechVoice> available(Speech& speech)
{
    // Held while the voices are listed, so a second thread waits for the first list instead of
    // reading its own. The mutex is not recursive: voices() must not call back into available() or
    // invalidate().
    const std::lock_guard lock(cacheLock());
    auto& cached = cachedVoices();
    if (!cached) {
        std::vector<SpeechVoice> voices = speech.voices();
        std::stable_sort(voices.begin(), voices.end(),
                         [](const SpeechVoice& a, const SpeechVoice& b) { return a.name < b.name; });
        cached = std::move(voices);
    }
    return *cached;
}

void invalidate()
{
    const std::lock_guard lock(cacheLock());
    cachedVoices().reset();
}

std::optional<SpeechVoice> installed(const GuideVoice& voice, Speech& speech)
{
    // Checked before available(), so that a choice without an identifier does not cause the voices
    // to be listed.
    if (!voice.identifier)
        return std::nullopt;
    return installed(voice, available(speech));
}

std::optional<SpeechVoice> installed(const GuideVoice& voice, const std::vector<SpeechVoice>& voices)
{
    if (!voice.identifier)
        return std::nullopt;
    for (const auto& v : voices)
        if (v.identifier == *voice.identifier)
            return v;
    if (!voice.name)
        return std::nullopt;
    // A second pass, so an identifier match anywhere in the list beats a name match that comes
    // earlier.
    for (const auto& v : voices)
        if (v.name == *voice.name && (!voice.language || v.language == *voice.language))
            return v;
    return std::nullopt;
}

std::optional<SpeechVoice> resolve(const GuideVoice& voice, Speech& speech)
{
    return resolve(voice, available(speech));
}

std::optional<SpeechVoice> resolve(const GuideVoice& voice, const std::vector<SpeechVoice>& voices)
{
    if (auto found = installed(voice, voices))
        return found;
    // With a list from available() the first hit is the first by name in that language. A choice
    // that lacks an identifier skips this step and goes on to "en-US".
    if (voice.identifier && voice.language)
        for (const auto& v : voices)
            if (v.language == *voice.language)
                return v;
    for (const auto& v : voices)
        if (v.language == "en-US")
            return v;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::vector<SpeechVoice>>> byLanguage(const std::vector<SpeechVoice>& voices)
{
    std::vector<std::pair<std::string, std::vector<SpeechVoice>>> groups;
    for (const auto& v : voices) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == v.language; });
        if (it == groups.end())
            groups.push_back({v.language, {v}});
        else
            it->second.push_back(v);
    }
    // Voices inside a group keep the order of the input; just the groups are sorted. Different
    // codes with the same prefix, such as "en-GB" and "en-US", stay separate groups.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        const bool aEnglish = a.first.starts_with("en");
        const bool bEnglish = b.first.starts_with("en");
        if (aEnglish != bEnglish)
            return aEnglish;
        return languageName(a.first).toStdString() < languageName(b.first).toStdString();
    });
    return groups;
}

std::string displayName(const SpeechVoice& voice)
{
    return voice.name;
}

} // namespace GuideVoices

namespace GuideVoicePreview {

void speak(const std::string& text, const GuideVoice& voice, std::shared_ptr<Speech> speech)
{
    if (!speech)
        return;
    // Stopped before the voice is looked up, since listing the voices may take a while and the old
    // preview would go on sounding.
    speech->stop();
    const auto chosen = GuideVoices::resolve(voice, *speech);
    speech->speak(text, chosen ? chosen->identifier : std::string(), voice.rate);
}

} // namespace GuideVoicePreview

} // namespace brevant
