/*
 * Exercises the system speech engine as installed, so it needs real voices for the languages it
 * asks for. Rendered audio is judged by its length, its peak and its longest pause, since the
 * exact samples depend on the engine. Speaking aloud is judged only by its timing and by the
 * future that speak() returns, so those checks also work on a machine without an audio output.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "Platform/Media/AudioFormat.h"
#include "Platform/Media/Speech.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

double seconds(const SpeechAudio& audio)
{
    return static_cast<double>(audio.samples.size()) / audio.sampleRate;
}

float peak(const SpeechAudio& audio)
{
    float largest = 0;
    for (const float s : audio.samples) {
        largest = std::max(largest, std::abs(s));
    }
    return largest;
}

// The longest stretch of near silence, in seconds.
double longestPause(const SpeechAudio& audio)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const float s : audio.samples) {
        // A single louder sample starts the count again, so only unbroken quiet adds up.
        run = std::abs(s) < 0.002f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / audio.sampleRate;
}

// Takes the first voice whose language code matches exactly, case included. With no match it
// returns an empty identifier, which render() and speak() take as the default voice.
std::string voiceFor(const std::string& language)
{
    for (const auto& voice : Speech::system()->voices()) {
        if (voice.language == language) {
            return voice.identifier;
        }
    }
    return {};
}

TEST(Speech, ListsInstalledVoicesWithTheirLanguages)
{
    const auto voices = Speech::system()->voices();
    ASSERT_FALSE(voices.empty());
    for (const auto& voice : voices) {
        EXPECT_FALSE(voice.identifier.empty());
        EXPECT_FALSE(voice.name.empty()) << voice.identifier;
    }
    EXPECT_FALSE(voiceFor("en-US").empty()) << "language codes in BCP 47 casing";
    EXPECT_FALSE(voiceFor("en-GB").empty());
    EXPECT_FALSE(voiceFor("de").empty());
    EXPECT_FALSE(voiceFor("en-GB-x-rp").empty()) << "private-use parts stay lower case";
}

TEST(Speech, RendersTextInAVoiceAtARate)
{
    const auto speech = Speech::system();
    const std::string american = voiceFor("en-US");
    const SpeechAudio normal = speech->render("Chorus", american, 1.0);
    EXPECT_EQ(normal.sampleRate, 22050);
    EXPECT_GT(seconds(normal), 0.2);
    EXPECT_LT(seconds(normal), 3.0);
    EXPECT_GT(peak(normal), 0.05f);
    EXPECT_LE(peak(normal), 1.0f);

    const SpeechAudio fast = speech->render("Chorus", american, 2.0);
    // Double rate is only required to save a fifth of the time, as an engine need not shorten
    // speech in exact proportion.
    EXPECT_LT(seconds(fast), seconds(normal) * 0.8);
    const SpeechAudio slow = speech->render("Chorus", american, 0.0); // the slowest the engine can
    EXPECT_GT(seconds(slow), seconds(normal));
    // The default voice when none is chosen.
    EXPECT_GT(seconds(speech->render("Verse", "", 1.05)), 0.1);
    // Empty text is accepted and gives less than a second of audio: 22050 samples at 22050 Hz.
    EXPECT_TRUE(speech->render("", american, 1.0).samples.size() < 22050);
}

TEST(Speech, TextIsNeverReadAsMarkup)
{
    const auto speech = Speech::system();
    const std::string american = voiceFor("en-US");
    // As markup these would be three seconds of silence, or phonemes; as text they are spoken.
    for (const std::string text : {R"(<break time="3s"/>)", "[[h@'loU]]", "<speak>Bridge</speak> & <b>"}) {
        const SpeechAudio audio = speech->render(text, american, 1.0);
        // The minimum length shows that the text was spoken and not swallowed as a tag. The limit
        // on pauses shows that the three-second break was not carried out.
        EXPECT_GT(seconds(audio), 0.3) << text;
        EXPECT_LT(longestPause(audio), 1.0) << text;
    }
}

TEST(Speech, RefusesVoicesThatAreNotInstalled)
{
    const auto speech = Speech::system();
    // Identifiers shaped like paths must get the same answer as an unknown voice name.
    for (const std::string identifier : {"no/such-voice", "../../../../etc/passwd", "/etc/passwd"}) {
        try {
            speech->render("Chorus", identifier, 1.0);
            ADD_FAILURE() << identifier;
        } catch (const MediaError& error) {
            // The message is checked as well as the type, so a MediaError raised for some other
            // reason doesn't pass.
            EXPECT_NE(std::string(error.what()).find("not installed"), std::string::npos) << error.what();
        }
    }
}

TEST(Speech, SpeakingReturnsAtOnceAndStopsAtOnce)
{
    const auto speech = Speech::system();
    const auto started = std::chrono::steady_clock::now();
    auto first =
        speech->speak("This is a long sentence that would take several seconds to say aloud.", voiceFor("en-US"), 1.0);
    // The sentence takes seconds to say, so returning within half a second shows that speak()
    // doesn't wait for it. The voice lookup falls within the measured time too.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    // A second preview cuts the first off; then stop cuts the second.
    auto second = speech->speak("Verse", "", 1.0);
    speech->stop();
    // Both futures must become ready, the interrupted one included. The bounded wait makes a stuck
    // worker fail the test instead of hanging it.
    ASSERT_EQ(first.wait_for(3s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(3s), std::future_status::ready);
    // Without an audio output the reason is given; with one, nothing.
    const auto result = second.get();
    if (result) {
        EXPECT_FALSE(result->empty());
    }
    // The worker is free again.
    EXPECT_GT(speech->render("Outro", "", 1.0).samples.size(), 0u);
}

} // namespace
} // namespace brevant
