#pragma once

#include <utility>

namespace brevant {

// Assigns a value `owner` publishes and sends its change signal when the value changed; true then.
template <typename Owner, typename T>
bool assignPublished(Owner& owner, T& field, T value, void (Owner::*changed)())
{
    if (field == value)
        return false;
    field = std::move(value);
    emit(owner.*changed)();
    return true;
}

} // namespace brevant
