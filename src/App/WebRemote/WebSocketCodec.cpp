/*
 * Cuts HTTP request heads and WebSocket frames from the front of a byte buffer and builds the
 * bytes of the answers. Both parsers report how many bytes they used, so the caller can drop them
 * and go on with the rest. An empty result means too few bytes or unusable ones; for frames,
 * isUnparseable tells the two apart. For an upgrade, isWebSocketUpgrade shows that a request asks
 * for one, checkHandshake judges it, and upgradeResponse builds the answer from its key.
 */
#include "App/WebRemote/WebSocketCodec.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QUtf8StringView>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brevant::WebSocketCodec {
namespace {

// Length of the space separator or tab that starts `text` (UTF-8), 0 when there is none.
std::size_t leadingSpace(std::string_view text)
{
    if (text.empty())
        return 0;
    // Plain char may be signed, and a byte such as 0xC2 would then never equal the constants
    // below.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text[0] == ' ' || text[0] == '\t')
        return 1;
    if (text.size() >= 2 && b(0) == 0xC2 && b(1) == 0xA0)
        return 2;
    if (text.size() >= 3) {
        if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80)
            return 3; // U+1680
        // U+2003, for example, is E2 80 83, and 83 lies between 80 and 8A.
        if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xAF))
            return 3; // U+2000-200A, U+202F
        if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F)
            return 3; // U+205F
        if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80)
            return 3; // U+3000
    }
    return 0;
}

// Tries the last one, two and three bytes and accepts a length only when a single space fills it
// exactly. For "a" followed by C2 A0 the last byte alone is no space but the last two are, so the
// result is 2.
std::size_t trailingSpace(std::string_view text)
{
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
        if (text.size() >= n && leadingSpace(text.substr(text.size() - n)) == n)
            return n;
    return 0;
}

std::string_view trimmed(std::string_view text)
{
    // Each round takes one space, so mixed runs go too. Text made only of spaces ends empty, where
    // both helpers return 0. The result still points into the caller's bytes.
    while (const std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (const std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    return text;
}

std::string lower(std::string_view text)
{
    // ASCII text is lowered byte by byte without the round trip through QString, which other
    // letters need.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// Heads are ASCII in practice: checked eight bytes at a time before the full UTF-8 test.
bool isAscii(std::string_view text)
{
    std::size_t i = 0;
    // Thirteen bytes make one chunk and five single steps. memcpy is used because the address need
    // not be aligned for a 64-bit read. The mask picks the top bit of each byte, which is clear in
    // ASCII.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        if (chunk & 0x8080808080808080ULL)
            return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

std::uint8_t byteAt(std::string_view buffer, std::size_t i)
{
    return static_cast<std::uint8_t>(buffer[i]);
}

} // namespace

// Values 0x3 to 0x7 and 0xB to 0xF give none. parseFrame, isUnparseable and WebSocketReader all
// ask here, so they agree on which opcodes are bad.
std::optional<Opcode> opcode(std::uint8_t value)
{
    switch (value) {
    case 0x0:
        return Opcode::continuation;
    case 0x1:
        return Opcode::text;
    case 0x2:
        return Opcode::binary;
    case 0x8:
        return Opcode::close;
    case 0x9:
        return Opcode::ping;
    case 0xA:
        return Opcode::pong;
    default:
        return std::nullopt;
    }
}

// The comparison is exact and parseRequest stores names in lower case, so `name` must be lower
// case as well.
std::optional<std::string> Request::header(const std::string& name) const
{
    // The later of two lines with one name wins.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (it->first == name)
            return it->second;
    return std::nullopt;
}

// Tells only that an upgrade is wanted. The key may still be empty or malformed here;
// checkHandshake decides that, so a bad upgrade can be told from an ordinary request.
bool Request::isWebSocketUpgrade() const
{
    const auto upgrade = header("upgrade");
    return upgrade && lower(*upgrade) == "websocket" && header("sec-websocket-key").has_value();
}

std::optional<Parsed<Request>> parseRequest(std::string_view buffer)
{
    const auto end = buffer.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    // The head stops before the blank line, so its last line has no CRLF of its own. That is why
    // the searches below treat npos as "up to the end".
    const std::string_view head = buffer.substr(0, end);
    if (!isAscii(head) && !QUtf8StringView(head.data(), static_cast<qsizetype>(head.size())).isValidUtf8())
        return std::nullopt;
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    std::vector<std::string_view> words;
    // Stops after two words, so the protocol version is not looked at. Empty words are skipped:
    // "GET  /ws HTTP/1.1" with two spaces still gives "GET" and "/ws".
    for (std::size_t at = 0; at <= requestLine.size() && words.size() < 2;) {
        const auto space = requestLine.find(' ', at);
        const auto word = requestLine.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
        if (!word.empty())
            words.push_back(word);
        if (space == std::string_view::npos)
            break;
        at = space + 1;
    }
    if (words.size() < 2)
        return std::nullopt;
    Parsed<Request> parsed;
    parsed.value.method = std::string(words[0]);
    parsed.value.path = std::string(words[1]);
    // Each header line follows a line feed, so the count is never too small: a request line and
    // two headers hold two.
    parsed.value.headers.reserve(static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n')));
    std::size_t at = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        const auto next = head.find("\r\n", at);
        const std::string_view line =
            head.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        at = next == std::string_view::npos ? head.size() : next + 2;
        // Only the first colon splits, so "Host: localhost:8080" keeps its port in the value. A
        // line without a colon is dropped and the rest of the head still counts.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        parsed.value.headers.emplace_back(lower(trimmed(line.substr(0, colon))), trimmed(line.substr(colon + 1)));
    }
    // The 4 is the blank line's CRLF CRLF. Bytes after it, such as a body, stay in the buffer.
    parsed.consumed = end + 4;
    return parsed;
}

QByteArray httpResponse(std::string_view status, std::string_view contentType, const QByteArray& body,
                        std::string_view extraHeaders, bool withBody)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(160 + body.size()));
    out.append("HTTP/1.1 ").append(status.data(), static_cast<qsizetype>(status.size()));
    out.append("\r\nContent-Type: ").append(contentType.data(), static_cast<qsizetype>(contentType.size()));
    out.append("\r\nContent-Length: ").append(QByteArray::number(body.size())).append("\r\n");
    // Inserted as given, between two complete lines; a missing CRLF at its end would run into
    // Cache-Control.
    out.append(extraHeaders.data(), static_cast<qsizetype>(extraHeaders.size()));
    out.append("Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    if (withBody)
        out.append(body);
    return out;
}

bool hasToken(std::string_view value, std::string_view token)
{
    const std::string wanted = lower(token);
    std::size_t at = 0;
    // With `at` equal to the size, substr still gives an empty piece, so an empty value or a
    // trailing comma is handled. "keep-alive, Upgrade" yields "keep-alive" and "upgrade"; pieces
    // are compared whole, so a longer word that contains the token does not match.
    while (at <= value.size()) {
        const auto comma = value.find(',', at);
        const auto piece = value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        if (lower(trimmed(piece)) == wanted)
            return true;
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    return false;
}

bool isValidKey(std::string_view key)
{
    // 16 bytes in base64 are 22 characters and "==".
    if (key.size() != 24 || key.substr(22) != "==")
        return false;
    const auto isBase64 = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    return std::all_of(key.begin(), key.begin() + 22, isBase64);
}

Handshake checkHandshake(const Request& request)
{
    const auto host = request.header("host");
    const auto connection = request.header("connection");
    const auto key = request.header("sec-websocket-key");
    // These tests come before the version, so a request that breaks both rules is reported as
    // malformed. A missing version counts as unsupported.
    if (request.method != "GET" || !host || host->empty() || !connection || !hasToken(*connection, "upgrade") || !key
        || !isValidKey(*key))
        return Handshake::malformed;
    const auto version = request.header("sec-websocket-version");
    if (!version || *version != "13")
        return Handshake::unsupportedVersion;
    return Handshake::valid;
}

std::string acceptValue(std::string_view key)
{
    QByteArray input(key.data(), static_cast<qsizetype>(key.size()));
    // The hash covers the key's base64 text as sent, not its 16 decoded bytes. SHA-1 gives 20
    // bytes, which make the 28 characters.
    input.append("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return QCryptographicHash::hash(input, QCryptographicHash::Sha1).toBase64().toStdString();
}

// The key is not checked here, so checkHandshake has to accept the request first.
QByteArray upgradeResponse(std::string_view key)
{
    QByteArray out("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n");
    out.append("Sec-WebSocket-Accept: ").append(acceptValue(key).c_str()).append("\r\n\r\n");
    return out;
}

// Writes one whole, unmasked message: the final bit is set on each frame and the mask bit is left
// clear, as RFC 6455 asks of a server.
QByteArray encodeFrame(Opcode op, const QByteArray& payload)
{
    const auto size = static_cast<std::uint64_t>(payload.size());
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size + 10));
    out.append(static_cast<char>(0x80 | static_cast<std::uint8_t>(op)));
    // The shortest length form is chosen. A payload of 300 bytes is written as 126, 0x01, 0x2C,
    // high byte first.
    if (size <= 125) {
        out.append(static_cast<char>(size));
    } else if (size <= 65535) {
        out.append(static_cast<char>(126));
        out.append(static_cast<char>(size >> 8));
        out.append(static_cast<char>(size & 0xFF));
    } else {
        out.append(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(static_cast<char>((size >> shift) & 0xFF));
    }
    out.append(payload);
    return out;
}

std::optional<Parsed<Frame>> parseFrame(std::string_view buffer)
{
    if (buffer.size() < 2)
        return std::nullopt;
    const auto op = opcode(byteAt(buffer, 0) & 0x0F);
    if (!op)
        return std::nullopt;
    const bool masked = (byteAt(buffer, 1) & 0x80) != 0;
    const std::uint8_t form = byteAt(buffer, 1) & 0x7F;
    // Values up to 125 are the length itself; 126 and 127 announce a length in the next 2 or 8
    // bytes.
    std::uint64_t length = form;
    std::size_t header = 2;
    if (form == 127) {
        if (buffer.size() < 10)
            return std::nullopt;
        length = 0;
        for (std::size_t i = 2; i < 10; ++i)
            length = (length << 8) | byteAt(buffer, i);
        // Tested before any arithmetic: a hostile length never reaches an allocation.
        if (length > maxLongPayload)
            return std::nullopt;
        header = 10;
    } else if (form == 126) {
        if (buffer.size() < 4)
            return std::nullopt;
        length = (std::uint64_t{byteAt(buffer, 2)} << 8) | byteAt(buffer, 3);
        header = 4;
    }
    const std::size_t key = masked ? 4 : 0;
    // Cannot overflow: the length is at most maxLongPayload here, or 65535 in the shorter forms.
    const std::size_t total = header + key + static_cast<std::size_t>(length);
    if (buffer.size() < total)
        return std::nullopt;
    Parsed<Frame> parsed;
    parsed.value.fin = (byteAt(buffer, 0) & 0x80) != 0;
    parsed.value.opcode = *op;
    // Reserved bits and a missing mask are reported rather than refused; WebSocketReader turns
    // them into failures.
    parsed.value.reserved = static_cast<std::uint8_t>((byteAt(buffer, 0) >> 4) & 0x07);
    parsed.value.masked = masked;
    // A deep copy, so unmasking below leaves the caller's buffer as it was and a later call can
    // parse it again.
    parsed.value.payload = QByteArray(buffer.data() + header + key, static_cast<qsizetype>(length));
    if (masked) {
        const char* mask = buffer.data() + header;
        char* data = parsed.value.payload.data();
        const std::size_t n = static_cast<std::size_t>(length);
        std::size_t i = 0;
        // Eight bytes at a time with the key repeated; the tail byte by byte.
        const char repeated[8] = {mask[0], mask[1], mask[2], mask[3], mask[0], mask[1], mask[2], mask[3]};
        std::uint64_t wide;
        std::memcpy(&wide, repeated, 8);
        // Key and data are both loaded with memcpy, so the XOR pairs the same bytes whatever the
        // byte order of the machine.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, data + i, 8);
            chunk ^= wide;
            std::memcpy(data + i, &chunk, 8);
        }
        // `i` is a multiple of 8 here, so i % 4 goes on at the right key byte. With 13 bytes, the
        // last five use key bytes 0, 1, 2, 3, 0.
        for (; i < n; ++i)
            data[i] = static_cast<char>(data[i] ^ mask[i % 4]);
    }
    parsed.consumed = total;
    return parsed;
}

// Repeats parseFrame's tests for opcode and length and has to change along with them. False also
// covers a buffer still too short to judge.
bool isUnparseable(std::string_view buffer)
{
    if (buffer.size() < 2)
        return false;
    if (!opcode(byteAt(buffer, 0) & 0x0F))
        return true;
    // The shorter forms reach 65535 at most, below maxLongPayload, so only the 8-byte form can be
    // too long.
    if ((byteAt(buffer, 1) & 0x7F) != 127 || buffer.size() < 10)
        return false;
    std::uint64_t length = 0;
    for (std::size_t i = 2; i < 10; ++i)
        length = (length << 8) | byteAt(buffer, i);
    return length > maxLongPayload;
}

} // namespace brevant::WebSocketCodec
