#pragma once

// A silent 16-bit stereo WAV at 48 kHz, for benchmarks that need a cue with audio.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace brevant {

inline void writeSilence(const std::filesystem::path& path, std::uint32_t seconds)
{
    const std::uint32_t rate = 48000, bytes = rate * seconds * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    const std::vector<char> zeros(bytes, 0);
    out.write(zeros.data(), std::streamsize(zeros.size()));
}

} // namespace brevant
