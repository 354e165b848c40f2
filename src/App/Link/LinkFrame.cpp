#include "App/Link/LinkFrame.h"

namespace brevant {

std::string LinkFrame::frameBytes(std::uint8_t kind, const std::string& payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size() + 1);
    std::string out;
    out.reserve(payload.size() + 5);
    out.push_back(static_cast<char>(length >> 24));
    out.push_back(static_cast<char>(length >> 16));
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length));
    out.push_back(static_cast<char>(kind));
    out += payload;
    return out;
}

std::optional<std::string> LinkFrame::encoded() const
{
    if (const auto* chunk = std::get_if<Chunk>(&value))
        return frameBytes(1, std::string(chunk->begin(), chunk->end()));
    const auto text = encodeLinkMessage(std::get<LinkMessage>(value));
    if (!text)
        return std::nullopt;
    return frameBytes(0, *text);
}

LinkFrame::Decoder::Result LinkFrame::Decoder::feed(const char* data, std::size_t size)
{
    // Consumed bytes are dropped from the front only now and then, so feeding byte by byte
    // stays linear.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(data, size);
    Result result;
    for (;;) {
        const std::size_t available = buffer_.size() - start_;
        if (available < 4)
            break;
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
        const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
        if (length == 0 || length > limit_) {
            result.frames.clear();
            result.failure = Failure::badLength;
            return result;
        }
        if (available < std::size_t(length) + 4)
            break;
        const unsigned char kind = p[4];
        const char* payload = buffer_.data() + start_ + 5;
        const std::size_t payloadSize = length - 1;
        start_ += std::size_t(length) + 4;
        if (kind == 1) {
            result.frames.push_back({Chunk(payload, payload + payloadSize)});
        } else if (kind == 0) {
            if (auto message = decodeLinkMessage(std::string_view(payload, payloadSize)))
                result.frames.push_back({std::move(*message)});
        } else {
            result.frames.clear();
            result.failure = Failure::unknownKind;
            return result;
        }
    }
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return result;
}

} // namespace brevant
