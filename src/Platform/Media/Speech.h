#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

// An installed speech voice.
struct SpeechVoice {
    std::string identifier; // stable across runs: what a show stores
    std::string name; // for menus
    std::string language; // BCP 47 casing, such as "en-US"
    bool operator==(const SpeechVoice&) const = default;
};

// Spoken audio: mono samples at the synthesiser's own rate.
struct SpeechAudio {
    std::vector<float> samples;
    double sampleRate = 0;
};

// Speech synthesis. Text is always plain text: nothing in it is read as markup or phonemes.
// Rates are factors of the voice's normal speed (1.0 = normal), clamped to what the synthesiser
// can do. Every call is safe from any thread.
class Speech {
public:
    virtual ~Speech() = default;

    // The installed voices, read again on every call.
    virtual std::vector<SpeechVoice> voices() = 0;
    // Renders `text` in the voice (empty identifier: the synthesiser's default voice). Blocks the
    // caller until done. Throws MediaError with the reason (unknown voice, synthesiser missing).
    virtual SpeechAudio render(const std::string& text, const std::string& voiceIdentifier, double rate) = 0;
    // Speaks aloud through the default audio output, first cutting off anything still speaking;
    // returns at once. The future gives nothing when the text was spoken or stopped, else why it
    // could not be spoken (for example, no audio output).
    virtual std::future<std::optional<std::string>> speak(const std::string& text, const std::string& voiceIdentifier,
                                                          double rate) = 0;
    // Stops speaking aloud at once. Renders are not affected.
    virtual void stop() = 0;

    // The system synthesiser (espeak-ng), one per process: all its work runs on one worker thread.
    static std::shared_ptr<Speech> system();
};

} // namespace brevant
