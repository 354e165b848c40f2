/*
 * Drives WebSocketReader with the bytes a client would send and checks the steps it hands back.
 * Each call to next gets the unread rest of the stream and returns one step, or nothing while more
 * bytes are needed; the caller then moves on by the step's consumed count. The reader remembers an
 * unfinished message between calls, so one reader must see the frames of a connection in order. A
 * breach of the rules comes out as a failure step carrying a close code.
 */
#include <gtest/gtest.h>

#include "App/WebRemote/WebSocketReader.h"
#include "WebRemote/WebRemoteTestSupport.h"

namespace brevant {
namespace {

using StepKind = WebSocketReader::Step::Kind;
using Opcode = WebSocketCodec::Opcode;
using webremotetest::masked;

// Builds the frame with the server's own encoder, which sets no mask; the reader refuses such a
// frame from a client.
std::string unmasked(Opcode opcode, const std::string& payload)
{
    return WebSocketCodec::encodeFrame(opcode, QByteArray::fromStdString(payload)).toStdString();
}

struct Outcome {
    std::vector<StepKind> kinds;
    // Stays 0 unless the reader fails.
    std::uint16_t code = 0;
    std::string last; // payload of the last step
    std::size_t consumed = 0;
};

// Feeds one reader until it returns nothing or fails. The bytes of a failing frame are not added
// to consumed, and last keeps the payload of the step before it.
Outcome readAll(const std::string& bytes, std::size_t limit = 4096)
{
    WebSocketReader reader(limit);
    Outcome out;
    while (const auto step = reader.next(std::string_view(bytes).substr(out.consumed))) {
        out.kinds.push_back(step->kind);
        // The offset doesn't move on a failure, so without the break the same bytes would be
        // offered again.
        if (step->kind == StepKind::failure) {
            out.code = step->code;
            break;
        }
        out.consumed += step->consumed;
        out.last = step->payload.toStdString();
    }
    return out;
}

TEST(WebSocketReader, ClosesOnEachBreachOfTheClientRules)
{
    std::string reserved = masked(Opcode::text, "{}");
    reserved[0] = static_cast<char>(reserved[0] | 0x40);
    std::string longForm = masked(Opcode::text, "x", true, 127);
    // Byte 2 is the most significant length byte, so the length becomes 2^63 + 1. The expected
    // code is 1002 and not 1009: the top bit is judged before the size limit.
    longForm[2] = static_cast<char>(0x80); // the top bit of a 64-bit length
    struct Case {
        std::string name;
        std::string bytes;
        std::uint16_t code;
    };
    // 1002 stands for a protocol error, 1007 for text that isn't UTF-8 and 1009 for a message that
    // is too big. In the close payloads the first two bytes are the code: 03 E8 is 1000 and 03 ED
    // is 1005, which may not be sent. The limit covers the joined message, so 4000 + 97 = 4097
    // fails just as a single frame of 4097 does.
    const std::vector<Case> cases{
        {"unmasked", unmasked(Opcode::text, "{}"), 1002},
        {"reserved bit", reserved, 1002},
        {"opcode 3", std::string("\x83\x80\0\0\0\0", 6), 1002},
        {"ping of 126", masked(Opcode::ping, std::string(126, 'p')), 1002},
        {"fragmented ping", masked(Opcode::ping, "p", false), 1002},
        {"continuation first", masked(Opcode::continuation, "x"), 1002},
        {"text inside a message", masked(Opcode::text, "a", false) + masked(Opcode::text, "b"), 1002},
        {"64-bit length with its top bit", longForm, 1002},
        {"bad UTF-8", masked(Opcode::text, "\xC3\x28"), 1007},
        {"bad close reason after a letter cut between fragments",
         masked(Opcode::text, "\xC3", false) + masked(Opcode::continuation, "\xA9x")
             + masked(Opcode::close, "\x03\xE8\xC3"),
         1007},
        {"close of one byte", masked(Opcode::close, "\x03"), 1002},
        {"close code 1005", masked(Opcode::close, "\x03\xED"), 1002},
        {"over the limit", masked(Opcode::text, std::string(4097, ' ')), 1009},
        {"pieces over the limit",
         masked(Opcode::text, std::string(4000, ' '), false) + masked(Opcode::continuation, std::string(97, ' ')),
         1009},
    };
    for (const auto& c : cases) {
        const auto out = readAll(c.bytes);
        ASSERT_FALSE(out.kinds.empty()) << c.name;
        // Valid fragments may produce steps first, so only the last one has to be the failure.
        EXPECT_EQ(out.kinds.back(), StepKind::failure) << c.name;
        EXPECT_EQ(out.code, c.code) << c.name;
    }
}

TEST(WebSocketReader, RefusesAHugeMessageFromItsLengthAlone)
{
    // Ten bytes of a frame announcing 1 MiB: refused before any of the payload is there.
    const std::string head = masked(Opcode::text, std::string(1048576, '['), true, 127).substr(0, 10);
    WebSocketReader reader(4096);
    const auto step = reader.next(head);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->kind, StepKind::failure);
    // parseFrame would accept 1048576 bytes, so this refusal comes from the reader's own limit of
    // 4096.
    EXPECT_EQ(step->code, 1009);
    EXPECT_TRUE(reader.failed());
}

TEST(WebSocketReader, PutsMessagesTogetherAndPassesControlFramesBetween)
{
    // The ping sits inside a fragmented text message, and the binary message is exactly as long as
    // the limit allows. The close literal is split because "b" would otherwise be read as part of
    // the hex escape.
    const std::string bytes = masked(Opcode::text, "{\"t\":", false) + masked(Opcode::ping, "p")
                              + masked(Opcode::continuation, "\"go\"", false) + masked(Opcode::continuation, "}")
                              + masked(Opcode::binary, std::string(4096, 'b')) + masked(Opcode::pong, "")
                              + masked(Opcode::text, "é")
                              + masked(Opcode::close, "\x03\xE8"
                                                      "bye");
    const auto out = readAll(bytes);
    const std::vector<StepKind> expected{StepKind::fragment, StepKind::ping, StepKind::fragment, StepKind::text,
                                         StepKind::binary,   StepKind::pong, StepKind::text,     StepKind::close};
    EXPECT_EQ(out.kinds, expected);
    EXPECT_EQ(out.consumed, bytes.size());
    // Fed byte by byte, the same steps come out, each once its frame is whole.
    WebSocketReader reader(4096);
    std::vector<StepKind> kinds;
    std::string joined;
    std::size_t consumed = 0;
    // The window grows by one byte at a time and starts after the last whole frame.
    for (std::size_t end = 1; end <= bytes.size(); ++end)
        while (const auto step = reader.next(std::string_view(bytes).substr(consumed, end - consumed))) {
            kinds.push_back(step->kind);
            consumed += step->consumed;
            // Keeps the first text only, since the later "é" would overwrite it.
            if (step->kind == StepKind::text && joined.empty())
                joined = step->payload.toStdString();
        }
    EXPECT_EQ(kinds, expected);
    // The last fragment held just "}", so the text step carries the whole joined message.
    EXPECT_EQ(joined, "{\"t\":\"go\"}");
}

} // namespace
} // namespace brevant
