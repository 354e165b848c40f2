/*
 * Picks the version to offer from a list of version texts. bestValidUpdate keeps those whose major
 * part equals the running one and which compareVersions puts after it, then takes the newest.
 * compareVersions splits both texts with tokens and lets the first differing pair decide, or the
 * first leftover token when one text runs out. The functions share no state.
 */
#include "Platform/Update/UpdaterGatekeeper.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace brevant {

namespace {

struct Token {
    bool numeric = false;
    std::uint64_t number = 0;
    std::string word;
};

bool isSeparator(char c)
{
    return c == '.' || c == '-' || c == '_' || c == '+' || c == ' ';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Splits at separators and also between digits and other characters: "2.0-Beta6" gives 2, 0,
// "beta", 6. Repeated separators add no empty tokens.
std::vector<Token> tokens(std::string_view text)
{
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        Token token;
        if (isDigit(text[i])) {
            token.numeric = true;
            constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
            for (; i < text.size() && isDigit(text[i]); ++i) {
                const auto digit = static_cast<std::uint64_t>(text[i] - '0');
                // Tests for overflow before multiplying. Once at top the number stays there, so
                // two numbers beyond the 64-bit range compare as equal.
                token.number = token.number > (top - digit) / 10 ? top : token.number * 10 + digit;
            }
        } else {
            for (; i < text.size() && !isSeparator(text[i]) && !isDigit(text[i]); ++i)
                token.word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
        out.push_back(std::move(token));
    }
    return out;
}

} // namespace

VersionOrder compareVersions(std::string_view first, std::string_view second)
{
    const std::vector<Token> a = tokens(first);
    const std::vector<Token> b = tokens(second);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i].numeric && b[i].numeric) {
            if (a[i].number != b[i].number)
                return a[i].number < b[i].number ? VersionOrder::ascending : VersionOrder::descending;
        } else if (a[i].numeric != b[i].numeric) {
            // A number where the other has a tag: the tagged one is a pre-release, older.
            return a[i].numeric ? VersionOrder::descending : VersionOrder::ascending;
        } else if (a[i].word != b[i].word) {
            return a[i].word < b[i].word ? VersionOrder::ascending : VersionOrder::descending;
        }
    }
    // "2.0" and "2.0.0" are not the same: the extra 0 makes the second one newer.
    if (a.size() == b.size())
        return VersionOrder::same;
    // One goes on: further numbers make it newer ("2.0.1" after "2.0"), a tag older ("2.0 beta").
    if (a.size() > b.size())
        return a[common].numeric ? VersionOrder::descending : VersionOrder::ascending;
    return b[common].numeric ? VersionOrder::ascending : VersionOrder::descending;
}

std::string UpdaterGatekeeper::major(std::string_view version)
{
    std::size_t i = 0;
    while (i < version.size()) {
        const std::size_t dot = version.find('.', i);
        const std::size_t end = dot == std::string_view::npos ? version.size() : dot;
        // Splits at dots alone, unlike tokens: "..4.1" gives "4", but "2-beta.1" gives "2-beta",
        // which does not match a running major of "2".
        if (end > i)
            return std::string(version.substr(i, end - i));
        i = end + 1;
    }
    return std::string(version);
}

std::optional<std::size_t> UpdaterGatekeeper::bestValidUpdate(const std::vector<std::string>& versions,
                                                              std::string_view runningVersion)
{
    const std::string runningMajor = major(runningVersion);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (major(versions[i]) != runningMajor
            || compareVersions(runningVersion, versions[i]) != VersionOrder::ascending)
            continue;
        // Running 1.4.2 against 2.0.0, 1.5.0, 1.4.9, 1.5.0 gives index 1: 2.0.0 has another major,
        // 1.4.9 is older than the best so far, and the second 1.5.0 is not strictly newer.
        if (!best || compareVersions(versions[*best], versions[i]) == VersionOrder::ascending)
            best = i;
    }
    return best;
}

} // namespace brevant
