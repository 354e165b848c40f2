#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant {

// A place in a text as an editor shows it: both counted from 1, the column in characters.
struct TextPlace {
    std::size_t line = 1;
    std::size_t column = 1;
    bool operator==(const TextPlace&) const = default;
};

// The place of the byte at `offset` (the text's end when past it).
TextPlace placeOf(std::string_view text, std::size_t offset);

// What the operator reads when the file's `bytes` did not open as a show (`failure` says why):
// which file, that it is not a show or is damaged, and where its text goes wrong.
std::string showFileProblem(const std::filesystem::path& file, std::string_view bytes, const std::exception& failure);

} // namespace brevant
