#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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

// Biphase-mark square wave of ±1 for a list of words, `halfCell` samples per half bit cell.
template <class Word>
std::vector<float> biphase(const std::vector<Word>& words, int halfCell)
{
    std::vector<float> out;
    float level = 1;
    for (const Word& word : words)
        for (int bit = 0; bit < 80; ++bit) {
            level = -level;
            out.insert(out.end(), static_cast<std::size_t>(halfCell), level);
            if (word.bit(bit))
                level = -level;
            out.insert(out.end(), static_cast<std::size_t>(halfCell), level);
        }
    out.push_back(-level);
    return out;
}

} // namespace brevant::test
