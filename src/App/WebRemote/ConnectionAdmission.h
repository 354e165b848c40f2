#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

// Which connection that has not signed in makes room for a new one, so that a flood of
// connections from other addresses never pushes out a phone that is signing in. Addresses are
// counted by `RemoteGate::addressKey` (an IPv6 /64 is one peer). An address holds at most
// `perAddress` such connections; when the table is full, the one to go belongs to the address
// holding the most, among those the address whose connections have most often ended without
// signing in lately, then the one that came last, and is that address's oldest. A phone holds one or two and signs in;
// a flood holds many or keeps coming back. Main thread only; no sockets, so it can be tested on its own.
class ConnectionAdmission {
public:
    static constexpr std::size_t perAddress = 4;
    // Ends without a sign-in count half after this long.
    static constexpr double halfLifeSeconds = 30;
    // Addresses remembered; past this the least suspect are forgotten first.
    static constexpr std::size_t memory = 1024;

    struct Waiting {
        std::uint64_t id = 0;
        std::string key; // the address key
    };

    // The connection to close before one from `key` is admitted: `waiting` lists those not
    // signed in, oldest first. Nothing when none need go; `refuse` when the newcomer itself
    // must (the table is full and every place is taken by a signed-in client).
    struct Choice {
        std::optional<std::uint64_t> close;
        bool refuse = false;
    };
    Choice makeRoom(const std::vector<Waiting>& waiting, const std::string& key, bool tableFull, double now) const;

    // A connection from the address ended without signing in (dropped, timed out, or left); an
    // answered page request is not such an end.
    void endedUnsigned(const std::string& key, double now);
    // How many such ends the address has had lately, decayed.
    double ends(const std::string& key, double now) const;
    std::size_t remembered() const { return ends_.size(); }

private:
    struct Record {
        double count = 0;
        double at = 0;
    };
    static double decayed(const Record& record, double now);

    std::map<std::string, Record> ends_;
};

} // namespace brevant
