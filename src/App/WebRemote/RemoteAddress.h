#pragma once

#include <QImage>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// One IPv4 address at which the web remote can be reached.
struct RemoteAddress {
    enum class Kind { wifi = 0, wired = 1, sharing = 2, other = 3, selfAssigned = 4 };

    std::string host; // dotted decimal
    std::string interface; // kernel name, such as "wlan0"
    Kind kind = Kind::other;
    std::string name; // "Wi-Fi", "Ethernet" or the kernel name

    bool operator==(const RemoteAddress&) const = default;

    // Stable sort by kind, then interface, then host, texts in plain byte order.
    static std::vector<RemoteAddress> ordered(std::vector<RemoteAddress> addresses);
};

// One entry of the system's interface address list, as the classification reads it.
struct InterfaceAddress {
    std::string interface;
    std::string host; // numeric form; empty when it could not be written
    bool ipv4 = false;
    bool up = false;
    bool loopback = false;
};

// The system's list (getifaddrs, getnameinfo); empty when it cannot be read.
std::vector<InterfaceAddress> systemInterfaceAddresses();

// The usable addresses of the list, classified and ordered. `netRoot` is the folder of network
// interfaces (normally "/sys/class/net"): an interface with "wireless" or "phy80211" there is
// Wi-Fi, one with "device" is wired; both names get " (interface)" when two share them.
std::vector<RemoteAddress> reachableAddresses(const std::vector<InterfaceAddress>& list,
                                              const std::string& netRoot = "/sys/class/net");

// The names this machine goes by on the local network, lower-cased: the host name, its ".local"
// name, and the host name in each domain the resolver configuration (`resolvConf`, the text of
// /etc/resolv.conf) names with "domain" or "search", such as a router's "lan".
std::vector<std::string> ownHostNames(std::string_view hostName, std::string_view resolvConf);

// A QR code (level M, 8-bit data) of the text's UTF-8 bytes, 8 pixels per module, without a
// quiet zone; a null image when no code can be made.
QImage qrCode(const std::string& text);
inline constexpr int qrPixelsPerModule = 8;

} // namespace brevant
