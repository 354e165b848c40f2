/*
 * Fills the shared fields once; the failure text is copied before name and reason are moved away.
 */
#include "Catching/AudioGraphException.h"

#include <utility>

namespace brevant {

AudioGraphException::AudioGraphException(std::string name, std::optional<std::string> reason)
{
    std::string text = reason ? *reason : name;
    fields_ = std::make_shared<const Fields>(Fields{std::move(name), std::move(reason), std::move(text)});
}

} // namespace brevant
