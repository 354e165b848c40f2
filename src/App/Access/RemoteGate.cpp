/*
 * Decides whether an address may make an entry and whether a request's origin may connect. Wrong
 * entries are counted per address key and lock that key for a time; wrong entries from all keys
 * together can also pause the gate, which then lets through only keys admitted earlier. An attempt
 * during a lock or pause is turned away before it is counted, so it does not extend either. Times
 * come from the caller as `now` and must share one clock.
 */
#include "App/Access/RemoteGate.h"

#include "App/Access/PinRecord.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace brevant {
namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The host part of a Host header: brackets and port removed.
std::string hostName(const std::string& header)
{
    if (!header.empty() && header.front() == '[') {
        const auto close = header.find(']');
        return close == std::string::npos ? header : header.substr(1, close - 1);
    }
    // Exactly one colon marks a port: "stage:8080" gives "stage", while a bare "::1" stays whole.
    const auto colon = header.find(':');
    if (colon != std::string::npos && header.find(':', colon + 1) == std::string::npos)
        return header.substr(0, colon);
    return header;
}

} // namespace

bool RemoteGate::locked(const std::string& address, double now)
{
    const std::string key = addressKey(address);
    const auto it = failures_.find(key);
    if (it != failures_.end() && it->second.count >= lockAfter) {
        if (it->second.until > now)
            return true;
        // A lock that has run out is erased with its count, so the address starts again from zero
        // instead of being locked by its next wrong entry.
        failures_.erase(it);
    }
    return paused(now) && !admitted_.contains(key);
}

// Looks only at the address's own lock: it ignores the pause and leaves an expired entry in place.
bool RemoteGate::addressLocked(const std::string& address, double now) const
{
    const auto it = failures_.find(addressKey(address));
    return it != failures_.end() && it->second.count >= lockAfter && it->second.until > now;
}

RemoteGate::Verdict RemoteGate::judge(bool matched, const std::string& address, double now)
{
    if (locked(address, now))
        return Verdict::locked;
    const std::string key = addressKey(address);
    if (matched) {
        // A right entry clears the count, so earlier mistakes do not add up with later ones.
        failures_.erase(key);
        remember(key, now);
        return Verdict::accepted;
    }
    recordWrong(key, now);
    return Verdict::wrong;
}

RemoteGate::Verdict RemoteGate::check(std::string_view entered, std::string_view expected, const std::string& address,
                                      double now)
{
    if (locked(address, now))
        return Verdict::locked;
    return judge(equalInConstantTime(entered, expected), address, now);
}

void RemoteGate::recordWrong(const std::string& key, double now)
{
    Entry& entry = failures_[key];
    entry.count += 1;
    if (entry.count >= lockAfter)
        entry.until = now + lockSeconds;
    // prune may erase the entry just counted, so `entry` must not be used after this.
    if (failures_.size() > capacity)
        prune(now);

    recentWrong_.push_back(now);
    // Keeps the wrong entries of the last burstSeconds, whatever address they came from; they are
    // stored in order of arrival, so the oldest is at the front.
    while (!recentWrong_.empty() && now - recentWrong_.front() >= burstSeconds)
        recentWrong_.pop_front();
    if (recentWrong_.size() > burstLimit) {
        pausedUntil_ = now + pauseSeconds;
        // Emptied so that another pause needs a whole new burst.
        recentWrong_.clear();
    }
}

void RemoteGate::remember(const std::string& key, double now)
{
    admitted_[key] = now;
    if (admitted_.size() <= admittedCapacity)
        return;
    // One call adds at most one key, so dropping the one accepted longest ago is enough.
    const auto oldest = std::min_element(admitted_.begin(), admitted_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    admitted_.erase(oldest);
}

void RemoteGate::prune(double now)
{
    // Only the locks matter past the capacity; the pause keeps many addresses from gaining by it.
    std::erase_if(failures_, [now](const auto& item) {
        const Entry& e = item.second;
        return !(e.count >= lockAfter && e.until > now);
    });
}

std::string RemoteGate::addressKey(std::string_view address)
{
    QHostAddress host;
    if (!host.setAddress(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()))))
        return std::string(address);
    // Also set for an IPv4 address mapped into IPv6, so both spellings share one count.
    bool isV4 = false;
    const quint32 v4 = host.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString().toStdString();
    const Q_IPV6ADDR v6 = host.toIPv6Address();
    Q_IPV6ADDR prefix{};
    // Keeps the first 8 of 16 bytes, so addresses in the same /64 network share one key and a
    // change in the lower half starts no new count.
    for (int i = 0; i < 8; ++i)
        prefix[i] = v6[i];
    return QHostAddress(prefix).toString().toStdString() + "/64";
}

bool RemoteGate::originAllowed(const std::optional<std::string>& origin, const std::optional<std::string>& host,
                               const std::vector<std::string>& machineNames)
{
    if (!origin || origin->empty())
        return true;
    if (!host || host->empty())
        return false;
    const QUrl url(QString::fromStdString(*origin), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    std::string text = url.host().toStdString();
    // QUrl gives an IPv6 host without brackets, but a Host header carries them.
    if (text.find(':') != std::string::npos && text.front() != '[')
        text = "[" + text + "]";
    // port() is -1 when the origin names none; nothing is added then, and a Host without a port
    // matches.
    if (url.port() >= 0)
        text += ":" + std::to_string(url.port());
    if (lower(text) != lower(*host))
        return false;
    // The Origin matches the Host; the Host must also be this machine, or a name an attacker
    // points at us (DNS rebinding) would pass.
    const std::string name = lower(hostName(*host));
    // A literal address needs no DNS lookup, so it passes without being in machineNames.
    if (QHostAddress().setAddress(QString::fromStdString(name)))
        return true;
    if (name == "localhost")
        return true;
    return std::any_of(machineNames.begin(), machineNames.end(),
                       [&](const std::string& machine) { return !machine.empty() && lower(machine) == name; });
}

} // namespace brevant
