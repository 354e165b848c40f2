/*
 * Holds cues through shared pointers to constant objects, so a cue is never changed in place: set
 * and update put a new object in the slot, and other lists holding the old one keep seeing it.
 * Lookups by identifier scan from the front.
 */
#include "Models/Show/ShowTrackList.h"

namespace brevant {

TrackList::TrackList(std::vector<Track> tracks)
{
    items_.reserve(tracks.size());
    for (Track& track : tracks)
        items_.push_back(std::make_shared<const Track>(std::move(track)));
}

std::optional<std::size_t> TrackList::indexOf(const Uuid& id) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->id == id)
            return i;
    return std::nullopt;
}

// The pointer stays valid only while some list or pointer still holds that cue; replacing or
// erasing it here may end its life.
const Track* TrackList::find(const Uuid& id) const
{
    const auto index = indexOf(id);
    return index ? items_[*index].get() : nullptr;
}

void TrackList::set(std::size_t i, Track track)
{
    items_.at(i) = std::make_shared<const Track>(std::move(track));
}

void TrackList::update(std::size_t i, const std::function<void(Track&)>& edit)
{
    // The edit works on a copy, so an exception from it leaves the list as it was. An index out of
    // range throws before the edit runs.
    Track copy = *items_.at(i);
    edit(copy);
    if (!(copy == *items_[i]))
        items_[i] = std::make_shared<const Track>(std::move(copy));
}

bool TrackList::update(const Uuid& id, const std::function<void(Track&)>& edit)
{
    const auto index = indexOf(id);
    if (!index)
        return false;
    update(*index, edit);
    return true;
}

void TrackList::push_back(Track track)
{
    items_.push_back(std::make_shared<const Track>(std::move(track)));
}

void TrackList::insert(std::size_t position, Track track)
{
    // A position past the end appends, whereas erase ignores one.
    if (position > items_.size())
        position = items_.size();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position),
                  std::make_shared<const Track>(std::move(track)));
}

void TrackList::erase(std::size_t position)
{
    if (position < items_.size())
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
}

std::vector<Track> TrackList::toVector() const
{
    std::vector<Track> tracks;
    tracks.reserve(items_.size());
    for (const Pointer& track : items_)
        tracks.push_back(*track);
    return tracks;
}

bool TrackList::operator==(const TrackList& other) const
{
    if (items_.size() != other.items_.size())
        return false;
    // Equal pointers settle a pair at once; only differing ones need the costlier comparison of
    // contents.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] != other.items_[i] && !(*items_[i] == *other.items_[i]))
            return false;
    return true;
}

} // namespace brevant
