/*
 * Checks and joins the frames of one connection, one frame per call of next. The header is judged
 * first, then parseFrame cuts out and unmasks the frame, and last the opcode decides whether it is
 * handed over at once or added to message_. State changes only on a failure or once a whole frame
 * is there, so a call that returns none can be repeated with more bytes.
 */
#include "App/WebRemote/WebSocketReader.h"

#include <QUtf8StringView>

#include <utility>

#include "App/WebRemote/WebSocketCodec.h"

namespace brevant {
namespace {

std::uint8_t byteAt(std::string_view buffer, std::size_t i)
{
    return static_cast<std::uint8_t>(buffer[i]);
}

bool isUtf8(const QByteArray& bytes)
{
    return QUtf8StringView(bytes.constData(), bytes.size()).isValidUtf8();
}

// Codes a peer may send in a close frame (RFC 6455 7.4).
bool isSendableCloseCode(std::uint16_t code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

} // namespace

// The step keeps consumed at 0, and a half-built message is dropped. Later calls of next report
// protocolError, whatever the first code was.
std::optional<WebSocketReader::Step> WebSocketReader::fail(std::uint16_t code)
{
    failed_ = true;
    inMessage_ = false;
    message_.clear();
    Step step;
    step.code = code;
    return step;
}

std::optional<WebSocketReader::Step> WebSocketReader::next(std::string_view buffer)
{
    using Kind = Step::Kind;
    using WebSocketCodec::Opcode;
    if (failed_)
        return fail(protocolError);
    if (buffer.size() < 2)
        return std::nullopt;
    const std::uint8_t first = byteAt(buffer, 0);
    const std::uint8_t second = byteAt(buffer, 1);
    const auto op = WebSocketCodec::opcode(first & 0x0F);
    const bool fin = (first & 0x80) != 0;
    // 0x70 covers the three reserved bits; 0x80 in the second byte is the mask bit, which a client
    // must set.
    if (!op || (first & 0x70) != 0 || (second & 0x80) == 0)
        return fail(protocolError);
    const bool control = (static_cast<std::uint8_t>(*op) & 0x08) != 0;
    const std::uint8_t form = second & 0x7F;
    // Comparing the 7-bit form is enough, since 126 and 127 announce a longer length and so are
    // refused too.
    if (control && (!fin || form > maxControlPayload))
        return fail(protocolError);
    // A continuation needs an open message, and a new text or binary frame needs none open.
    // Control frames may come between fragments.
    if (*op == Opcode::continuation ? !inMessage_ : (!control && inMessage_))
        return fail(protocolError);
    std::uint64_t length = form;
    if (form >= 126) {
        const std::size_t bytes = form == 126 ? 2 : 8;
        if (buffer.size() < 2 + bytes)
            return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            length = (length << 8) | byteAt(buffer, 2 + i);
        if (form == 127 && (length >> 63) != 0)
            return fail(protocolError);
    }
    // Judged on the announced length, so a huge message is refused before its bytes come.
    if (!control) {
        // With a limit of 100 and 60 bytes held, a continuation announcing 50 fails, as 110 is
        // over the limit.
        const std::uint64_t sofar = inMessage_ ? static_cast<std::uint64_t>(message_.size()) : 0;
        if (length > maxMessage_ || sofar + length > maxMessage_)
            return fail(tooBig);
    }
    const auto parsed = WebSocketCodec::parseFrame(buffer);
    if (!parsed)
        return std::nullopt;
    const auto& frame = parsed->value;
    Step step;
    step.consumed = parsed->consumed;
    switch (*op) {
    case Opcode::ping:
    case Opcode::pong:
        step.kind = *op == Opcode::ping ? Kind::ping : Kind::pong;
        step.payload = frame.payload;
        return step;
    case Opcode::close: {
        const auto& p = frame.payload;
        // A close payload is either empty or starts with a two-byte code, high byte first: 0x03
        // 0xE8 is 1000. The payload handed on keeps those two bytes before the reason.
        if (p.size() == 1)
            return fail(protocolError);
        if (p.size() >= 2) {
            const auto code =
                static_cast<std::uint16_t>((static_cast<std::uint8_t>(p[0]) << 8) | static_cast<std::uint8_t>(p[1]));
            if (!isSendableCloseCode(code))
                return fail(protocolError);
            if (!isUtf8(p.mid(2)))
                return fail(invalidData);
        }
        step.kind = Kind::close;
        step.payload = p;
        return step;
    }
    case Opcode::text:
    case Opcode::binary:
        inMessage_ = true;
        // Kept for the whole message, because continuation frames do not repeat the type.
        messageIsText_ = *op == Opcode::text;
        message_ = frame.payload;
        break;
    case Opcode::continuation:
        message_.append(frame.payload);
        break;
    }
    if (!fin) {
        step.kind = Kind::fragment;
        return step;
    }
    inMessage_ = false;
    step.payload = std::exchange(message_, {});
    // Tested on the joined message, since a character may be split between two fragments.
    if (messageIsText_ && !isUtf8(step.payload))
        return fail(invalidData);
    step.kind = messageIsText_ ? Kind::text : Kind::binary;
    return step;
}

} // namespace brevant
