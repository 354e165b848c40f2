// The fuzz target's rules over request heads and client frames and a fixed set of mutations of
// them, so that each test run covers what the fuzzer checks.
#include <gtest/gtest.h>

#include <random>

#include "WebRemote/WebRemoteTestSupport.h"
#include "fuzz/WebRemoteInputCheck.h"

namespace brevant {
namespace {

using Opcode = WebSocketCodec::Opcode;
using webremotetest::masked;

// Whole request heads, masked client frames, a fragmented message with a ping between its parts,
// text that stops inside a character, an unmasked frame and a header announcing a huge length.
std::vector<std::string> seeds()
{
    std::vector<std::string> out{
        webremotetest::upgradeRequest(),
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "HEAD /?x HTTP/1.1\r\nHost: pc.local:8765\r\nX-A:\xC2\xA0v\xE3\x80\x80\r\n\r\n",
        masked(Opcode::text, R"({"t":"auth","pin":"0427","at":12.5})"),
        masked(Opcode::text, "{\"t\":", false) + masked(Opcode::ping, "p") + masked(Opcode::continuation, "\"go\"}"),
        masked(Opcode::close, "\x03\xE8"
                              "bye"),
        masked(Opcode::binary, std::string(300, 'b'), true, 127),
        masked(Opcode::text, std::string(4096, '[')),
        masked(Opcode::text, "\xF0\x9F\x8E\xB5", false) + masked(Opcode::continuation, "\xE2\x82"),
        WebSocketCodec::encodeFrame(Opcode::text, "{}").toStdString(),
        std::string("\x81\xFF\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10),
    };
    // An upgrade with frames right behind it in the same bytes. The indexes refer to places in the
    // list above, so new seeds belong at its end.
    out.push_back(out[0] + out[3] + out[4]);
    return out;
}

TEST(WebRemoteFuzzReplay, SeedsAndTheirMutationsKeepTheReaderRules)
{
    // A fixed start value repeats the same random sequence on each run.
    std::mt19937 random(20261216);
    const auto all = seeds();
    const auto check = [](const std::string& bytes) {
        remotefuzz::checkRemoteBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    for (const auto& seed : all) {
        // The seed goes in unchanged first, then 400 variants, each made from the seed by one
        // change so that changes do not pile up.
        check(seed);
        for (int i = 0; i < 400; ++i) {
            std::string m = seed;
            const auto at = [&](std::size_t n) {
                // An index from 0 to n - 1. For n of 0 the subtraction would wrap round to the
                // largest value, so that case is answered apart.
                return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
            };
            switch (random() % 5) {
            case 0:
                if (!m.empty())
                    m[at(m.size())] = static_cast<char>(random());
                break;
            case 1:
                // size + 1 lets the new byte also land after the last one.
                m.insert(at(m.size() + 1), 1, static_cast<char>(random()));
                break;
            case 2:
                if (!m.empty())
                    m.erase(at(m.size()), 1);
                break;
            case 3:
                // Cuts the input to 0 up to its full length; it never grows.
                m.resize(at(m.size() + 1));
                break;
            default:
                // Appends the first 0 to 63 bytes of some seed, often leaving a second message
                // unfinished.
                m += all[at(all.size())].substr(0, at(64));
                break;
            }
            check(m);
        }
    }
}

} // namespace
} // namespace brevant
