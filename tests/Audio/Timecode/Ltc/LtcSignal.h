#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

namespace brevant::test {

// White noise at an RMS level in dBFS, from a fixed seed.
inline std::vector<float> whiteNoise(std::size_t count, double dbfs, std::uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, static_cast<float>(std::pow(10.0, dbfs / 20.0)));
    std::vector<float> noise(count);
    for (float& x : noise)
        x = normal(random);
    return noise;
}

inline void addInto(std::vector<float>& signal, const std::vector<float>& noise)
{
    for (std::size_t i = 0; i < std::min(signal.size(), noise.size()); ++i)
        signal[i] += noise[i];
}

// What an input channel carries instead of timecode, from a fixed seed, in blocks of any
// length (an hour of it needs no hour of memory).
class Noise {
public:
    enum class Kind {
        white, // Gaussian, sigma 0.1
        faintWhite, // Gaussian, sigma 0.001
        pink, // about 0.1 RMS
        uniform, // full scale
        square, // full scale, a new odd frequency every half second
        withNaN, // Gaussian at sigma 0.1, 1 % of the samples not a number
    };
    static constexpr std::array allKinds{Kind::white,   Kind::faintWhite, Kind::pink,
                                         Kind::uniform, Kind::square,     Kind::withNaN};
    static const char* name(Kind kind)
    {
        switch (kind) {
        case Kind::white:
            return "white";
        case Kind::faintWhite:
            return "faint white";
        case Kind::pink:
            return "pink";
        case Kind::uniform:
            return "uniform";
        case Kind::square:
            return "square";
        case Kind::withNaN:
            return "with NaN";
        }
        return "";
    }

    Noise(Kind kind, double sampleRate, std::uint32_t seed = 7) : kind_(kind), sampleRate_(sampleRate), random_(seed) {}

    void fill(std::span<float> out)
    {
        for (float& x : out)
            x = next();
    }
    std::vector<float> take(std::size_t count)
    {
        std::vector<float> out(count);
        fill(out);
        return out;
    }

private:
    float next()
    {
        switch (kind_) {
        case Kind::white:
            return 0.1f * normal_(random_);
        case Kind::faintWhite:
            return 0.001f * normal_(random_);
        case Kind::pink:
            return pink();
        case Kind::uniform:
            return uniform_(random_);
        case Kind::square:
            return square();
        case Kind::withNaN:
            return uniform_(random_) > 0.98f ? std::numeric_limits<float>::quiet_NaN() : 0.1f * normal_(random_);
        }
        return 0;
    }
    // White noise through a filter falling 3 dB an octave.
    float pink()
    {
        const float w = normal_(random_);
        b_[0] = 0.99886f * b_[0] + w * 0.0555179f;
        b_[1] = 0.99332f * b_[1] + w * 0.0750759f;
        b_[2] = 0.96900f * b_[2] + w * 0.1538520f;
        b_[3] = 0.86650f * b_[3] + w * 0.3104856f;
        b_[4] = 0.55000f * b_[4] + w * 0.5329522f;
        b_[5] = -0.7616f * b_[5] - w * 0.0168980f;
        const float y = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + w * 0.5362f;
        b_[6] = w * 0.115926f;
        return 0.03f * y;
    }
    float square()
    {
        static constexpr std::array hertz{311.3, 557.7, 797.1, 1009.3, 1201.7, 1327.9, 1601.1, 1999.7, 2399.3, 3001.9};
        const auto perFrequency = static_cast<std::int64_t>(sampleRate_ / 2);
        const double f = hertz[static_cast<std::size_t>(at_ / perFrequency) % hertz.size()];
        const double phase = std::fmod(static_cast<double>(at_) * f / sampleRate_, 1.0);
        ++at_;
        return phase < 0.5 ? 1.0f : -1.0f;
    }

    Kind kind_;
    double sampleRate_;
    std::mt19937 random_;
    std::normal_distribution<float> normal_{0.0f, 1.0f};
    std::uniform_real_distribution<float> uniform_{-1.0f, 1.0f};
    std::array<float, 7> b_{};
    std::int64_t at_ = 0;
};

// One bit cell of biphase mark: its value and the samples of each half.
struct Cell {
    bool bit = false;
    int first = 0;
    int second = 0;
};

template <class Word>
std::vector<Cell> cells(const std::vector<Word>& words, int halfCell)
{
    std::vector<Cell> out;
    for (const Word& word : words)
        for (int bit = 0; bit < 80; ++bit)
            out.push_back({word.bit(bit), halfCell, halfCell});
    return out;
}

// Square wave of ±1: a level change at every cell's start and in the middle of a 1, and one
// closing the last cell.
inline std::vector<float> biphase(const std::vector<Cell>& cells)
{
    std::vector<float> out;
    float level = 1;
    for (const Cell& cell : cells) {
        level = -level;
        out.insert(out.end(), static_cast<std::size_t>(cell.first), level);
        if (cell.bit)
            level = -level;
        out.insert(out.end(), static_cast<std::size_t>(cell.second), level);
    }
    out.push_back(-level);
    return out;
}

// Biphase-mark square wave of ±1 for a list of words, `halfCell` samples per half bit cell.
template <class Word>
std::vector<float> biphase(const std::vector<Word>& words, int halfCell)
{
    return biphase(cells(words, halfCell));
}

} // namespace brevant::test
