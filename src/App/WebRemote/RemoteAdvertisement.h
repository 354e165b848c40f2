#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace brevant {

// The web remote's DNS-SD record: "_brevant._tcp" with its TXT keys.
namespace RemoteAdvertisement {

inline constexpr const char* serviceType = "_brevant._tcp";
inline constexpr std::size_t showBytes = 250;

// The application's version text, "dev" when the build has none.
std::string appVersion();
std::map<std::string, std::string> txtRecord(const std::string& showName, const std::string& appVersion);
// The longest leading part of whole characters (grapheme clusters) within `bytes` of UTF-8.
std::string truncated(const std::string& text, std::size_t bytes);

} // namespace RemoteAdvertisement

} // namespace brevant
