/*
 * Holds what the check families share: the table of codes and names, file, device and channel
 * tests, and the builders for the text in findings. It also has evaluate(), which gives the
 * families a copy of the show carrying the environment's main routing, joins their results and
 * sorts them by severity. Channels are zero-based in the data and gain their offset only when
 * turned into text. Apart from constants and a list of codes built on first use, nothing is kept
 * between calls.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "App/ShowCheck/ShowCheckFamilies.h"

namespace brevant::ShowCheck {

namespace {

// One row serves both directions, code to name and name to code. The view points at a string
// literal, so it stays valid for the whole run.
struct CodeName {
    Code code;
    std::string_view name;
};

// The size must be changed together with the rows. Too many rows do not compile, but too few do,
// leaving trailing entries with an empty name. The names are part of Finding::id(), so renaming
// one changes the ids built from it.
constexpr std::array<CodeName, 72> codeNames{{
    {Code::fileMissing, "fileMissing"},
    {Code::hiddenLaneFileMissing, "hiddenLaneFileMissing"},
    {Code::trackUnreadable, "trackUnreadable"},
    {Code::trackRegionTooShort, "trackRegionTooShort"},
    {Code::cueHasNoAudio, "cueHasNoAudio"},
    {Code::cuePlaysNowhere, "cuePlaysNowhere"},
    {Code::cueSilent, "cueSilent"},
    {Code::laneLeftSoloed, "laneLeftSoloed"},
    {Code::laneOutsideRegion, "laneOutsideRegion"},
    {Code::timecodeOverlap, "timecodeOverlap"},
    {Code::preRollWithoutTimecode, "preRollWithoutTimecode"},
    {Code::generatedLaneStale, "generatedLaneStale"},
    {Code::preRollClickWithoutGrid, "preRollClickWithoutGrid"},
    {Code::preRollClickNoClickLane, "preRollClickNoClickLane"},
    {Code::guideVoiceMissing, "guideVoiceMissing"},
    {Code::liveClickWithoutGrid, "liveClickWithoutGrid"},
    {Code::liveClickNoClickLane, "liveClickNoClickLane"},
    {Code::sectionJumpWithoutGrid, "sectionJumpWithoutGrid"},
    {Code::sectionKeyClash, "sectionKeyClash"},
    {Code::trackTriggersOff, "trackTriggersOff"},
    {Code::trackOSCTriggersOff, "trackOSCTriggersOff"},
    {Code::playlistEmpty, "playlistEmpty"},
    {Code::playlistTitleMissing, "playlistTitleMissing"},
    {Code::playlistPlaysNowhere, "playlistPlaysNowhere"},
    {Code::showEmpty, "showEmpty"},
    {Code::allTracksSkipped, "allTracksSkipped"},
    {Code::showNeverSaved, "showNeverSaved"},
    {Code::outputDeviceMissing, "outputDeviceMissing"},
    {Code::runningOnBackupDevice, "runningOnBackupDevice"},
    {Code::routingFitted, "routingFitted"},
    {Code::backupDeviceMissing, "backupDeviceMissing"},
    {Code::backupDeviceLacksChannels, "backupDeviceLacksChannels"},
    {Code::backupRoutingCollidesWithLTC, "backupRoutingCollidesWithLTC"},
    {Code::chasing, "chasing"},
    {Code::chaseInputMissing, "chaseInputMissing"},
    {Code::chaseAppNotRunning, "chaseAppNotRunning"},
    {Code::midiTriggersNowhere, "midiTriggersNowhere"},
    {Code::midiTriggerDestinationMissing, "midiTriggerDestinationMissing"},
    {Code::midiTriggerOutputOff, "midiTriggerOutputOff"},
    {Code::timecodeOutputOff, "timecodeOutputOff"},
    {Code::oscTriggersNowhere, "oscTriggersNowhere"},
    {Code::timecodeNowhere, "timecodeNowhere"},
    {Code::timecodeDestinationMissing, "timecodeDestinationMissing"},
    {Code::midiClockNowhere, "midiClockNowhere"},
    {Code::midiClockDestinationMissing, "midiClockDestinationMissing"},
    {Code::ltcDeviceMissing, "ltcDeviceMissing"},
    {Code::ltcChannelConflict, "ltcChannelConflict"},
    {Code::ltcChannelUnavailable, "ltcChannelUnavailable"},
    {Code::laneOutputCollidesWithLTC, "laneOutputCollidesWithLTC"},
    {Code::rowChannelsOverlap, "rowChannelsOverlap"},
    {Code::lanesFollowUnroutedMain, "lanesFollowUnroutedMain"},
    {Code::laneUnrouted, "laneUnrouted"},
    {Code::limiterOffWithBoost, "limiterOffWithBoost"},
    {Code::oscListenerDown, "oscListenerDown"},
    {Code::oscFeedbackDown, "oscFeedbackDown"},
    {Code::oscTriggerOutputDown, "oscTriggerOutputDown"},
    {Code::remoteListenerDown, "remoteListenerDown"},
    {Code::packageChecking, "packageChecking"},
    {Code::packageCheckFailed, "packageCheckFailed"},
    {Code::packageShowChanged, "packageShowChanged"},
    {Code::packageFilesMissing, "packageFilesMissing"},
    {Code::packageFilesChanged, "packageFilesChanged"},
    {Code::packageFilesAdded, "packageFilesAdded"},
    {Code::packageRendersDiffer, "packageRendersDiffer"},
    {Code::linkMainLost, "linkMainLost"},
    {Code::linkNotConnected, "linkNotConnected"},
    {Code::linkDenied, "linkDenied"},
    {Code::linkShowDiffers, "linkShowDiffers"},
    {Code::linkSuspended, "linkSuspended"},
    {Code::linkNotFollowing, "linkNotFollowing"},
    {Code::linkNoBackup, "linkNoBackup"},
    {Code::linkProblem, "linkProblem"},
}};

const std::string leftQuote = "\u201C";
const std::string rightQuote = "\u201D";

} // namespace

// The range check keeps a number outside 0 to 2 from being cast to a Severity with no meaning.
// evaluate() sorts by the same numbers, lowest first.
std::optional<Severity> severityFromRaw(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<Severity>(raw);
}

const std::vector<Code>& allCodes()
{
    // Built on the first call, in table order, and then reused; initialising a local static is
    // thread-safe, so callers may hold the reference.
    static const std::vector<Code> codes = [] {
        std::vector<Code> all;
        for (const auto& entry : codeNames)
            all.push_back(entry.code);
        return all;
    }();
    return codes;
}

std::string_view codeName(Code code)
{
    // A code without a row gives an empty name, so a new code needs a row before its ids can be
    // told apart.
    for (const auto& entry : codeNames)
        if (entry.code == code)
            return entry.name;
    return {};
}

std::optional<Code> codeFromName(std::string_view name)
{
    for (const auto& entry : codeNames)
        if (entry.name == name)
            return entry.code;
    return std::nullopt;
}

// Joins code name, track and subject with '#'. Code chasing with neither track nor subject gives
// "chasing#-#"; the "-" keeps the three parts in place.
std::string Finding::id() const
{
    std::string text(codeName(code));
    text += '#';
    text += trackID ? trackID->toString() : std::string("-");
    text += '#';
    if (subject)
        text += *subject;
    return text;
}

// Prefers the chosen device, then the backup, and counts a device only if it is in outputDevices.
// An empty result means either that no device was chosen or that neither is connected.
std::optional<std::string> Environment::effectiveOutputDeviceUID() const
{
    if (!outputDeviceUID)
        return std::nullopt;
    auto connected = [this](const std::string& uid) {
        return std::any_of(outputDevices.begin(), outputDevices.end(),
                           [&](const DeviceInfo& device) { return device.uid == uid; });
    };
    if (connected(*outputDeviceUID))
        return outputDeviceUID;
    if (backupOutputDeviceUID && connected(*backupOutputDeviceUID))
        return backupOutputDeviceUID;
    return std::nullopt;
}

bool Environment::onBackupDevice() const
{
    if (!outputDeviceUID || !backupOutputDeviceUID)
        return false;
    // Tries the device the routing is for, then the one the settings lead to, then the system
    // default. If the chosen device A is unplugged, backup B is connected and no routing device is
    // set, the second step yields B and the result is true.
    std::optional<std::string> playing = routingDeviceUID;
    if (!playing)
        playing = effectiveOutputDeviceUID();
    if (!playing)
        playing = systemDefaultDeviceUID;
    return playing && *playing == *backupOutputDeviceUID;
}

bool audioFileExists(const FileUrl& url)
{
    if (url.path().empty())
        return false;
    // The error_code overload reports a failed lookup as false instead of throwing. A directory is
    // not a regular file, so it gives false too.
    std::error_code error;
    return std::filesystem::is_regular_file(url.path(), error) && !error;
}

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

std::string oneDecimal(double value)
{
    // Infinity and NaN are shown as 0.0 so that they do not end up as words in a sentence.
    if (!std::isfinite(value))
        value = 0;
    std::array<char, 64> buffer{};
    // std::to_chars ignores the locale, so 12.34 becomes "12.3" with a point everywhere. A number
    // too long for 64 characters fails and gives "0.0".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    if (result.ec != std::errc())
        return "0.0";
    return std::string(buffer.data(), result.ptr);
}

std::string channelNumber(std::int64_t channel, std::int64_t plus)
{
    // Adding as unsigned avoids signed overflow at the top of the range: the largest int64 plus 1
    // prints as 9223372036854775808. Negative channels need signed arithmetic to print properly,
    // so -1 plus 1 gives "0".
    if (channel >= 0)
        return std::to_string(static_cast<std::uint64_t>(channel) + static_cast<std::uint64_t>(plus));
    return std::to_string(channel + plus);
}

bool covers(const RowRoute& route, std::int64_t channel)
{
    if (channel < route.channel)
        return false;
    // channel is at least route.channel here, so the unsigned difference is the true distance even
    // where a signed one would overflow. A route at 4 with width 2 covers 4 and 5; channel 6 has
    // offset 2 and is outside.
    const auto offset = static_cast<std::uint64_t>(channel) - static_cast<std::uint64_t>(route.channel);
    return offset < static_cast<std::uint64_t>(route.width());
}

// Two unbroken ranges meet exactly when the start of one lies inside the other, so two tests are
// enough.
bool routesIntersect(const RowRoute& a, const RowRoute& b)
{
    return covers(a, b.channel) || covers(b, a.channel);
}

// Converts to one-based numbers: a stereo route at channel 0 reads "channels 1-2".
std::string channelText(const RowRoute& route)
{
    if (route.stereo)
        return "channels " + channelNumber(route.channel, 1) + "-" + channelNumber(route.channel, 2);
    return "channel " + channelNumber(route.channel, 1);
}

std::string channelCount(std::int64_t count)
{
    return decimal(count) + " output channel" + (count == 1 ? "" : "s");
}

// Puts "and" before the last item, as in "A, B and C", without quotes. Writing the bound as i + 1
// < size leaves the last item for the return line.
std::string listed(const std::vector<std::string>& items)
{
    if (items.empty())
        return {};
    if (items.size() == 1)
        return items.front();
    std::string text;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += items[i];
    }
    return text + " and " + items.back();
}

// Quotes every name without a limit; the set supplies them sorted and free of duplicates.
std::string list(const std::set<std::string>& items)
{
    std::string text;
    for (const auto& name : items) {
        if (!text.empty())
            text += ", ";
        text += leftQuote + name + rightQuote;
    }
    return text;
}

// Only the first limit items are read as text; the rest just add to the count. Callers may
// therefore pad the vector with blanks beyond the limit, as timecodeOverlapFindings does.
std::string names(const std::vector<std::string>& items, std::size_t limit)
{
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i > 0)
            text += ", ";
        text += leftQuote + items[i] + rightQuote;
    }
    if (items.size() > limit)
        text += " and " + decimal(static_cast<std::int64_t>(items.size() - limit)) + " more";
    return text;
}

std::string paths(const std::vector<BackupPackage::Issue>& issues, std::size_t limit)
{
    std::vector<std::string> items;
    items.reserve(issues.size());
    for (const auto& issue : issues)
        items.push_back(issue.path);
    return names(items, limit);
}

std::vector<Finding> evaluate(const Show& show, const Environment& env)
{
    // The families read the main route from the show, so the environment's values are written into
    // a copy first. Passing show itself to a family would check it against its own stored route.
    Show copy = show;
    copy.storedMainRoute = env.mainRoute;
    copy.mainRouted = env.mainRouted;

    std::vector<Finding> all;
    // Takes each family's result by value and moves the findings out of it, so their strings need
    // not be copied.
    auto append = [&all](std::vector<Finding> found) {
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    };
    append(trackFindings(copy, env));
    append(showFindings(copy, env));
    append(audioFindings(copy, env));
    append(routingFindings(copy, env));
    append(midiFindings(copy, env));
    append(oscFindings(copy, env));
    append(chaseFindings(copy, env));
    append(timecodeOverlapFindings(copy, env));
    append(keyFindings(copy, env));
    append(packageFindings(env));
    append(linkFindings(env));
    // The sort must be stable: findings of equal severity keep the order of the calls above, and
    // within the cue checks the order of the show.
    std::stable_sort(all.begin(), all.end(), [](const Finding& a, const Finding& b) {
        return static_cast<int>(a.severity) < static_cast<int>(b.severity);
    });
    return all;
}

} // namespace brevant::ShowCheck
