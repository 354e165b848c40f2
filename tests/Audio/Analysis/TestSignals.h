#pragma once

// Test audio made by the tests themselves: tones, noise, click and drum tracks, and a small
// float WAV writer, so that files for the real peers (sox, aubio, ffprobe) need no fixtures.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Support/ShellQuote.h"

namespace brevant::testing {

using Planes = std::vector<std::vector<float>>;

inline std::vector<float> sine(double frequency, double amplitude, double seconds, double rate, double phase = 0)
{
    std::vector<float> out(static_cast<std::size_t>(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase));
    return out;
}

// Pink noise (Kellet's filter over white noise), deterministic.
inline std::vector<float> pinkNoise(double amplitude, double seconds, double rate, unsigned seed = 7)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    std::vector<float> out(static_cast<std::size_t>(std::llround(seconds * rate)));
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (float& v : out) {
        const double w = white(generator);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        v = static_cast<float>(amplitude * 0.11 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362));
        b6 = w * 0.115926;
    }
    return out;
}

// A decaying tone burst added at `at` seconds.
inline void addHit(std::vector<float>& out, double rate, double at, double frequency, double amplitude,
                   double decaySeconds, double lengthSeconds, bool noise = false, unsigned seed = 1)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    const auto start = static_cast<std::ptrdiff_t>(std::llround(at * rate));
    const auto length = static_cast<std::ptrdiff_t>(lengthSeconds * rate);
    double w1 = 0, w2 = 0;
    for (std::ptrdiff_t i = 0; i < length; ++i) {
        const std::ptrdiff_t p = start + i;
        const double t = static_cast<double>(i) / rate;
        // Noise is differentiated twice (+12 dB per octave), as snares and hats sit high.
        const double w = white(generator);
        const double carrier = noise ? (w - 2 * w1 + w2) / 4 : std::sin(2 * std::numbers::pi * frequency * t);
        w2 = w1;
        w1 = w;
        if (p < 0 || p >= static_cast<std::ptrdiff_t>(out.size()))
            continue;
        out[static_cast<std::size_t>(p)] += static_cast<float>(amplitude * carrier * std::exp(-t / decaySeconds));
    }
}

// Clicks on every beat, accented on the bar's first beat; the first downbeat at `firstDownbeat`.
inline std::vector<float> clickTrack(double bpm, double seconds, double rate, double firstDownbeat = 0)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    const double beat = 60.0 / bpm;
    for (int k = 0; firstDownbeat + k * beat < seconds; ++k) {
        const bool down = k % 4 == 0;
        addHit(out, rate, firstDownbeat + k * beat, down ? 1760 : 1320, down ? 0.7 : 0.4, 0.006, 0.03);
    }
    return out;
}

// Kick on 1 and 3, snare on 2 and 4, hats on the beats (and softly between them when `eighths`),
// a bass note changing each bar on beat 1.
inline std::vector<float> drumTrack(double bpm, double seconds, double rate, double firstDownbeat = 0,
                                    bool eighths = false)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    const double beat = 60.0 / bpm;
    const double bassNotes[] = {55.0, 73.4, 65.4, 49.0};
    for (int k = 0; firstDownbeat + k * beat < seconds; ++k) {
        const double t = firstDownbeat + k * beat;
        const int inBar = k % 4;
        if (inBar == 0 || inBar == 2)
            addHit(out, rate, t, inBar == 0 ? 60 : 65, inBar == 0 ? 0.8 : 0.5, 0.08, 0.3);
        else
            addHit(out, rate, t, 0, 0.35, 0.05, 0.2, true, static_cast<unsigned>(k));
        addHit(out, rate, t, 0, 0.05, 0.01, 0.05, true, static_cast<unsigned>(1000 + k));
        if (eighths)
            addHit(out, rate, t + beat / 2, 0, 0.03, 0.01, 0.05, true, static_cast<unsigned>(2000 + k));
        if (inBar == 0)
            addHit(out, rate, t, bassNotes[(k / 4) % 4], 0.3, 0.8, 4 * beat);
    }
    return out;
}

// Writes 32-bit float WAV, interleaving the planes.
inline void writeWav(const std::filesystem::path& path, const Planes& planes, int rate)
{
    const auto channels = static_cast<std::uint16_t>(planes.size());
    const std::uint32_t frames = planes.empty() ? 0 : static_cast<std::uint32_t>(planes[0].size());
    const std::uint32_t dataBytes = frames * channels * 4;
    std::ofstream f(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(channels);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * channels * 4);
    u16(static_cast<std::uint16_t>(channels * 4));
    u16(32);
    f.write("data", 4);
    u32(dataBytes);
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * channels);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c)
            interleaved[static_cast<std::size_t>(i) * channels + c] = planes[c][i];
    f.write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(interleaved.size() * 4));
}

// Runs a command and gives its standard output; the exit status through `status`.
inline std::string run(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status)
        *status = rc;
    return output;
}

} // namespace brevant::testing
