#pragma once

// What must hold for any bytes a browser sends the web remote: the request-head parser and the
// frame reader never crash or read past the bytes, a stream read whole or in two pieces gives
// the same steps, and whatever the reader passes on keeps its limits (whole UTF-8 text, messages
// within the cap, control payloads of at most 125 bytes). Used by the fuzz target and the replay
// test; aborts on a broken rule so that the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <QUtf8StringView>

#include "App/WebRemote/WebSocketCodec.h"
#include "App/WebRemote/WebSocketReader.h"

namespace brevant::remotefuzz {

inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

inline constexpr std::size_t messageLimit = 4096;

struct Seen {
    WebSocketReader::Step::Kind kind;
    QByteArray payload;
    std::uint16_t code;
    bool operator==(const Seen&) const = default;
};

// Feeds `bytes` in pieces ending at each of `cuts` (and the end), dropping what each step consumed.
inline std::vector<Seen> readSteps(std::string_view bytes, const std::vector<std::size_t>& cuts)
{
    using Kind = WebSocketReader::Step::Kind;
    WebSocketReader reader(messageLimit);
    std::vector<Seen> seen;
    std::size_t consumed = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const std::size_t end : ends) {
        while (consumed <= end && !reader.failed()) {
            const auto step = reader.next(bytes.substr(consumed, end - consumed));
            if (!step)
                break;
            seen.push_back({step->kind, step->payload, step->code});
            if (step->kind == Kind::failure)
                return seen;
            require(step->consumed >= 2 && step->consumed <= end - consumed);
            consumed += step->consumed;
            const auto size = static_cast<std::size_t>(step->payload.size());
            switch (step->kind) {
            case Kind::text:
                require(size <= messageLimit);
                require(QUtf8StringView(step->payload.constData(), step->payload.size()).isValidUtf8());
                break;
            case Kind::binary:
                require(size <= messageLimit);
                break;
            case Kind::ping:
            case Kind::pong:
            case Kind::close:
                require(size <= WebSocketReader::maxControlPayload);
                break;
            case Kind::fragment:
                require(size == 0);
                break;
            case Kind::failure:
                break;
            }
        }
    }
    return seen;
}

inline void checkRemoteBytes(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // As the head of a request.
    if (const auto parsed = WebSocketCodec::parseRequest(bytes)) {
        require(parsed->consumed >= 4 && parsed->consumed <= size);
        require(bytes.substr(parsed->consumed - 4, 4) == "\r\n\r\n");
        const auto& request = parsed->value;
        const auto verdict = WebSocketCodec::checkHandshake(request);
        if (verdict == WebSocketCodec::Handshake::valid) {
            require(request.method == "GET");
            require(WebSocketCodec::isValidKey(*request.header("sec-websocket-key")));
            require(WebSocketCodec::acceptValue(*request.header("sec-websocket-key")).size() == 28);
        }
    }
    // As frames: the plain parser stays within the bytes.
    if (const auto frame = WebSocketCodec::parseFrame(bytes))
        require(frame->consumed <= size && static_cast<std::size_t>(frame->value.payload.size()) <= frame->consumed);
    // The reader, whole and cut at a point the input chooses.
    const auto whole = readSteps(bytes, {});
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    require(readSteps(bytes, {cut}) == whole);
}

} // namespace brevant::remotefuzz
