// Reads any bytes as a show document. A document either fails with a reason or gives a show
// that keeps the lane layout, routes only to channels a device has, writes, and reads back as
// the same show and the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/Show/Show.h"
#include "Models/Show/ShowDocument.h"

namespace {

// Aborts rather than returns, because a crash is what makes libFuzzer keep the input; `what` goes
// to stderr first to tell which rule broke.
void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// The calls whose results are thrown away are made only so that a crash inside them shows up.
void checkShow(const brevant::Show& show)
{
    for (const brevant::Track& track : show.tracks) {
        require(track.lanes.size() == show.laneLayout.size(), "lane count follows the layout");
        // The size check above must come first: it keeps laneLayout[i] in range for each lane of
        // the track.
        for (std::size_t i = 0; i < track.lanes.size(); ++i)
            require(track.lanes[i].id == show.laneLayout[i].id, "lane carries its slot's identifier");
        (void)show.showModeLanes(track);
    }
    const brevant::RoutingTable table = show.routingTable();
    // These counts do not come from the document, so the show is also played on devices it may not
    // know. With 2 channels only 0 and 1 may be occupied; with 0 no channel is valid, so only the
    // row count is checked.
    for (const std::int64_t channels : {0, 1, 2, 8}) {
        const brevant::DeviceKey device{"fuzz", "Fuzz", channels};
        const brevant::OutputRouting played = table.playedRouting(device);
        require(played.lanes.size() == show.laneLayout.size(), "one routing row per slot");
        if (channels > 0)
            for (const std::int64_t c : played.occupiedChannels())
                require(c >= 0 && c < channels, "played channels lie inside the device");
    }
    // These devices come from the document itself, so the range is checked only where the channel
    // count is positive.
    for (const brevant::DeviceRouting& entry : show.deviceRoutings) {
        const brevant::OutputRouting played = table.playedRouting(entry.device);
        if (entry.device.channelCount > 0)
            for (const std::int64_t c : played.occupiedChannels())
                require(c >= 0 && c < entry.device.channelCount, "own routing lies inside the device");
    }
    (void)show.playOrder();
    (void)show.specialLaneIDs();
}

// The cue names of the document read in one piece or split at its cues; none when it fails.
std::optional<std::vector<std::string>> cueNames(std::string_view bytes, brevant::showdocument::Splitting splitting)
{
    try {
        std::vector<std::string> names;
        for (const brevant::Track& track : brevant::showdocument::read(bytes, splitting).tracks)
            names.push_back(track.name);
        return names;
    } catch (const brevant::json::DecodeError&) {
        // Only a decode error counts as a refusal; another kind of exception leaves the function
        // and ends the run.
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using brevant::showdocument::Splitting;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Two refusals compare equal as empty optionals, so both ways must refuse the same input or
    // give the same names in the same order.
    require(cueNames(bytes, Splitting::never) == cueNames(bytes, Splitting::always),
            "reading split at the cues agrees with reading in one piece");
    brevant::Show show;
    try {
        show = brevant::readShowDocument(bytes);
    } catch (const brevant::json::DecodeError&) {
        return 0;
    }
    checkShow(show);

    std::string written;
    try {
        written = brevant::writeShowDocument(show);
    } catch (const brevant::json::EncodeError& error) {
        // Failing here breaks a rule, unlike the refusal above: what the reader accepts, the
        // writer must be able to express.
        std::fprintf(stderr, "a show that was read cannot be written: %s\n", error.what());
        std::abort();
    }
    brevant::Show again;
    try {
        again = brevant::readShowDocument(written);
    } catch (const brevant::json::DecodeError& error) {
        std::fprintf(stderr, "a written show cannot be read: %s\n", error.what());
        std::abort();
    }
    require(again == show, "a written show reads back equal");
    require(brevant::showdocument::write(show, Splitting::always) == written, "split writing gives the same bytes");
    // Comparing bytes as well as shows catches output that differs although the shows compare
    // equal.
    require(brevant::writeShowDocument(again) == written, "a written show writes back the same bytes");
    return 0;
}
