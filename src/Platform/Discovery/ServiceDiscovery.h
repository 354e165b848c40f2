#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

// DNS-SD service advertising, browsing and resolving on the local network. Every callback runs
// on the main thread; every member is called there.
class ServiceDiscovery {
public:
    using Txt = std::map<std::string, std::string>;

    struct Service {
        std::string name;
        std::string type;
        std::string domain;
        Txt txt;
        bool operator==(const Service&) const = default;
    };

    // Where a resolved service listens: a numeric address (an IPv6 link-local one with its
    // "%interface" zone) and a port.
    struct Endpoint {
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const Endpoint&) const = default;
    };

    using Token = std::uint64_t;

    virtual ~ServiceDiscovery() = default;

    // Advertises a service until withdrawn; an empty name means the computer's name. Under a
    // name already taken on the network the service is renamed ("Name #2"); `onName` hears the
    // name in use each time it is settled.
    virtual Token publish(const std::string& type, const std::string& name, std::uint16_t port, const Txt& txt,
                          std::function<void(const std::string&)> onName = {}) = 0;
    virtual void withdraw(Token token) = 0;

    // Reports the whole list of services of the type, with their TXT records, each time it
    // changes, until stopped.
    virtual Token browse(const std::string& type, std::function<void(const std::vector<Service>&)> onResults) = 0;
    virtual void stopBrowsing(Token token) = 0;

    // Resolves one service to an address; none when it cannot be found. Cancelled by stop().
    virtual Token resolve(const std::string& name, const std::string& type, const std::string& domain,
                          std::function<void(std::optional<Endpoint>)> done) = 0;
    virtual void cancelResolve(Token token) = 0;
};

// The system's discovery through the Avahi daemon. Without a daemon it logs one line and keeps
// waiting for one (a daemon started later is found); typed addresses work meanwhile.
std::shared_ptr<ServiceDiscovery> makeAvahiDiscovery();

// The computer's name as people know it: the pretty host name, else the host name, else
// "Brevant", cut on a character boundary to 63 bytes (the longest DNS-SD service name label).
std::string computerName();
// The name cut to at most `maxBytes` bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& text, std::size_t maxBytes);

} // namespace brevant
