#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "App/Link/LinkMessage.h"

namespace brevant {

// One frame of the link: a 4-byte big-endian length (kind byte plus payload), a kind byte
// (0 message as JSON, 1 raw chunk) and the payload.
struct LinkFrame {
    using Chunk = std::vector<std::uint8_t>;

    std::variant<LinkMessage, Chunk> value;

    static constexpr std::uint32_t maxLength = 8 * 1024 * 1024;

    bool operator==(const LinkFrame&) const = default;

    // The frame's bytes; none for a message that cannot be encoded (a non-finite number), which
    // is then not sent at all rather than sent empty.
    std::optional<std::string> encoded() const;
    static std::string frameBytes(std::uint8_t kind, const std::string& payload);
    // A state message's frame, byte for byte what `encoded()` gives, written without building a
    // JSON value first: a main sends one on every tick and every change.
    static std::optional<std::string> stateFrame(const LinkState& state);

    // Cuts a byte stream into frames. A partial frame waits for more bytes; a length of 0 or
    // above the limit, or another kind byte, fails the stream. Message frames that do not read
    // as a message are dropped.
    class Decoder {
    public:
        enum class Failure { badLength, unknownKind };

        // Frames up to `limit` bytes of length (the link lowers it before admission).
        explicit Decoder(std::uint32_t limit = maxLength) : limit_(limit) {}
        void setLimit(std::uint32_t limit) { limit_ = limit; }
        std::uint32_t limit() const { return limit_; }

        struct Result {
            std::vector<LinkFrame> frames;
            std::optional<Failure> failure; // when set, `frames` is empty and the stream is over
        };
        Result feed(const char* data, std::size_t size);
        Result feed(const std::string& bytes) { return feed(bytes.data(), bytes.size()); }
        std::size_t buffered() const { return buffer_.size() - start_; }

    private:
        std::string buffer_;
        std::size_t start_ = 0;
        std::uint32_t limit_;
    };
};

} // namespace brevant
