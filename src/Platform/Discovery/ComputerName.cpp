/*
 * Finds a display name for the machine by trying sources in turn, moving on only when the last
 * gave an empty text, and applies the byte limit at the end so that it holds for each source.
 */
#include <unistd.h>

#include <fstream>
#include <string>

#include "Platform/Discovery/ServiceDiscovery.h"

namespace brevant {
namespace {

// PRETTY_HOSTNAME from the machine-info file, quotes removed.
std::string prettyHostName()
{
    std::ifstream file("/etc/machine-info");
    std::string line;
    while (std::getline(file, line)) {
        const std::string key = "PRETTY_HOSTNAME=";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

std::string cutUtf8(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte dropped. For "aé" (3 bytes) and a limit of 2 it is the second
    // byte of "é", so end moves to 1 and "a" remains.
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string computerName()
{
    std::string name = prettyHostName();
    if (name.empty()) {
        // The zeroed last byte is not offered to gethostname, so the text is terminated even if a
        // long name is cut.
        char buffer[256] = {};
        if (gethostname(buffer, sizeof buffer - 1) == 0)
            name = buffer;
    }
    if (name.empty())
        name = "Brevant";
    return cutUtf8(name, 63);
}

} // namespace brevant
