#pragma once

#include <QByteArray>
#include <cstdint>
#include <utility>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// The web remote's own HTTP and WebSocket bytes (RFC 6455): request heads cut from a receive
// buffer, the few answers the server sends, and frames. Stateless; the server owns the buffers.
namespace WebSocketCodec {

struct Request {
    std::string method;
    std::string path; // verbatim: no decoding, query kept
    // Lower-case names and trimmed values in line order, flat: one allocation per value rather
    // than a tree node per header. Read through header(), where a later line wins.
    std::vector<std::pair<std::string, std::string>> headers;
    bool isWebSocketUpgrade() const;
    std::optional<std::string> header(const std::string& name) const;
};

enum class Opcode : std::uint8_t { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

struct Frame {
    bool fin = true;
    Opcode opcode = Opcode::text;
    QByteArray payload; // unmasked
    std::uint8_t reserved = 0; // the three reserved bits, low-aligned
    bool masked = false;
};

// What an upgrade request lacks, in the order RFC 6455 (4.2.1) lists the rules.
enum class Handshake { valid, malformed, unsupportedVersion };

template <class T>
struct Parsed {
    T value;
    std::size_t consumed = 0;
};

// Largest payload accepted in the 64-bit length form.
inline constexpr std::uint64_t maxLongPayload = 1048576;

std::optional<Opcode> opcode(std::uint8_t value);

// None until a whole head (ending in a blank line) is buffered, or when it is no UTF-8 or its
// request line has fewer than two words.
std::optional<Parsed<Request>> parseRequest(std::string_view buffer);
// `extraHeaders` are whole lines, each ending in CRLF. Without `withBody` (an answer to HEAD) the
// length of the body is announced but the body is left out.
QByteArray httpResponse(std::string_view status, std::string_view contentType, const QByteArray& body,
                        std::string_view extraHeaders = {}, bool withBody = true);
// Checks an upgrade request for the rules the upgrade header and key alone leave open: method
// GET, a Host, a Connection header naming "Upgrade", a key of 16 bytes in base64, version 13.
Handshake checkHandshake(const Request& request);
// Whether a comma-separated header value holds `token` (letter case aside).
bool hasToken(std::string_view value, std::string_view token);
bool isValidKey(std::string_view key);
// The 28-character Sec-WebSocket-Accept value of a key.
std::string acceptValue(std::string_view key);
QByteArray upgradeResponse(std::string_view key);

QByteArray encodeFrame(Opcode opcode, const QByteArray& payload);
std::optional<Parsed<Frame>> parseFrame(std::string_view buffer);
// Whether the buffer begins with a frame that can never parse (bad opcode, oversized length).
bool isUnparseable(std::string_view buffer);

} // namespace WebSocketCodec

} // namespace brevant
