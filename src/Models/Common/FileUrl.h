#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Models/Common/Json.h"

namespace brevant {

// The location of a local file as show documents store it: an absolute "file://" URL text.
// Held as the decoded absolute path.
class FileUrl {
public:
    FileUrl() = default;
    // An absolute path ("/Media/Song.wav"); a relative one is made absolute from "/".
    static FileUrl fromPath(std::string_view absolutePath);
    // A "file:" URL (empty or "localhost" host) or an absolute path; none for anything else
    // (other schemes, malformed escapes, embedded NUL).
    static std::optional<FileUrl> parse(std::string_view text);

    const std::string& path() const { return path_; }
    // "file:///..." with the path percent-encoded.
    std::string toString() const;
    // The last path component ("Song.final.wav").
    std::string lastPathComponent() const;
    // The last path component without its extension ("Song.final").
    std::string baseName() const;
    // Something (a file or a folder) exists at the path now.
    bool exists() const;

    bool operator==(const FileUrl&) const = default;

private:
    std::string path_;
};

// A project-relative media path as documents store it ("Media/Song.wav"). Paths that could
// leave the project folder (absolute, or with a ".." component) or hold a NUL are refused.
std::optional<std::string> safeRelativePath(std::string_view text);

} // namespace brevant

namespace brevant::json {

template <>
struct Coding<FileUrl> {
    static FileUrl decode(const Json& value);
    static Json encode(const FileUrl& value) { return value.toString(); }
};

} // namespace brevant::json
