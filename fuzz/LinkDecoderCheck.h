#pragma once

// What must hold for any bytes a peer sends: the frame decoder and the message reader never
// crash, a stream fed whole or in pieces gives the same frames, and every message read encodes
// again to a text that reads back as the same message. Used by the fuzz target and the replay
// test; aborts on a broken rule so that the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "App/Link/LinkFrame.h"
#include "App/Link/LinkMessage.h"

namespace brevant::linkfuzz {

inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

inline void checkLinkBytes(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    // The bytes as one message text.
    if (const auto message = decodeLinkMessage(std::string_view(bytes, size))) {
        const auto text = encodeLinkMessage(*message);
        require(text.has_value());
        const auto again = decodeLinkMessage(*text);
        require(again.has_value() && *again == *message);
    }
    // The bytes as a stream, whole and cut at a point the input chooses, under both limits.
    for (const std::uint32_t limit : {std::uint32_t(64 * 1024), LinkFrame::maxLength}) {
        LinkFrame::Decoder whole(limit);
        const auto all = whole.feed(bytes, size);
        const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
        LinkFrame::Decoder pieces(limit);
        auto first = pieces.feed(bytes, cut);
        if (first.failure) {
            require(all.failure.has_value());
            continue;
        }
        auto second = pieces.feed(bytes + cut, size - cut);
        if (all.failure) {
            require(second.failure.has_value());
            continue;
        }
        require(!second.failure);
        first.frames.insert(first.frames.end(), second.frames.begin(), second.frames.end());
        require(first.frames == all.frames);
        require(whole.buffered() == pieces.buffered());
        for (const auto& frame : all.frames) {
            const auto encoded = frame.encoded();
            require(encoded.has_value());
            LinkFrame::Decoder again;
            const auto back = again.feed(*encoded);
            require(!back.failure && back.frames.size() == 1 && back.frames[0] == frame);
        }
    }
}

} // namespace brevant::linkfuzz
