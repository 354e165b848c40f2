#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brevant {

// The frames a browser sends on one WebSocket connection, held to the rules RFC 6455 sets for
// what a server reads: masked frames, no reserved bits, whole control frames of at most 125
// bytes, fragments of one message in order, text in UTF-8. Fragmented messages are put
// together; a message longer than the limit fails as soon as its length is known, before its
// bytes arrive. A plain value; the caller owns the buffer and drops the bytes it is told.
class WebSocketReader {
public:
    // Close codes of RFC 6455 (7.4.1).
    static constexpr std::uint16_t protocolError = 1002;
    static constexpr std::uint16_t invalidData = 1007;
    static constexpr std::uint16_t tooBig = 1009;
    static constexpr std::size_t maxControlPayload = 125;

    struct Step {
        enum class Kind { text, binary, ping, pong, close, fragment, failure };
        Kind kind = Kind::failure;
        // A whole message, or a control frame's payload; a fragment only consumes its bytes.
        QByteArray payload;
        std::uint16_t code = 0; // failure: the close code to answer with
        std::size_t consumed = 0;
    };

    explicit WebSocketReader(std::size_t maxMessage) : maxMessage_(maxMessage) {}

    // The next step from the front of `buffer`, one frame at a time; none while the bytes end
    // inside a frame. After a failure the reader stays failed.
    std::optional<Step> next(std::string_view buffer);
    bool failed() const { return failed_; }

private:
    std::optional<Step> fail(std::uint16_t code);

    std::size_t maxMessage_;
    bool failed_ = false;
    bool inMessage_ = false;
    bool messageIsText_ = false;
    QByteArray message_;
};

} // namespace brevant
