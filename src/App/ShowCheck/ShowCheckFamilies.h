#pragma once

// The families and text helpers used only inside the show check (and its tests).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/ShowCheck/ShowCheck.h"

namespace brevant::ShowCheck {

std::vector<Finding> audioFindings(const Show& show, const Environment& env);
std::vector<Finding> routingFindings(const Show& show, const Environment& env);
std::vector<Finding> midiFindings(const Show& show, const Environment& env);
std::vector<Finding> oscFindings(const Show& show, const Environment& env);
std::vector<Finding> chaseFindings(const Show& show, const Environment& env);
std::vector<Finding> timecodeOverlapFindings(const Show& show, const Environment& env);
std::vector<Finding> keyFindings(const Show& show, const Environment& env);
std::vector<Finding> packageFindings(const Environment& env);
std::vector<Finding> linkFindings(const Environment& env);

std::optional<Finding> backupLTCFinding(const Show& show, const Environment& env, const OutputRouting& backup);

struct FitSummary {
    std::vector<std::string> moved;
    std::vector<std::string> silenced;
    std::string sentence;
};
std::optional<FitSummary> fitSummary(const Show& show, const DeviceInfo& device);

std::optional<DeviceKey> deviceKey(const std::optional<std::string>& uid, const Environment& env);
// The device whose routing is judged: adopted, else effective, else the system default.
std::optional<std::string> playingDeviceUID(const Environment& env);
// The routing the show plays on the playing device.
OutputRouting playedRouting(const Show& show, const Environment& env);
std::set<std::size_t> slotsWithAudio(const Show& show);
std::set<std::size_t> soundingSlots(const Show& show);
std::vector<std::vector<std::size_t>> overlapGroups(const std::vector<RowRoute>& routes);

// Texts.
std::string channelText(const RowRoute& route);
std::string channelCount(std::int64_t count);
std::string listed(const std::vector<std::string>& names);
std::string list(const std::set<std::string>& names);
std::string paths(const std::vector<BackupPackage::Issue>& issues, std::size_t limit);
std::string names(const std::vector<std::string>& items, std::size_t limit);
// Decimal text of a number, locale-free; one decimal for oneDecimal.
std::string decimal(std::int64_t value);
std::string oneDecimal(double value);
// A channel counted from 1, without overflow for any stored value.
std::string channelNumber(std::int64_t channel, std::int64_t plus = 1);
// Whether a route covers a channel; no overflow at the ends of the range.
bool covers(const RowRoute& route, std::int64_t channel);
bool routesIntersect(const RowRoute& a, const RowRoute& b);

} // namespace brevant::ShowCheck
