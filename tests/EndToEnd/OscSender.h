#pragma once

// OSC datagrams written from the protocol, as a control surface sends them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "Platform/Core/UniqueFd.h"

namespace brevant::e2e {

// An int argument, or a string one.
struct OscArgument {
    std::optional<std::int32_t> number;
    std::string text;
};

inline OscArgument oscInt(std::int32_t n)
{
    return {n, {}};
}

inline OscArgument oscString(std::string text)
{
    return {std::nullopt, std::move(text)};
}

// Each part padded with zeros to a multiple of four bytes, integers big-endian.
std::vector<std::uint8_t> oscDatagram(const std::string& address, const std::vector<OscArgument>& arguments = {});

// Sends datagrams to one port of the loopback, all from one socket.
class OscSender {
public:
    explicit OscSender(int port);
    void send(const std::vector<std::uint8_t>& bytes) const;

private:
    UniqueFd socket_;
    sockaddr_in to_{};
};

} // namespace brevant::e2e
