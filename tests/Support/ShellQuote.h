#pragma once

#include <filesystem>
#include <string>

namespace brevant::testing {

// A path as one shell word: in single quotes, its own single quotes escaped. One definition for
// every test helper header (two differing inline ones would break the one-definition rule).
inline std::string quoted(const std::filesystem::path& path)
{
    std::string out = "'";
    for (const char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace brevant::testing
