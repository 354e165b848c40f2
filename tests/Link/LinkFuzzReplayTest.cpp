// The fuzz target's rules over every kind of frame and a fixed set of mutations of them, so that
// each test run covers what the fuzzer checks.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/LinkDecoderCheck.h"

namespace brevant {
namespace {

using namespace LinkMessages;

// Returns 22 seeds: 16 messages in a fixed order, a chunk, four handmade inputs and a joined one.
// Order matters, because the last seed picks its parts by index.
std::vector<std::string> seeds()
{
    const Uuid id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    LinkState state;
    state.mainTime = 12.5;
    state.cueID = id;
    state.playing = true;
    state.position = 3.25;
    state.jumpAt = 4;
    state.jumpTo = 1;
    state.guideOn = false;
    state.fadingOut = 1.5;
    std::vector<std::string> out;
    for (const LinkMessage& m :
         {LinkMessage{Hello{1, "1.0", "Booth", "", std::string(64, 'a'), std::string(32, 'b')}},
          LinkMessage{Welcome{1, "1.0", "Stage", {}}}, LinkMessage{Denied{"no"}}, LinkMessage{Ping{1}},
          LinkMessage{Pong{1, 2}}, LinkMessage{State{state}}, LinkMessage{Fired{id}},
          LinkMessage{Want{{"Show.bv", "Media/a.wav"}}}, LinkMessage{FileBegin{"Media/a.wav", 10}},
          LinkMessage{FileEnd{"Media/a.wav"}}, LinkMessage{Ack{10}}, LinkMessage{TransferFailed{"x"}},
          LinkMessage{Pull{}}, LinkMessage{TransferEnd{}}, LinkMessage{Challenge{"aa"}}, LinkMessage{Proof{"cc"}}})
        out.push_back(*LinkFrame{m}.encoded());
    out.push_back(*LinkFrame{LinkFrame::Chunk{1, 2, 3}}.encoded());
    // 1e400 is beyond the range of a double, while 1e300 in the next seed fits a double but no
    // 64-bit integer.
    out.push_back(LinkFrame::frameBytes(0, R"({"t":"ping","t0":1e400})"));
    out.push_back(LinkFrame::frameBytes(0, R"({"t":"ack","received":1e300})"));
    out.push_back(LinkFrame::frameBytes(0, R"({"t":"fired","id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"})"));
    // The explicit size keeps the final zero byte, which a plain C string would lose.
    out.push_back(std::string("\xff\xff\xff\xff\0", 5));
    // Hello, state and chunk back to back, so that one buffer holds several frames. A message
    // added to the list above moves the chunk away from index 16.
    out.push_back(out[0] + out[5] + out[16]);
    return out;
}

TEST(LinkFuzzReplay, SeedsAndTheirMutationsKeepTheDecoderRules)
{
    // The fixed seed repeats the same mutations on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261214);
    const auto all = seeds();
    for (const auto& seed : all) {
        const auto check = [](const std::string& bytes) {
            linkfuzz::checkLinkBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        };
        check(seed);
        // Starting at the sixth byte feeds the check input that begins inside a frame. substr
        // throws past the end, so a seed needs at least five bytes; the shortest has exactly five
        // and gives an empty string here.
        check(seed.substr(5));
        for (int i = 0; i < 400; ++i) {
            std::string m = seed;
            // Picks an index from 0 to n - 1. For n = 0 the upper bound would wrap around to the
            // largest size_t, so that case gives 0.
            const auto at = [&](std::size_t n) {
                return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
            };
            switch (random() % 5) {
            case 0:
                if (!m.empty())
                    m[at(m.size())] = static_cast<char>(random());
                break;
            case 1:
                // One more than the size lets the new byte also land at the very end.
                m.insert(at(m.size() + 1), 1, static_cast<char>(random()));
                break;
            case 2:
                if (!m.empty())
                    m.erase(at(m.size()), 1);
                break;
            case 3:
                m.resize(at(m.size() + 1));
                break;
            default:
                // Appends the first 0 to 63 bytes of some seed, possibly the same one, so a frame
                // can be followed by a truncated one.
                m += all[at(all.size())].substr(0, at(64));
                break;
            }
            check(m);
            // A mutation can be shorter than five bytes, in which case it is checked whole again
            // instead of being cut.
            check(m.size() > 5 ? m.substr(5) : m);
        }
    }
}

} // namespace
} // namespace brevant
