#pragma once

#include <utility>

namespace brevant {

// Assigns a value `owner` publishes and sends its change signal (declared by `owner` or a base of
// it) when the value changed; true then.
template <typename Owner, typename Sender, typename T>
bool assignPublished(Owner& owner, T& field, T value, void (Sender::*changed)())
{
    if (field == value)
        return false;
    field = std::move(value);
    emit(owner.*changed)();
    return true;
}

} // namespace brevant
