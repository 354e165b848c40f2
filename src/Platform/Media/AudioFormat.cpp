/*
 * Makes planar buffers that check their format and size and take zeroed memory up front, then keep
 * the frame length within that capacity.
 */
#include "Platform/Media/AudioFormat.h"

#include <algorithm>
#include <new>

namespace brevant {

PcmBuffer::PcmBuffer(AudioFormat format, std::int64_t frameCapacity) : format_(format)
{
    // Both checks precede the casts to size_t, where a negative number would become a huge one.
    if (!format.isValid()) {
        throw MediaError("The audio format is not supported.");
    }
    if (frameCapacity < 0 || frameCapacity > maxFrameCount) {
        throw MediaError("The audio buffer size is not supported.");
    }
    // Translated so that callers meet one error type, MediaError.
    try {
        planes_.assign(static_cast<std::size_t>(format.channelCount),
                       std::vector<float>(static_cast<std::size_t>(frameCapacity), 0.0f));
    } catch (const std::bad_alloc&) {
        throw MediaError("There is not enough memory for the audio buffer.");
    }
    capacity_ = frameCapacity;
}

void PcmBuffer::setFrameLength(std::int64_t frames)
{
    length_ = std::clamp<std::int64_t>(frames, 0, capacity_);
}

} // namespace brevant
