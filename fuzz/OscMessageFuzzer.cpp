// Reads any bytes as an OSC datagram. A datagram either gives no message or a message that
// encodes and reads back as itself, as far as the writer's three argument kinds reach.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "App/ShowControl/OscMessage.h"

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto message = brevant::OSCMessage::decode(std::span<const std::uint8_t>(data, size));
    if (!message)
        return 0;
    const auto bytes = message->encoded();
    require(bytes.size() % 4 == 0, "a datagram is a multiple of four bytes");
    const auto again = brevant::OSCMessage::decode(bytes);
    require(again.has_value(), "an encoded message decodes");
    require(again->address == message->address, "the address survives");
    require(again->args.size() == message->args.size(), "every argument survives");
    for (std::size_t i = 0; i < message->args.size(); ++i) {
        const auto& a = message->args[i];
        const auto& b = again->args[i];
        if (const auto* s = a.asString())
            require(b.asString() && *b.asString() == *s, "a string survives");
        else
            require(b.asInt() || b.asFloat(), "a number stays a number");
    }
    return 0;
}
