#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Models/Show/Routing.h"
#include "Models/Show/Show.h"
#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant {

class AudioDeviceCatalogue;

// One routing row of the matrix: the main mix, a lane slot or the playlist row.
struct MatrixRow {
    std::optional<std::int64_t> laneIndex; // none: the main or playlist row
    bool isPlaylist = false;
    std::string label;
    LaneRouting routing;
    std::optional<RowRoute> mainDestination; // the main route while the main mix is on
    bool mainStereo = true;
    std::optional<std::string> fileHint;

    // The lane index, -1 for the main row, -2 for the playlist row.
    std::int64_t id() const;
    bool isMainRow() const { return !laneIndex && !isPlaylist; }
    bool followsMain() const { return routing.isMain(); }
    // The row's width: its own pair flag, or the main route's while it follows the main mix.
    bool stereo() const { return routing.isMain() ? mainStereo : routing.stereo(); }

    bool operator==(const MatrixRow&) const = default;
};

// What the matrix is derived from, read afresh on every evaluation.
struct RoutingMatrixInputs {
    const Show* show = nullptr;
    std::optional<std::string> outputDeviceUID;
    std::optional<std::string> backupOutputDeviceUID;
    bool ltcEnabled = false;
    std::optional<std::string> ltcDeviceUID;
    std::int64_t ltcChannel = 0;
    std::vector<AudioDevice> devices; // the listed output devices
    bool showsBackup = false;
    const AudioDeviceCatalogue* catalogue = nullptr; // default output device, UID lookups
};

// Which device the matrix shows, the routing it plays and the rows drawn for it. Pure over its
// inputs; nothing is cached beyond one evaluation.
class RoutingMatrixModel {
public:
    // A stored device key may claim any channel count: the columns stop at the routing's own
    // channel limit.
    static constexpr std::int64_t maxColumns = RowRoute::maxChannel + 1;
    static constexpr double labelWidth = 168;
    static constexpr double widthColumn = 68 + 8;
    static constexpr double mainColumn = 44;
    static constexpr double cellWidth = 28;

    explicit RoutingMatrixModel(RoutingMatrixInputs inputs);

    const RoutingMatrixInputs& inputs() const { return in_; }
    const Show& show() const { return *in_.show; }

    DeviceKey keyForUID(const std::string& uid) const;
    std::optional<DeviceKey> mainKey() const;
    std::optional<DeviceKey> shownKey() const;
    // The listed device that is shown.
    std::optional<AudioDevice> device() const;
    std::int64_t channelCount() const;
    double gridWidth() const;
    OutputRouting shownRouting() const;
    std::vector<MatrixRow> rows() const;
    std::optional<std::string> fileHint(std::int64_t index, bool stereo) const;
    bool ltcOnThisDevice() const;
    std::optional<AudioDeviceID> resolve(const std::optional<std::string>& uid) const;

    RoutingTable::Source source() const;
    // The explanation of where the shown routing comes from.
    std::string sourceText() const;
    // The device line of the header: the name, else the warning; `isWarning` tells which.
    std::string deviceStatus(bool& isWarning) const;
    // The LTC row's subtitle, and whether it warns.
    std::string ltcSubtitle(bool& isWarning) const;
    // The LTC channel shares one the shown routing plays on.
    bool ltcSharesChannel() const;
    // Whether the LTC note under the matrix is shown.
    bool showsLtcNote() const;

private:
    std::optional<AudioDeviceID> defaultOutput() const;

    RoutingMatrixInputs in_;
};

// The subtitle of a routing row and whether it warns; none when it has nothing to say.
std::optional<std::string> matrixRowSubtitle(const MatrixRow& row, bool& isWarning);

// What a click asks of a row, as the row's new routing.
namespace MatrixClicks {
// A channel cell: the cell carrying the row's first channel unroutes it (keeping its width),
// any other routes it there with its width.
LaneRouting channel(const MatrixRow& row, std::int64_t channel);
// The main-mix cell of a lane or playlist row.
LaneRouting mainCell(const MatrixRow& row);
// The mono/stereo switch.
LaneRouting width(const MatrixRow& row, bool stereo, std::int64_t channelCount);
// Stereo rows can't start a pair on the last channel.
bool channelDisabled(const MatrixRow& row, std::int64_t channel, std::int64_t channelCount);
} // namespace MatrixClicks

namespace RoutingMatrixWriter {
// The show with `row` set to `routing` on the routing `device` plays; none when nothing changes
// (an unchanged value, or a lane index outside the layout).
std::optional<Show> write(const Show& show, const MatrixRow& row, const LaneRouting& routing,
                          const std::optional<DeviceKey>& device, bool isMainDevice);
} // namespace RoutingMatrixWriter

} // namespace brevant
