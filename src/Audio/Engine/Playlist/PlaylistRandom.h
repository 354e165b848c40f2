#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace brevant {

// Where a playlist's shuffles draw their choices from. Injected so that tests can replay an order.
class PlaylistRandom {
public:
    virtual ~PlaylistRandom() = default;
    // A uniform integer of the closed range lo ... hi (lo <= hi).
    virtual std::size_t uniform(std::size_t lo, std::size_t hi) = 0;
};

// The engine's source: a Mersenne twister seeded from the system, or from a fixed seed.
class PlaylistSystemRandom final : public PlaylistRandom {
public:
    PlaylistSystemRandom() : generator_(std::random_device{}()) {}
    explicit PlaylistSystemRandom(std::uint64_t seed) : generator_(seed) {}

    std::size_t uniform(std::size_t lo, std::size_t hi) override
    {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(generator_);
    }

private:
    std::mt19937_64 generator_;
};

} // namespace brevant
