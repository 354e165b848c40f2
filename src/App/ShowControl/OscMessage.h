#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace brevant {

// One OSC 1.0 message: an address and typed arguments, coded as one datagram. The writer knows
// 32-bit integers, 32-bit floats and strings; the reader also takes 64-bit integers and doubles
// (as int and float) and steps over the other standard tags. Bundles are neither written nor
// unpacked. Pure: no state, usable from any thread.
struct OSCMessage {
    struct Arg {
        std::variant<std::int64_t, double, std::string> value;

        static Arg makeInt(std::int64_t v) { return Arg{v}; }
        static Arg makeFloat(double v) { return Arg{v}; }
        static Arg makeString(std::string v) { return Arg{std::move(v)}; }

        const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&value); }
        const double* asFloat() const { return std::get_if<double>(&value); }
        const std::string* asString() const { return std::get_if<std::string>(&value); }

        bool operator==(const Arg&) const = default;
    };

    std::string address;
    std::vector<Arg> args;

    // The datagram: padded address, type tags, big-endian values. Never fails: integers are
    // saturated to 32 bits, doubles narrowed to single precision.
    std::vector<std::uint8_t> encoded() const;
    // The message a datagram holds, or none when it is malformed.
    static std::optional<OSCMessage> decode(std::span<const std::uint8_t> data);

    bool operator==(const OSCMessage&) const = default;
};

} // namespace brevant
