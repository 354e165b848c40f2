/*
 * Converts a setlist to and from JSON, keeping the cue order and removing repeated identifiers on
 * reading.
 */
#include "Models/Show/Setlist.h"

#include <unordered_set>

namespace brevant {

Setlist Setlist::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "setlist");
    Setlist setlist;
    setlist.id = reader.value<Uuid>("id", Uuid::random());
    setlist.name = reader.value<std::string>("name", {});
    const std::vector<Uuid> ids = reader.value<std::vector<Uuid>>("trackIDs", {});
    std::unordered_set<Uuid> seen;
    // insert reports whether the identifier is new, so A, B, A becomes A, B. The separate vector
    // is needed because the set has no order.
    for (const Uuid& id : ids)
        if (seen.insert(id).second)
            setlist.trackIDs.push_back(id);
    return setlist;
}

json::Json Setlist::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.set("name", name);
    writer.set("trackIDs", trackIDs);
    return writer.take();
}

} // namespace brevant
