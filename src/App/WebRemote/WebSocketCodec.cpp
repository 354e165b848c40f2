#include "App/WebRemote/WebSocketCodec.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace brevant::WebSocketCodec {
namespace {

bool isSpace(char32_t c)
{
    // Horizontal tab and the Unicode space separators.
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

std::string trimmed(const QString& text)
{
    const auto codes = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codes.size();
    while (begin < end && isSpace(codes[begin]))
        ++begin;
    while (end > begin && isSpace(codes[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()) + begin, end - begin).toStdString();
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::uint8_t byteAt(std::string_view buffer, std::size_t i) { return static_cast<std::uint8_t>(buffer[i]); }

} // namespace

std::optional<Opcode> opcode(std::uint8_t value)
{
    switch (value) {
    case 0x0: return Opcode::continuation;
    case 0x1: return Opcode::text;
    case 0x2: return Opcode::binary;
    case 0x8: return Opcode::close;
    case 0x9: return Opcode::ping;
    case 0xA: return Opcode::pong;
    default: return std::nullopt;
    }
}

std::optional<std::string> Request::header(const std::string& name) const
{
    const auto it = headers.find(name);
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

bool Request::isWebSocketUpgrade() const
{
    const auto upgrade = header("upgrade");
    return upgrade && lower(*upgrade) == "websocket" && headers.count("sec-websocket-key") > 0;
}

std::optional<Parsed<Request>> parseRequest(std::string_view buffer)
{
    const auto end = buffer.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view head = buffer.substr(0, end);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(head.data(), static_cast<qsizetype>(head.size())));
    if (decoder.hasError())
        return std::nullopt;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    const QStringList words = lines.front().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return std::nullopt;
    Parsed<Request> parsed;
    parsed.value.method = words[0].toStdString();
    parsed.value.path = words[1].toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        parsed.value.headers[lower(trimmed(lines[i].left(colon)))] = trimmed(lines[i].mid(colon + 1));
    }
    parsed.consumed = end + 4;
    return parsed;
}

QByteArray httpResponse(std::string_view status, std::string_view contentType, const QByteArray& body)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(160 + body.size()));
    out.append("HTTP/1.1 ").append(status.data(), static_cast<qsizetype>(status.size()));
    out.append("\r\nContent-Type: ").append(contentType.data(), static_cast<qsizetype>(contentType.size()));
    out.append("\r\nContent-Length: ").append(QByteArray::number(body.size())).append("\r\n");
    out.append("Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    out.append(body);
    return out;
}

std::string acceptValue(std::string_view key)
{
    QByteArray input(key.data(), static_cast<qsizetype>(key.size()));
    input.append("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return QCryptographicHash::hash(input, QCryptographicHash::Sha1).toBase64().toStdString();
}

QByteArray upgradeResponse(std::string_view key)
{
    QByteArray out("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n");
    out.append("Sec-WebSocket-Accept: ").append(acceptValue(key).c_str()).append("\r\n\r\n");
    return out;
}

QByteArray encodeFrame(Opcode op, const QByteArray& payload)
{
    const auto size = static_cast<std::uint64_t>(payload.size());
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size + 10));
    out.append(static_cast<char>(0x80 | static_cast<std::uint8_t>(op)));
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
    const std::size_t total = header + key + static_cast<std::size_t>(length);
    if (buffer.size() < total)
        return std::nullopt;
    Parsed<Frame> parsed;
    parsed.value.fin = (byteAt(buffer, 0) & 0x80) != 0;
    parsed.value.opcode = *op;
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
        for (; i + 8 <= n; i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, data + i, 8);
            chunk ^= wide;
            std::memcpy(data + i, &chunk, 8);
        }
        for (; i < n; ++i)
            data[i] = static_cast<char>(data[i] ^ mask[i % 4]);
    }
    parsed.consumed = total;
    return parsed;
}

bool isUnparseable(std::string_view buffer)
{
    if (buffer.size() < 2)
        return false;
    if (!opcode(byteAt(buffer, 0) & 0x0F))
        return true;
    if ((byteAt(buffer, 1) & 0x7F) != 127 || buffer.size() < 10)
        return false;
    std::uint64_t length = 0;
    for (std::size_t i = 2; i < 10; ++i)
        length = (length << 8) | byteAt(buffer, i);
    return length > maxLongPayload;
}

} // namespace brevant::WebSocketCodec
