/*
 * Checks the codec's free functions against fixed byte strings: frames are encoded and parsed,
 * request heads read, HTTP answers written and upgrade requests judged. parseFrame and
 * parseRequest return nothing for input that is short or unusable, and otherwise a value plus the
 * number of bytes it took, so the caller knows where the next data starts. isUnparseable separates
 * frames that can't be accepted from those that merely need more bytes. Frame parsing is
 * deliberately loose: reserved bits and missing masks pass here and are refused by
 * WebSocketReader.
 */
#include <gtest/gtest.h>

#include "App/WebRemote/WebSocketCodec.h"
#include "WebRemote/WebRemoteTestSupport.h"

namespace brevant {
namespace {

using namespace WebSocketCodec;
using webremotetest::masked;

std::string str(const QByteArray& bytes)
{
    return bytes.toStdString();
}

TEST(WebSocketCodec, EncodesEachLengthFormWithItsHeader)
{
    struct Case {
        int size;
        std::size_t header;
        unsigned char second;
    };
    // The sizes sit on both sides of each switch of form: up to 125 the length fits in the second
    // byte, 126 to 65535 adds two bytes, and 65536 upwards adds eight, which gives headers of 2, 4
    // and 10 bytes.
    for (const Case c :
         {Case{0, 2, 0}, Case{125, 2, 125}, Case{126, 4, 126}, Case{65535, 4, 126}, Case{65536, 10, 127}}) {
        const auto frame = encodeFrame(Opcode::text, QByteArray(c.size, 'x'));
        SCOPED_TRACE(c.size);
        EXPECT_EQ(static_cast<std::size_t>(frame.size()), c.header + static_cast<std::size_t>(c.size));
        EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x81);
        EXPECT_EQ(static_cast<unsigned char>(frame[1]), c.second);
    }
    // The explicit size keeps the zero length byte, which would otherwise end the literal.
    EXPECT_EQ(str(encodeFrame(Opcode::text, {}).left(10)), std::string("\x81\x00", 2));
    EXPECT_EQ(str(encodeFrame(Opcode::close, {})), std::string("\x88\x00", 2));
    // 65536 is 0x10000, so in big-endian order the single 1 is the sixth of the eight length
    // bytes.
    EXPECT_EQ(str(encodeFrame(Opcode::text, QByteArray(65536, 'x')).mid(2, 8)), std::string("\0\0\0\0\0\1\0\0", 8));
}

TEST(WebSocketCodec, ParsesMaskedFramesAndWaitsForWholeOnes)
{
    const std::string frame = masked(Opcode::text, "hello");
    const auto parsed = parseFrame(frame);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value.payload.toStdString(), "hello");
    // Two header bytes, four mask bytes and five of payload.
    EXPECT_EQ(parsed->consumed, 11u);
    EXPECT_TRUE(parsed->value.fin);
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        EXPECT_FALSE(parseFrame(frame.substr(0, cut))) << cut;
        // A cut frame must not count as unparseable, or a caller would give up on a frame that is
        // still arriving.
        EXPECT_FALSE(isUnparseable(frame.substr(0, cut))) << cut;
    }
    // A long-form length for five bytes and set reserved bits still parse.
    std::string loose = masked(Opcode::text, "hello", true, 127);
    // Turns 0x81 into 0xF1: the final bit and the text opcode stay, and all three reserved bits
    // are set.
    loose[0] = static_cast<char>(loose[0] | 0x70);
    const auto again = parseFrame(loose);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value.payload.toStdString(), "hello");
    // Unmasked frames (a server's) parse too, and the unmasking covers lengths off the word size.
    const std::string odd(1001, 'q');
    EXPECT_EQ(parseFrame(str(encodeFrame(Opcode::binary, QByteArray::fromStdString(odd))))->value.payload.toStdString(),
              odd);
    // 1001 is 125 * 8 + 1, so one byte is left over after the last whole word.
    EXPECT_EQ(parseFrame(masked(Opcode::binary, odd))->value.payload.toStdString(), odd);
}

TEST(WebSocketCodec, RefusesBadOpcodesAndOversizedLengths)
{
    const std::string bad("\x83\x80", 2);
    // The first byte alone already holds opcode 3, yet the verdict comes only once both header
    // bytes are there.
    EXPECT_FALSE(isUnparseable(bad.substr(0, 1)));
    EXPECT_FALSE(parseFrame(bad));
    EXPECT_TRUE(isUnparseable(bad));

    // 1048576 bytes is the largest payload parseFrame takes; one byte more is refused.
    const std::string limit = masked(Opcode::binary, std::string(1048576, 'a'), true, 127);
    EXPECT_TRUE(parseFrame(limit));
    std::string over = masked(Opcode::binary, std::string(1048577, 'a'), true, 127);
    // The length field ends at byte ten (2 + 8), so nine bytes can't yet show that the frame is
    // too big.
    EXPECT_FALSE(isUnparseable(over.substr(0, 9)));
    EXPECT_TRUE(isUnparseable(over.substr(0, 10)));
    EXPECT_FALSE(parseFrame(over));
    // A hostile 64-bit length never reaches an allocation.
    const std::string huge("\x82\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10);
    EXPECT_FALSE(parseFrame(huge));
    EXPECT_TRUE(isUnparseable(huge));
}

TEST(WebSocketCodec, ReadsRequestHeads)
{
    // Refused in turn: a head without its closing blank line, a request line without a path, and a
    // path that isn't valid UTF-8.
    EXPECT_FALSE(parseRequest("GET / HTTP/1.1\r\nHost: x\r\n"));
    EXPECT_FALSE(parseRequest("GET\r\n\r\n"));
    EXPECT_FALSE(parseRequest("GET /\xff HTTP/1.1\r\n\r\n"));
    // Header names match in any case, values lose the blanks around them, a line without a colon
    // is skipped, and the later of two Host lines wins.
    const std::string head = "GET /ws?x=1 HTTP/1.1\r\nHost: a\r\nUpGrade:\t WebSocket \r\nno colon here\r\n"
                             "Sec-WebSocket-Key:  k== \r\nHOST: b\r\n\r\n";
    const auto parsed = parseRequest(head + "\x81\x00");
    ASSERT_TRUE(parsed);
    // The 0x81 after the blank line belongs to the first frame, so it must stay unconsumed.
    EXPECT_EQ(parsed->consumed, head.size());
    EXPECT_EQ(parsed->value.method, "GET");
    EXPECT_EQ(parsed->value.path, "/ws?x=1");
    EXPECT_EQ(parsed->value.header("host"), "b");
    EXPECT_EQ(parsed->value.header("sec-websocket-key"), "k==");
    EXPECT_TRUE(parsed->value.isWebSocketUpgrade());
    // An Upgrade header is not enough by itself; this head has neither a key nor a Host.
    EXPECT_FALSE(parseRequest("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\n\r\n")->value.isWebSocketUpgrade());
    // Unicode space separators are trimmed too; what lies between them is kept.
    const auto spaced = parseRequest("GET  /  HTTP/1.1\r\nX-A:\xC2\xA0v w\xE3\x80\x80\r\n\r\n");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->value.path, "/");
    // C2 A0 is U+00A0 and E3 80 80 is U+3000.
    EXPECT_EQ(spaced->value.header("x-a"), "v w");
}

TEST(WebSocketCodec, WritesAnswersAndTheAcceptValue)
{
    EXPECT_EQ(str(httpResponse("404 Not Found", "text/plain", {})),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    // Content-Length counts bytes, not letters: "é" is two bytes in UTF-8.
    const std::string page = str(httpResponse("200 OK", "text/html; charset=utf-8", "é"));
    EXPECT_EQ(page.substr(0, page.find("Cache")),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 2\r\n");
    // RFC 6455's sample.
    EXPECT_EQ(acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(str(upgradeResponse("dGhlIHNhbXBsZSBub25jZQ==")),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST(WebSocketCodec, ChecksTheHandshakeRulesOfAnUpgrade)
{
    // Stops short of the blank line, which the loop adds after editing. The key is 24 base64
    // characters that decode to 16 bytes.
    const std::string good = "GET /ws HTTP/1.1\r\nHost: pc\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    struct Case {
        std::string from;
        std::string to;
        Handshake expected;
    };
    // Each row swaps one piece of the good request. A non-empty "from" must occur in it, since
    // replace throws when find comes back with npos. "upgrades" shows that Connection is compared
    // by whole token, and a missing version is reported like a wrong one, not as malformed.
    const std::vector<Case> cases{
        {"", "", Handshake::valid},
        {"GET /ws", "POST /ws", Handshake::malformed},
        {"Host: pc\r\n", "", Handshake::malformed},
        {"Connection: keep-alive, Upgrade\r\n", "", Handshake::malformed},
        {"keep-alive, Upgrade", "upgrades", Handshake::malformed},
        {"keep-alive, Upgrade", "UPGRADE", Handshake::valid},
        {"dGhlIHNhbXBsZSBub25jZQ==", "x", Handshake::malformed},
        {"dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZQ", Handshake::malformed}, // no padding
        {"dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25j*Q==", Handshake::malformed}, // not base64
        {"dGhlIHNhbXBsZSBub25jZQ==", "a2V5a2V5a2V5a2V5a2V5a2V5", Handshake::malformed}, // 18 bytes
        {"Version: 13", "Version: 8", Handshake::unsupportedVersion},
        {"Sec-WebSocket-Version: 13\r\n", "", Handshake::unsupportedVersion},
    };
    for (const auto& c : cases) {
        std::string head = good;
        if (!c.from.empty())
            head.replace(head.find(c.from), c.from.size(), c.to);
        const auto parsed = parseRequest(head + "\r\n");
        // Even the faulty requests have to parse, so the verdict comes from checkHandshake and not
        // from parseRequest.
        ASSERT_TRUE(parsed) << c.to;
        EXPECT_EQ(checkHandshake(parsed->value), c.expected) << c.from << " -> " << c.to;
    }
    // An answer to HEAD announces the body it leaves out; extra lines come before the fixed ones.
    EXPECT_EQ(str(httpResponse("426 Upgrade Required", "text/plain", "abc", "Sec-WebSocket-Version: 13\r\n", false)),
              "HTTP/1.1 426 Upgrade Required\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
              "Sec-WebSocket-Version: 13\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
}

} // namespace
} // namespace brevant
