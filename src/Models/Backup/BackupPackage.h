#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Backup packages: the manifest "Brevant Package.json" and the judgement of a package folder
// against it. Plain values and pure functions, usable from any thread.
namespace brevant {

struct BackupManifest {
    struct Entry {
        std::string path; // relative to the package folder, "/" between components
        std::int64_t size = 0; // bytes
        std::string sha256; // 64 lower-case hex digits
        bool generated = false; // a rendered lane under "Media/Generated/"
        bool operator==(const Entry&) const = default;
    };

    static constexpr std::string_view fileName = "Brevant Package.json";

    std::int64_t format = 1;
    std::string appVersion;
    std::chrono::sys_seconds createdAt{};
    Entry show;
    std::vector<Entry> files;

    bool operator==(const BackupManifest&) const = default;

    // A new manifest: format 1, files sorted by path (stable).
    static BackupManifest make(std::string appVersion, std::chrono::sys_seconds createdAt, Entry show,
                               std::vector<Entry> files);

    // The file's text: pretty-printed, keys sorted, "/" as is, whole-second UTC dates.
    // Throws json::EncodeError when a text is not valid UTF-8.
    std::string encode() const;
    // Reads a manifest tolerantly (missing keys take their defaults); a value of the wrong kind,
    // a date in another form, text that is not JSON or a path that could leave the package
    // throws json::DecodeError with the reason.
    static BackupManifest decode(std::string_view text);

    // Why a listed path may not be joined to a package folder: empty, absolute, holding NUL, or
    // with an empty, "." or ".." component. None when it stays inside.
    static std::optional<std::string> entryPathRefusal(std::string_view path);
    // Why a show path is not a bare file name; an empty one (a manifest without a show) passes.
    static std::optional<std::string> showPathRefusal(std::string_view path);
    // The first refused path of the manifest with its reason; none when every path is safe.
    std::optional<std::string> pathRefusal() const;
};

// "2025-03-01T19:30:00Z"; parsing also takes a numeric offset ("+01:00") and refuses fractions.
std::string manifestDateText(std::chrono::sys_seconds date);
std::optional<std::chrono::sys_seconds> parseManifestDate(std::string_view text);

namespace BackupPackage {

enum class IssueKind { missing, changed, unexpected };

struct Issue {
    IssueKind kind = IssueKind::missing;
    std::string path;
    bool generated = false;
    bool isShow = false;
    bool operator==(const Issue&) const = default;
};

// What was observed of one file of a package folder.
struct Found {
    std::int64_t size = 0;
    std::optional<std::string> sha256; // none: not hashed or unreadable
    bool operator==(const Found&) const = default;
};

struct Report {
    std::vector<Issue> issues;
    std::int64_t fileCount = 0;
    std::chrono::sys_seconds createdAt{};
    std::string appVersion;
    bool operator==(const Report&) const = default;

    // The issues of one kind about media (never the show file), in report order.
    std::vector<Issue> issuesOf(IssueKind kind, bool generated) const;
};

// The state of checking the open show's package.
class Check {
public:
    static Check checking(std::int64_t fileCount) { return Check(Checking{fileCount}); }
    static Check done(Report report) { return Check(std::move(report)); }
    static Check failed(std::string message) { return Check(Failed{std::move(message)}); }

    bool isChecking() const { return std::holds_alternative<Checking>(state_); }
    bool isDone() const { return std::holds_alternative<Report>(state_); }
    bool isFailed() const { return std::holds_alternative<Failed>(state_); }
    // Meaningful in the matching state only.
    std::int64_t fileCount() const { return isChecking() ? std::get<Checking>(state_).fileCount : 0; }
    const Report* report() const { return std::get_if<Report>(&state_); }
    std::string message() const { return isFailed() ? std::get<Failed>(state_).message : std::string(); }

    bool operator==(const Check&) const = default;

private:
    struct Checking {
        std::int64_t fileCount = 0;
        bool operator==(const Checking&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Checking, Report, Failed>;
    explicit Check(State state) : state_(std::move(state)) {}
    State state_;
};

// Judges observed files (by package path) against the manifest.
Report compare(const BackupManifest& manifest, const std::map<std::string, Found>& found);

// Why a package must not replace `target`: the open show's file or one of its audio files lies
// in it. Paths are compared with dot components removed and links resolved.
std::optional<std::string> replaceRefusal(const std::filesystem::path& target,
                                          const std::optional<std::filesystem::path>& showFile,
                                          const std::vector<std::filesystem::path>& sources);

} // namespace BackupPackage
} // namespace brevant
