/*
 * Works out how other devices can reach this machine. The system's interface entries are read
 * first, then filtered, classified against the kernel's interface folder and sorted so that the
 * likeliest address comes first. Separately, the host name and resolver text yield the names the
 * machine may be called by, and a text can be drawn as a QR image. Failures give empty results,
 * not exceptions or error codes.
 */
#include "App/WebRemote/RemoteAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <qrencode.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace brevant {
namespace {

struct KnownInterface {
    std::string name;
    bool wifi = false;
};

// Interfaces with hardware behind them, by kernel name; virtual ones (bridges, veth, docker)
// have no "device" link and stay unknown.
std::map<std::string, KnownInterface> interfaceTable(const std::string& netRoot)
{
    namespace fs = std::filesystem;
    std::map<std::string, KnownInterface> table;
    std::error_code error;
    // The error-code overloads keep a missing or unreadable folder from throwing. The table then
    // stays empty or partial, and interfaces absent from it are classified by name alone.
    for (fs::directory_iterator it(netRoot, error), end; !error && it != end; it.increment(error)) {
        const fs::path dir = it->path();
        std::error_code e;
        // Wi-Fi is tested first because a wireless adapter usually has a "device" link too and
        // would otherwise be listed as Ethernet.
        const bool wifi = fs::exists(dir / "wireless", e) || fs::exists(dir / "phy80211", e);
        if (wifi)
            table[dir.filename().string()] = {"Wi-Fi", true};
        else if (fs::exists(dir / "device", e))
            table[dir.filename().string()] = {"Ethernet", false};
    }
    // Names are counted in a full pass before any is changed, because the renaming looks up the
    // count by the plain name. With wlan0 and wlan1 the count for "Wi-Fi" is 2, giving "Wi-Fi
    // (wlan0)" and "Wi-Fi (wlan1)"; a single adapter keeps "Wi-Fi".
    std::map<std::string, int> uses;
    for (const auto& [bsd, known] : table)
        ++uses[known.name];
    for (auto& [bsd, known] : table)
        if (uses[known.name] > 1)
            known.name += " (" + bsd + ")";
    return table;
}

} // namespace

std::vector<RemoteAddress> RemoteAddress::ordered(std::vector<RemoteAddress> addresses)
{
    std::stable_sort(addresses.begin(), addresses.end(), [](const RemoteAddress& a, const RemoteAddress& b) {
        return std::tie(a.kind, a.interface, a.host) < std::tie(b.kind, b.interface, b.host);
    });
    return addresses;
}

std::vector<InterfaceAddress> systemInterfaceAddresses()
{
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return {};
    // Owns the list so that it is freed on every way out; the loop below only walks it through the
    // raw pointer.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);
    std::vector<InterfaceAddress> out;
    for (const ifaddrs* entry = raw; entry; entry = entry->ifa_next) {
        // getifaddrs may report an interface without an address, and the family can't be read
        // through a null pointer.
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        InterfaceAddress item;
        item.interface = entry->ifa_name;
        item.ipv4 = entry->ifa_addr->sa_family == AF_INET;
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // Entries of other families are kept with an empty host, and reachableAddresses drops them
        // later.
        if (item.ipv4) {
            char host[1025] = {};
            if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                item.host = host;
        }
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<RemoteAddress> reachableAddresses(const std::vector<InterfaceAddress>& list, const std::string& netRoot)
{
    const auto table = interfaceTable(netRoot);
    std::vector<RemoteAddress> out;
    for (const auto& entry : list) {
        if (!entry.up || entry.loopback || !entry.ipv4 || entry.host.empty())
            continue;
        RemoteAddress address;
        address.host = entry.host;
        address.interface = entry.interface;
        const auto known = table.find(entry.interface);
        // The link-local range is tested before the interface type, so a Wi-Fi adapter that got no
        // address from a router sorts last yet keeps its "Wi-Fi" name.
        if (entry.host.rfind("169.254.", 0) == 0) {
            address.kind = RemoteAddress::Kind::selfAssigned;
            address.name = known != table.end() ? known->second.name : entry.interface;
        } else if (known != table.end()) {
            address.kind = known->second.wifi ? RemoteAddress::Kind::wifi : RemoteAddress::Kind::wired;
            address.name = known->second.name;
        } else if (entry.interface.rfind("bridge", 0) == 0) {
            // Only names starting with "bridge" get here, such as "bridge0"; "br0" falls through
            // to the next case.
            address.kind = RemoteAddress::Kind::sharing;
            address.name = entry.interface;
        } else {
            address.kind = RemoteAddress::Kind::other;
            address.name = entry.interface;
        }
        out.push_back(std::move(address));
    }
    return RemoteAddress::ordered(std::move(out));
}

QImage qrCode(const std::string& text)
{
    if (text.empty())
        return {};
    // Version 0 lets the library pick the smallest symbol that fits. The length is passed
    // explicitly, so the bytes need no terminator. A text too long for any symbol gives a null
    // code.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    const int modules = code->width;
    // The smallest symbol, 21 modules wide, becomes an image of 168 by 168 pixels.
    const int side = modules * qrPixelsPerModule;
    QImage image(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar* line = image.scanLine(y);
        const int row = y / qrPixelsPerModule;
        for (int x = 0; x < side; ++x) {
            // Integer division maps 8 by 8 pixels to one module: pixel x 17, y 5 reads column 2 of
            // row 0. Only the lowest bit tells dark from light, as the library keeps other flags
            // in the rest of the byte.
            const bool dark = (code->data[row * modules + x / qrPixelsPerModule] & 1) != 0;
            line[x] = dark ? 0 : 255;
        }
    }
    return image;
}

std::vector<std::string> ownHostNames(std::string_view hostName, std::string_view resolvConf)
{
    const auto lower = [](std::string_view text) {
        std::string out(text);
        // The unsigned parameter matters: tolower is undefined for the negative values that a
        // plain char can hold.
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    };
    // The first label: a host name set as "pc.example.org" is still "pc" on the local network.
    std::string host = lower(hostName.substr(0, hostName.find('.')));
    // "localhost" means whichever machine looks it up, so it can't name this one to others.
    if (host.empty() || host == "localhost")
        return {};
    std::vector<std::string> names{host, host + ".local"};
    // Keeps the first occurrence and drops repeats, so a host name already set as "pc.local" isn't
    // listed twice.
    const auto add = [&](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    if (hostName.find('.') != std::string_view::npos)
        add(lower(hostName));
    std::size_t at = 0;
    while (at < resolvConf.size()) {
        const auto end = resolvConf.find('\n', at);
        std::string_view line =
            resolvConf.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Moves on before the line is examined, so the `continue` below can't loop on the same
        // line. A last line without a newline is still read.
        at = end == std::string_view::npos ? resolvConf.size() : end + 1;
        std::vector<std::string_view> words;
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
                ++i;
            const std::size_t from = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                ++i;
            if (i > from)
                words.push_back(line.substr(from, i - from));
        }
        // Comments, "nameserver" lines and the like are recognised by their first word and
        // skipped.
        if (words.empty() || (words[0] != "domain" && words[0] != "search"))
            continue;
        for (std::size_t i = 1; i < words.size(); ++i) {
            std::string domain = lower(words[i]);
            // "lan." and "lan" are the same domain, so trailing dots go. For host "pc", the line
            // "search lan. local" adds "pc.lan" alone, since "pc.local" is already in the list.
            while (!domain.empty() && domain.back() == '.')
                domain.pop_back();
            // "." means no search domain.
            if (!domain.empty() && domain != "local")
                add(host + "." + domain);
        }
    }
    return names;
}

} // namespace brevant
