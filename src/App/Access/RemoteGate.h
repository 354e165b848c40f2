#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// The wrong-PIN lockout of the services that admit by PIN, per peer address: from the fifth
// wrong PIN in a row an address is locked for 60 s. Addresses are counted by `addressKey`, so an
// IPv6 /64 is one peer. Since a guesser with many addresses would still try every PIN, more than
// `burstLimit` wrong PINs within a minute across all addresses pause admission for a minute for
// every address that has not been admitted before. Times are seconds of a monotonic clock.
// A plain value; its owner calls it on the main thread.
class RemoteGate {
public:
    enum class Verdict { accepted, wrong, locked };

    struct Entry {
        std::int64_t count = 0;
        double until = -1e300; // end of the lock, meaningful from 5 failures on
        bool operator==(const Entry&) const = default;
    };

    static constexpr std::int64_t lockAfter = 5;
    static constexpr double lockSeconds = 60;
    // Past this many entries a wrong PIN prunes the table to the addresses locked at that moment.
    static constexpr std::size_t capacity = 256;
    static constexpr std::size_t burstLimit = 20;
    static constexpr double burstSeconds = 60;
    static constexpr double pauseSeconds = 60;
    // Addresses remembered as admitted; the oldest is forgotten first.
    static constexpr std::size_t admittedCapacity = 256;

    // Compares the entered PIN with the expected one in constant time.
    Verdict check(std::string_view entered, std::string_view expected, const std::string& address, double now);
    // The same judgement for a PIN proven some other way (the link's key exchange).
    Verdict judge(bool matched, const std::string& address, double now);
    // Whether an attempt from the address would be refused unseen (its own lock, or the pause for
    // addresses never admitted); clears an expired lock.
    bool locked(const std::string& address, double now);
    // Whether the address itself is locked by its own wrong PINs at `now`.
    bool addressLocked(const std::string& address, double now) const;
    // Whether admission of addresses never admitted before is paused after a burst of wrong PINs.
    bool paused(double now) const { return now < pausedUntil_; }
    // When the latest pause ends (in the past when none was ever made).
    double pauseEnds() const { return pausedUntil_; }

    const std::map<std::string, Entry>& failures() const { return failures_; }

    // The key an address is counted under: IPv4-mapped IPv6 as IPv4, IPv6 by its /64 prefix,
    // without a zone; other texts unchanged.
    static std::string addressKey(std::string_view address);

    // Whether a browser request may proceed: no Origin passes; a present Origin must name the
    // Host header exactly (letter case aside) and the Host must name this machine: an IP
    // literal, "localhost", or one of `machineNames` (the host name and its ".local" name).
    static bool originAllowed(const std::optional<std::string>& origin, const std::optional<std::string>& host,
                              const std::vector<std::string>& machineNames);

private:
    void recordWrong(const std::string& key, double now);
    void remember(const std::string& key, double now);
    void prune(double now);

    std::map<std::string, Entry> failures_;
    std::deque<double> recentWrong_; // times of the latest wrong PINs, all addresses
    double pausedUntil_ = -1e300;
    std::map<std::string, double> admitted_; // key -> time of its latest admission
};

} // namespace brevant
