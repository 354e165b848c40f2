/*
 * Lists voices, renders text to float samples and speaks aloud, with all synthesis and playback on
 * one worker thread. Public calls queue tasks: voices() and render() wait for their result, while
 * speak() returns a future at once. A speaking task runs synthesize(), which gathers samples
 * through the library's callback, and then play(), which writes them to the audio device. The
 * counter stopGeneration_ links callers and worker: each speech remembers its number and ends once
 * the counter has moved on.
 */
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <pcaudiolib/audio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Platform/Media/AudioFormat.h"
#include "Platform/Media/Speech.h"

// espeak-ng keeps its state in globals and is not thread-safe, so one worker thread owns it and
// runs every request in order. It runs in synchronous mode and hands its samples to our callback;
// speaking aloud plays those samples in short pieces, so a stop takes effect within one piece.

namespace brevant {

namespace {

constexpr int normalWordsPerMinute = espeakRATE_NORMAL;
constexpr std::size_t playbackPieceFrames = 1024; // about 46 ms at 22050 Hz

// espeak-ng writes languages in lower case ("en-us"); the rest of the application uses BCP 47
// casing: region upper case, script title case, private-use parts ("x-...") lower case.
std::string bcp47Casing(const std::string& language)
{
    std::string result;
    std::size_t start = 0;
    bool first = true;
    bool privateUse = false;
    // `<=` lets the last part through; start then becomes size + 1 and ends the loop. An empty
    // text passes once and comes back empty.
    while (start <= language.size()) {
        std::size_t end = language.find('-', start);
        if (end == std::string::npos) {
            end = language.size();
        }
        std::string part = language.substr(start, end - start);
        std::transform(part.begin(), part.end(), part.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // "uz-latn-uz" becomes "uz-Latn-UZ". In "en-gb-x-rp" the "x" switches the rules off,
        // giving "en-GB-x-rp", and the first part is left in lower case.
        if (!first && !privateUse) {
            if (part == "x") {
                privateUse = true;
            } else if (part.size() == 2) {
                std::transform(part.begin(), part.end(), part.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            } else if (part.size() == 4) {
                part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
            }
        }
        result += (first ? "" : "-") + part;
        first = false;
        start = end + 1;
    }
    return result;
}

std::string trimmed(std::string text)
{
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    // A text of only blanks has no first position and gives an empty result.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The rate is a factor on the normal speed: with espeak-ng's normal 175, a rate of 1.5 gives
// 262.5, rounded to 263.
int wordsPerMinute(double rate)
{
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (!std::isfinite(rate)) {
        return normalWordsPerMinute;
    }
    const double wpm = std::round(normalWordsPerMinute * rate);
    // Clamped while still a double, so a huge factor cannot overflow the int.
    return static_cast<int>(
        std::clamp(wpm, static_cast<double>(espeakRATE_MINIMUM), static_cast<double>(espeakRATE_MAXIMUM)));
}

// Gathers the samples of one synthesis; its address travels through the library as user data.
struct Collector {
    std::vector<float> samples;
};

// The library calls this repeatedly during one synthesis, so samples are appended. Returning 0
// tells it to go on.
int collectSamples(short* samples, int count, espeak_EVENT* events)
{
    // espeak-ng signals the end of synthesis with null samples, so this is a normal case.
    if (samples == nullptr || count <= 0 || events == nullptr) {
        return 0;
    }
    auto* collector = static_cast<Collector*>(events[0].user_data);
    if (collector == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        // Dividing by 32768 maps −32768 to −1 and 16384 to 0.5, so the result stays within −1 ...
        // 1.
        collector->samples.push_back(static_cast<float>(samples[i]) * (1.0f / 32768.0f));
    }
    return 0;
}

class EspeakSpeech final : public Speech {
public:
    EspeakSpeech() : worker_([this] { run(); }) {}

    ~EspeakSpeech() override
    {
        // Ends current playback at its next check, so that join() need not wait for a long speech.
        // Queued speeches also find their number outdated and finish without synthesis.
        stopGeneration_.fetch_add(1);
        {
            // Set under the mutex so that the worker cannot miss it between testing its condition
            // and falling asleep.
            const std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    EspeakSpeech(const EspeakSpeech&) = delete;
    EspeakSpeech& operator=(const EspeakSpeech&) = delete;

    std::vector<SpeechVoice> voices() override
    {
        return call<std::vector<SpeechVoice>>([this] { return listVoices(); });
    }

    SpeechAudio render(const std::string& text, const std::string& voiceIdentifier, double rate) override
    {
        return call<SpeechAudio>([=, this] { return synthesize(text, voiceIdentifier, rate); });
    }

    std::future<std::optional<std::string>> speak(const std::string& text, const std::string& voiceIdentifier,
                                                  double rate) override
    {
        // Taking a new number also stops the speech before it. If the counter was 4, this speech
        // holds 5; a stop() or another speak() makes it 6, and the numbers no longer match.
        const unsigned generation = stopGeneration_.fetch_add(1) + 1;
        // Shared because std::function needs a copyable task and a promise can only be moved.
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = promise->get_future();
        post([=, this] {
            try {
                // Overtaken while still in the queue: it finishes like a stopped speech, without
                // an error.
                if (stopGeneration_.load() != generation) {
                    promise->set_value(std::nullopt);
                    return;
                }
                const SpeechAudio audio = synthesize(text, voiceIdentifier, rate);
                promise->set_value(play(audio, generation));
            } catch (const std::exception& error) {
                // Failures arrive as the future's text, not as an exception; an empty optional
                // means played to the end or stopped.
                promise->set_value(std::string(error.what()));
            }
        });
        return future;
    }

    // Does not wait and leaves the queue alone; voices() and render() are not affected, since they
    // never look at the counter.
    void stop() override { stopGeneration_.fetch_add(1); }

private:
    // Runs the work on the worker and blocks until it is done; get() rethrows in the caller what
    // the work threw. Calling this from the worker would deadlock, as it would wait for a task
    // only it can run.
    template <typename Result>
    Result call(std::function<Result()> work)
    {
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        post([promise, work = std::move(work)] {
            try {
                promise->set_value(work());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }

    void post(std::function<void()> task)
    {
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quitting_ || !tasks_.empty(); });
                // Waking with an empty queue means quitting. Tasks queued earlier are run first,
                // so their futures still get a result.
                if (tasks_.empty()) {
                    break;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs without the lock, so callers can queue work during a long speech.
            task();
        }
        // Released here so that the thread that used the device and the library also shuts them
        // down.
        if (audio_ != nullptr) {
            audio_object_destroy(audio_);
        }
        if (initialized_) {
            espeak_ng_Terminate();
        }
    }

    // On the worker only.
    void ensureInitialized()
    {
        if (initialized_) {
            return;
        }
        // A failed start is remembered, and later requests get the same message without another
        // attempt.
        if (!initFailure_.empty()) {
            throw MediaError(initFailure_);
        }
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        // Synchronous mode makes a synthesis call return only when finished, with the samples
        // going to the callback instead of a sound device.
        if (status == ENS_OK) {
            status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        }
        if (status != ENS_OK) {
            char message[512] = {};
            espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
            espeak_ng_ClearErrorContext(&context);
            initFailure_ = std::string("Speech is not available: ") + message + ".";
            throw MediaError(initFailure_);
        }
        espeak_SetSynthCallback(collectSamples);
        initialized_ = true;
    }

    std::vector<SpeechVoice> listVoices()
    {
        ensureInitialized();
        std::vector<SpeechVoice> result;
        // The list ends with a null pointer and belongs to the library, so the texts wanted are
        // copied out.
        const espeak_VOICE** voices = espeak_ListVoices(nullptr);
        for (std::size_t i = 0; voices != nullptr && voices[i] != nullptr; ++i) {
            const espeak_VOICE* voice = voices[i];
            if (voice->identifier == nullptr || voice->name == nullptr) {
                continue;
            }
            const std::string identifier = voice->identifier;
            // MBROLA voices need a separate synthesiser that is usually missing.
            if (identifier.rfind("mb/", 0) == 0) {
                continue;
            }
            // languages: a priority byte, then a zero-terminated name, repeated; the first is the main one.
            std::string language;
            // Skips the priority byte: a byte followed by "en-us" gives "en-US". Without a
            // language the field stays empty.
            if (voice->languages != nullptr && voice->languages[0] != 0) {
                language = bcp47Casing(voice->languages + 1);
            }
            result.push_back(SpeechVoice{identifier, trimmed(voice->name), language});
        }
        return result;
    }

    SpeechAudio synthesize(const std::string& text, const std::string& voiceIdentifier, double rate)
    {
        ensureInitialized();
        // Only identifiers of installed voices reach the synthesiser: a show document must not
        // make it open other files.
        const std::string identifier = voiceIdentifier.empty() ? std::string("gmw/en") : voiceIdentifier;
        // Calls listVoices() directly, since voices() would queue a task and wait for it on this
        // same thread.
        const auto installed = listVoices();
        const bool known = std::any_of(installed.begin(), installed.end(),
                                       [&](const SpeechVoice& voice) { return voice.identifier == identifier; });
        if (!known) {
            throw MediaError("The voice \"" + voiceIdentifier + "\" is not installed.");
        }
        // The identifier is tried as a voice file first, then as a voice name; only if both fail
        // is it an error.
        if (espeak_ng_SetVoiceByFile(identifier.c_str()) != ENS_OK
            && espeak_ng_SetVoiceByName(identifier.c_str()) != ENS_OK) {
            throw MediaError("The voice \"" + voiceIdentifier + "\" cannot be loaded.");
        }
        espeak_ng_SetParameter(espeakRATE, wordsPerMinute(rate), 0);
        // May live on the stack because synthesis is synchronous: no callback uses it after the
        // call returns.
        Collector collector;
        // Plain UTF-8 text: no espeakSSML, no espeakPHONEMES, so "<" or "[[" are read as text.
        const std::string plain = text.substr(0, text.find('\0'));
        // The size includes the terminating zero. The last argument is what collectSamples finds
        // as user_data.
        const espeak_ng_STATUS status = espeak_ng_Synthesize(plain.c_str(), plain.size() + 1, 0, POS_CHARACTER, 0,
                                                             espeakCHARS_UTF8, nullptr, &collector);
        if (status != ENS_OK) {
            char message[512] = {};
            espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
            throw MediaError(std::string("The text could not be spoken: ") + message + ".");
        }
        return SpeechAudio{std::move(collector.samples), static_cast<double>(espeak_ng_GetSampleRate())};
    }

    // Plays on the worker in short pieces, checking for a stop between them.
    std::optional<std::string> play(const SpeechAudio& audio, unsigned generation)
    {
        // Made at the first speech and kept for later ones; only opening and closing happen per
        // speech. If making it fails, the next speech tries again.
        if (audio_ == nullptr) {
            audio_ = create_audio_device_object(nullptr, "Brevant", "Voice preview");
            if (audio_ == nullptr) {
                return std::string("No audio output is available for speech.");
            }
        }
        const int rate = static_cast<int>(audio.sampleRate);
        if (const int error = audio_object_open(audio_, AUDIO_OBJECT_FORMAT_S16LE, static_cast<std::uint32_t>(rate), 1);
            error != 0) {
            return std::string("No audio output is available for speech: ") + audio_object_strerror(audio_, error)
                   + ".";
        }
        std::vector<std::int16_t> piece(playbackPieceFrames);
        std::optional<std::string> failure;
        bool stopped = false;
        // 2500 samples play as pieces of 1024, 1024 and 452.
        for (std::size_t at = 0; at < audio.samples.size(); at += playbackPieceFrames) {
            if (stopGeneration_.load() != generation) {
                stopped = true;
                break;
            }
            const std::size_t n = std::min(playbackPieceFrames, audio.samples.size() - at);
            for (std::size_t i = 0; i < n; ++i) {
                const float clipped = std::clamp(audio.samples[at + i], -1.0f, 1.0f);
                // Clipped before scaling so that the value fits 16 bits: 1 becomes 32767 and
                // louder samples do too, instead of wrapping.
                piece[i] = static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
            }
            if (const int error = audio_object_write(audio_, piece.data(), n * sizeof(std::int16_t)); error != 0) {
                failure = std::string("Speech could not be played: ") + audio_object_strerror(audio_, error) + ".";
                break;
            }
        }
        // Flushing discards sound not yet played, so a stop is heard promptly; draining waits
        // until the rest has played.
        if (stopped || failure) {
            audio_object_flush(audio_);
        } else {
            audio_object_drain(audio_);
        }
        audio_object_close(audio_);
        return failure;
    }

    // Guards tasks_ and quitting_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
    // Atomic because stop() and playback use it without the mutex. It is compared only for
    // equality, so wrapping around does no harm.
    std::atomic<unsigned> stopGeneration_{0};

    // Worker state.
    bool initialized_ = false;
    // Not empty once initialisation has failed.
    std::string initFailure_;
    audio_object* audio_ = nullptr;

    std::thread worker_; // last: starts after everything above is ready
};

} // namespace

std::shared_ptr<Speech> Speech::system()
{
    // Made on first use, which also starts the worker thread; later calls share the same object.
    static const std::shared_ptr<Speech> instance = std::make_shared<EspeakSpeech>();
    return instance;
}

} // namespace brevant
