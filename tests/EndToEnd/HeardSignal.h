#pragma once

// A test signal played by the program and what a JACK client recorded of it: where in the file
// the recording lies and whether it holds the file's frames, judged cycle by cycle.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant::e2e {

// A stereo file made with sox: noise on the left (no stretch of it repeats, so any frame of it
// tells where in the file it lies), a tone on the right, at -12 dB; its samples as the program
// reads them.
struct Signal {
    std::filesystem::path file;
    std::vector<float> left, right;
    std::size_t frames() const { return left.size(); }
};

Signal makeSignal(const std::filesystem::path& file, double seconds);

// Two channels recorded by a JACK client, with where its cycles begin and the cycles the server
// ran without it (what the client saw, not what a clock says).
struct Recording {
    struct Cycle {
        std::size_t frame = 0; // where its frames begin in the recording
        std::int64_t lostBefore = 0; // frames the server ran since the cycle before without this client
    };
    std::vector<float> left, right;
    std::vector<Cycle> cycles; // in order
    int xruns = 0; // xruns the server reported while these frames were recorded
};

// The first recorded frame from `from` on that is not silent, if any.
std::optional<std::size_t> firstSound(const std::vector<float>& recorded, std::size_t from);

// Where in the signal's left channel the recorded frames from `at` lie: the first offset at or
// after `notBefore` at which the next 256 frames match.
std::optional<std::size_t> offsetInSignal(const Signal& signal, const std::vector<float>& recorded, std::size_t at,
                                          std::size_t notBefore = 0);

// The recording from `heard` on compared with the signal from `offset` on at `gain`, cycle by
// cycle. A cycle that differs from the file is excused only as one the server reported trouble
// for: each xrun and each run of cycles the recording lost excuses two cycles, after which the
// recording is found again in the file (later on, never earlier). Any other difference is a fault.
struct Hearing {
    std::size_t compared = 0; // frames of the file heard exactly
    std::size_t excusedCycles = 0; // cycles that differ, excused by the server's reports
    std::size_t end = 0; // where in the recording the file's last frame was heard
    std::optional<std::string> fault; // a difference nothing excuses
    std::optional<std::string> unjudged; // why the recording says too little to judge by
};

Hearing hear(const Signal& signal, std::size_t offset, float gain, const Recording& recording, std::size_t heard);

} // namespace brevant::e2e
