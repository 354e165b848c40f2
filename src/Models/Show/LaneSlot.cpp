/*
 * Names a lane slot for display and converts it to and from JSON. Reading accepts the older
 * "route" key, while writing produces "routing" alone, so a slot read from the older form is saved
 * in the newer one.
 */
#include "Models/Show/LaneSlot.h"

#include "Models/Common/RecordCoding.h"

namespace brevant {

std::string LaneSlot::displayName(std::int64_t index) const
{
    if (!name.empty())
        return name;
    return "Lane " + std::to_string(index + 1);
}

LaneSlot LaneSlot::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "lane slot");
    LaneSlot slot;
    // A slot stored without an identifier gets a new random one on each read, so nothing can refer
    // to it until it is saved.
    slot.id = reader.value<Uuid>("id", Uuid::random());
    slot.name = reader.value<std::string>("name", {});
    slot.colorHex = reader.optional<std::string>("colorHex");
    // When both keys are present, "routing" wins and "route" is not consulted.
    if (auto routing = reader.optional<LaneRouting>("routing"))
        slot.routing = *routing;
    else if (auto route = reader.optional<RowRoute>("route"))
        slot.routing = LaneRouting::channels(*route);
    slot.hiddenInShowMode = reader.value<bool>("hiddenInShowMode", false);
    slot.matchTargetLufs = json::readOptionalNumber(reader, "matchTargetLufs");
    slot.role = reader.tolerant<GeneratedAudio::Kind>("role");
    return slot;
}

json::Json LaneSlot::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("name", name);
    writer.setIfPresent("colorHex", colorHex);
    writer.set("routing", routing);
    writer.set("hiddenInShowMode", hiddenInShowMode);
    writer.setIfPresent("matchTargetLufs", matchTargetLufs);
    writer.setIfPresent("role", role);
    return writer.take();
}

} // namespace brevant
