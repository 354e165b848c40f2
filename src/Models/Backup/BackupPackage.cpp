/*
 * Writes and reads a package's manifest as JSON, compares it with the files that were found, and
 * decides whether a package may replace a target folder. Decoding checks the kind of each value it
 * uses and then the paths, so a decoded manifest holds no absolute path and no "." or ".." part;
 * make and encode don't run that check. The comparison works on sizes and digests gathered
 * beforehand, while the replace check resolves paths on the file system. Refusals are text:
 * decoding throws them, the path and replace checks return them.
 */
#include "Models/Backup/BackupPackage.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "Models/Common/Json.h"

namespace brevant {
namespace {

using json::Json;
using namespace std::chrono;

const std::string noEntryPath = "an entry has no path";

// Takes exactly `count` ASCII digits from `at`; a sign, a blank or too short a text gives none.
// The callers here ask for at most four digits, so the int can't overflow.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

Json entryJson(const BackupManifest::Entry& entry)
{
    // nlohmann's object keeps its keys sorted.
    return Json{{"generated", entry.generated}, {"path", entry.path}, {"sha256", entry.sha256}, {"size", entry.size}};
}

// The manifest's own reasons: what the user reads is never the JSON library's text.
const std::string notAManifest = "the file is not a package manifest";

// One key of a manifest object: missing or null give the fallback, a value of another kind fails.
template <class T>
T field(const Json& object, const char* key, T fallback, const char* within)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    try {
        // The decoder's own exception is swapped for one that names the key, with `within` telling
        // which entry it stood in.
        return json::Coding<T>::decode(*found);
    } catch (const std::exception&) {
        throw json::DecodeError(std::string("the value of \u201C") + key + "\u201D" + within + " is of the wrong kind");
    }
}

// Missing keys give empty or zero values instead of failing. An entry without a path is therefore
// caught only later, by pathRefusal, and only if it is a listed file.
BackupManifest::Entry entryFrom(const Json& value, const char* within)
{
    if (!value.is_object())
        throw json::DecodeError(std::string("the entry") + within + " is not a file entry");
    BackupManifest::Entry entry;
    entry.path = field<std::string>(value, "path", "", within);
    entry.size = field<std::int64_t>(value, "size", 0, within);
    entry.sha256 = field<std::string>(value, "sha256", "", within);
    entry.generated = field<bool>(value, "generated", false, within);
    return entry;
}

// Changes A to Z alone, so the process locale has no say and other bytes pass through.
std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Resolves links for the part of the path that exists, so different spellings of one place can be
// compared as text. If the file system reports an error, the purely lexical form is used instead.
std::string canonicalText(const std::filesystem::path& path)
{
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path.lexically_normal(), error);
    if (error)
        canonical = path.lexically_normal();
    std::string text = canonical.string();
    // Makes "/a/b/" and "/a/b" the same text for liesIn; the root keeps its single slash.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool liesIn(const std::string& candidate, const std::string& folder)
{
    if (candidate == folder)
        return true;
    // The added slash keeps "/music2/a.wav" from counting as inside "/music". The root already
    // ends in one, and "//" would match nothing.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return candidate.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// --- Dates ---

std::string manifestDateText(sys_seconds date)
{
    // floor rounds down before 1970 too, so the time of day left over is never negative.
    const auto day = floor<days>(date);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> time(date - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<sys_seconds> parseManifestDate(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // Refuses days that the month doesn't have: 2025-02-29 fails, 2024-02-29 passes.
    if (!ymd.ok())
        return std::nullopt;
    seconds offset{0};
    // Fractions of a second land here and are refused: ".5Z" is neither "Z" nor a signed offset.
    const std::string_view zone = text.substr(19);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':')
            return std::nullopt;
        const auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = hours(*oh) + minutes(*om);
        if (zone[0] == '-')
            offset = -offset;
    }
    // The offset says how far the written time is ahead of UTC, so it is taken away:
    // 20:30:00+01:00 becomes 19:30:00Z.
    return sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s) - offset;
}

// --- Manifest ---

BackupManifest BackupManifest::make(std::string appVersion, sys_seconds createdAt, Entry show, std::vector<Entry> files)
{
    // Sorting by path makes the list independent of the order in which files were gathered;
    // entries with equal paths keep the order they came in.
    std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    BackupManifest manifest;
    manifest.appVersion = std::move(appVersion);
    manifest.createdAt = createdAt;
    manifest.show = std::move(show);
    manifest.files = std::move(files);
    return manifest;
}

std::string BackupManifest::encode() const
{
    Json files = Json::array();
    for (const auto& entry : this->files)
        files.push_back(entryJson(entry));
    const Json root{{"appVersion", appVersion},
                    {"createdAt", manifestDateText(createdAt)},
                    {"files", std::move(files)},
                    {"format", format},
                    {"show", entryJson(show)}};
    try {
        // dump throws when a string isn't valid UTF-8, as a file name in another encoding may be.
        // Callers then get an EncodeError and no partial text.
        return root.dump(2) + "\n";
    } catch (const Json::exception& failure) {
        throw json::EncodeError(std::string("the manifest cannot be written: ") + failure.what());
    }
}

BackupManifest BackupManifest::decode(std::string_view text)
{
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& failure) {
        // parse_error is itself a Json::exception, so it has to be caught first for the byte
        // position to reach the message.
        throw json::DecodeError("the file is damaged at byte " + std::to_string(failure.byte));
    } catch (const Json::exception&) {
        throw json::DecodeError(notAManifest);
    }
    if (!root.is_object())
        throw json::DecodeError(notAManifest);
    BackupManifest manifest;
    // A manifest without a format number counts as format 1. A number that is present is kept as
    // it stands, with no judgement here on whether it is supported.
    manifest.format = field<std::int64_t>(root, "format", 1, "");
    manifest.appVersion = field<std::string>(root, "appVersion", "", "");
    if (const auto date = root.find("createdAt"); date != root.end() && !date->is_null()) {
        const auto text = field<std::string>(root, "createdAt", "", "");
        const auto parsed = parseManifestDate(text);
        if (!parsed)
            // Quoted only while short: the text comes from the file.
            throw json::DecodeError((text.size() <= 32 ? "its date \u201C" + text + "\u201D" : std::string("its date"))
                                    + " is not a date and time in whole seconds, such as 2025-03-01T19:30:00Z");
        manifest.createdAt = *parsed;
    }
    if (const auto show = root.find("show"); show != root.end() && !show->is_null())
        manifest.show = entryFrom(*show, " of the show file");
    if (const auto files = root.find("files"); files != root.end() && !files->is_null()) {
        if (!files->is_array())
            throw json::DecodeError("its list of files is not a list");
        for (const Json& element : *files)
            manifest.files.push_back(entryFrom(element, " of a listed file"));
    }
    // Runs once the show and the listed files are read, so callers of decode don't receive a
    // manifest whose paths break the rules.
    if (auto refusal = manifest.pathRefusal())
        throw json::DecodeError(*refusal);
    return manifest;
}

std::optional<std::string> BackupManifest::entryPathRefusal(std::string_view path)
{
    if (path.empty())
        return noEntryPath;
    // System calls that take C strings stop at a NUL, so the path checked and the file opened
    // could differ. The message quotes only the part before it.
    if (path.find('\0') != std::string_view::npos)
        return "the path \"" + std::string(path.substr(0, path.find('\0'))) + "\" holds a NUL character";
    if (path.front() == '/')
        return "the path \"" + std::string(path) + "\" is absolute";
    std::size_t start = 0;
    // Runs up to and including the size, so the empty part behind a last slash is seen: "Media/"
    // splits into "Media" and "" and is refused. With no further slash, `end` is capped at the
    // size and `start` then steps past it, which ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return "the path \"" + std::string(path) + "\" leaves the package or has an empty part";
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> BackupManifest::showPathRefusal(std::string_view path)
{
    // An empty show path passes, whereas an empty path of a listed file is refused.
    if (path.empty())
        return std::nullopt;
    if (auto refusal = entryPathRefusal(path))
        return refusal;
    // The general rules come first, so "a/../b" is reported for its ".." part and "a/b" for not
    // being a bare name.
    if (path.find('/') != std::string_view::npos)
        return "the show path \"" + std::string(path) + "\" is not a bare file name";
    return std::nullopt;
}

std::optional<std::string> BackupManifest::pathRefusal() const
{
    if (auto refusal = showPathRefusal(show.path))
        return refusal;
    for (const auto& entry : files) {
        if (auto refusal = entryPathRefusal(entry.path))
            return refusal;
    }
    return std::nullopt;
}

// --- Comparison ---

namespace BackupPackage {

std::vector<Issue> Report::issuesOf(IssueKind kind, bool generated) const
{
    std::vector<Issue> result;
    for (const auto& issue : issues) {
        // The show's own issue belongs to no group returned here; callers find it in `issues` by
        // its `isShow` mark.
        if (issue.kind == kind && issue.generated == generated && !issue.isShow)
            result.push_back(issue);
    }
    return result;
}

Report compare(const BackupManifest& manifest, const std::map<std::string, Found>& found)
{
    Report report;
    auto judge = [&](const BackupManifest::Entry& entry, bool isShow) {
        const auto observed = found.find(entry.path);
        // Stays empty for a file that matches. A found file counts as changed when its size
        // differs, when it has no digest, or when the digests differ. Only the manifest's digest
        // is lowered, so the observed one has to be in lower case already.
        std::optional<IssueKind> kind;
        if (observed == found.end())
            kind = IssueKind::missing;
        else if (observed->second.size != entry.size || !observed->second.sha256
                 || *observed->second.sha256 != lowercased(entry.sha256))
            kind = IssueKind::changed;
        if (kind)
            report.issues.push_back({*kind, entry.path, entry.generated, isShow});
    };
    judge(manifest.show, true);
    // Holds the show and the listed files whatever their state, so a changed file isn't reported a
    // second time as unexpected.
    std::set<std::string> expected{manifest.show.path};
    for (const auto& entry : manifest.files) {
        judge(entry, false);
        expected.insert(entry.path);
    }
    // The map is ordered, so unexpected files come in ascending path order.
    for (const auto& [path, observation] : found) {
        // Extra files matter only under Media/, outside Media/Generated/: "Media/a.wav" is
        // reported, "Media/Generated/a.wav" and "notes.txt" are not. rfind limited to position 0
        // is a prefix test.
        if (expected.count(path) == 0 && path.rfind("Media/", 0) == 0 && path.rfind("Media/Generated/", 0) != 0)
            report.issues.push_back({IssueKind::unexpected, path, false, false});
    }
    // Counts what the manifest names, not what was found: three listed files and the show give 4,
    // even if one is missing.
    report.fileCount = static_cast<std::int64_t>(manifest.files.size()) + 1;
    report.createdAt = manifest.createdAt;
    report.appVersion = manifest.appVersion;
    return report;
}

// Replacing a folder takes along whatever lies in it, so the open show is checked first and then
// the sources in their given order; the first hit decides the text. Both sides go through
// canonicalText, so a source reached through a link into the folder is caught too.
std::optional<std::string> replaceRefusal(const std::filesystem::path& target,
                                          const std::optional<std::filesystem::path>& showFile,
                                          const std::vector<std::filesystem::path>& sources)
{
    const std::string folder = canonicalText(target);
    if (showFile && liesIn(canonicalText(*showFile), folder))
        return "The package can't replace the folder the open show is in. Choose another name or place.";
    for (const auto& source : sources) {
        if (liesIn(canonicalText(source), folder)) {
            auto named = target;
            // A target such as "/x/Show/" has an empty file name; its parent path is "/x/Show",
            // which supplies the name to print.
            if (!named.has_filename())
                named = named.parent_path();
            return "The package can't replace \u201C" + named.filename().string()
                   + "\u201D: it holds audio the show plays (" + source.filename().string()
                   + "). Choose another name or place.";
        }
    }
    return std::nullopt;
}

} // namespace BackupPackage
} // namespace brevant
