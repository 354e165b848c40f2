/*
 * Builds OSC messages byte by byte, as address, type tags and arguments in order, and sends each
 * as one UDP datagram to a loopback port fixed at construction.
 */
#include "EndToEnd/OscSender.h"

#include <sys/socket.h>

namespace brevant::e2e {

std::vector<std::uint8_t> oscDatagram(const std::string& address, const std::vector<OscArgument>& arguments)
{
    std::vector<std::uint8_t> out;
    const auto padded = [&out](const std::string& part) {
        out.insert(out.end(), part.begin(), part.end());
        // Adds one to four zeros, so that a string always ends in one: 5 bytes become 8, and 4
        // also become 8.
        out.resize(out.size() + 4 - part.size() % 4, 0);
    };
    std::string tags = ",";
    for (const auto& argument : arguments)
        tags += argument.number ? 'i' : 's';
    padded(address);
    padded(tags);
    for (const auto& argument : arguments) {
        if (!argument.number) {
            padded(argument.text);
            continue;
        }
        // Unsigned, so that the shifts take a negative number's bits as they are: -2 goes out as
        // FF FF FF FE.
        const auto v = static_cast<std::uint32_t>(*argument.number);
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return out;
}

OscSender::OscSender(int port) : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<std::uint16_t>(port));
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

void OscSender::send(const std::vector<std::uint8_t>& bytes) const
{
    ::sendto(socket_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
}

} // namespace brevant::e2e
