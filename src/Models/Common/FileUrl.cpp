/*
 * Converts between the "file:" URL text that documents store and the decoded absolute path a
 * FileUrl holds. Reading strips scheme, host, query and fragment before undoing the percent
 * escapes; writing escapes the path bytes again, so the result can be parsed back to the same
 * path. JSON decoding goes through the same parser and turns a refusal into a DecodeError. The
 * check for project-relative paths is separate and looks at the text alone; only exists() asks the
 * file system.
 */
#include "Models/Common/FileUrl.h"

#include "Models/Common/HexDigit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Models/Common/TextTrim.h"

namespace brevant {
namespace {

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two characters after the "%": "%4" at the end of the text is
            // refused, "%41" gives "A".
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after decoding, so a raw NUL and "%00" are both refused.
        if (c == '\0')
            return std::nullopt;
        out.push_back(c);
    }
    return out;
}

bool keptInPath(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    // "%", "?" and "#" are absent on purpose: left bare, parse() would take them for an escape or
    // cut the path there.
    return std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

// The path is taken literally, with no unescaping; an empty one becomes "/".
FileUrl FileUrl::fromPath(std::string_view absolutePath)
{
    FileUrl url;
    if (absolutePath.empty() || absolutePath.front() != '/')
        url.path_ = "/";
    url.path_ += absolutePath;
    return url;
}

std::optional<FileUrl> FileUrl::parse(std::string_view text)
{
    std::string_view rest = text;
    if (rest.size() >= 5 && equalsIgnoringAsciiCase(rest.substr(0, 5), "file:")) {
        rest.remove_prefix(5);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos)
                return std::nullopt;
            const std::string_view host = rest.substr(0, slash);
            if (!host.empty() && !equalsIgnoringAsciiCase(host, "localhost"))
                return std::nullopt;
            // The slash stays, as it begins the absolute path.
            rest.remove_prefix(slash);
        }
    }
    // The query and fragment are no part of a file's path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    // Decoding comes after the cut above, so "%23" yields a "#" within the name. A bare path is
    // decoded too.
    auto path = percentDecoded(rest);
    if (!path)
        return std::nullopt;
    FileUrl url;
    url.path_ = std::move(*path);
    return url;
}

std::string FileUrl::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "file://";
    text.reserve(text.size() + path_.size());
    for (const char c : path_) {
        // Unsigned, so that bytes from 0x80 up give a digit index of 0 to 15 after the shift.
        const auto byte = static_cast<unsigned char>(c);
        if (keptInPath(byte)) {
            text.push_back(c);
        } else {
            text.push_back('%');
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 0x0F]);
        }
    }
    return text;
}

std::string FileUrl::lastPathComponent() const
{
    std::string_view path = path_;
    // Trailing slashes are dropped, but the root keeps its one.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    return std::string(path.substr(path.rfind('/') + 1));
}

std::string FileUrl::baseName() const
{
    const std::string component = lastPathComponent();
    const std::size_t dot = component.rfind('.');
    // ".hidden" and "Song." have no extension and come back whole.
    if (dot == std::string::npos || dot == 0 || dot + 1 == component.size())
        return component;
    return component.substr(0, dot);
}

bool FileUrl::exists() const
{
    std::error_code error;
    return !path_.empty() && std::filesystem::exists(path_, error) && !error;
}

std::optional<std::string> safeRelativePath(std::string_view text)
{
    if (text.empty() || text.front() == '/' || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::size_t start = 0;
    // Whole components are compared, so "a..b" passes while "Media/../x" is refused.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (text.substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    return std::string(text);
}

} // namespace brevant

namespace brevant::json {

FileUrl Coding<FileUrl>::decode(const Json& value)
{
    const std::string text = Coding<std::string>::decode(value);
    if (auto url = FileUrl::parse(text))
        return *url;
    throw DecodeError("not a file URL: \"" + text + "\"");
}

} // namespace brevant::json
