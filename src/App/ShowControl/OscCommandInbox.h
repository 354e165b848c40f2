#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brevant {

// What became of a received command.
enum class OSCCommandFate { acted, superseded, late };

// The commands of one read turn, carried out in arrival order once the turn is read. A command
// acts within `deadline` seconds of its arrival or not at all: one whose turn comes later is
// dropped as late. One followed directly by a command that decides the same thing (the same
// supersede kind) is dropped as superseded, since the later one would undo its effect at once.
// Commands marked as always kept (stopping) are never dropped. Holds no more than one turn.
template <typename Command>
class OSCCommandInbox {
public:
    using Fate = OSCCommandFate;

    struct Entry {
        Command command;
        double arrivedAt = 0;
        std::optional<int> supersedeKind; // none: never superseded
        bool alwaysKept = false;
    };

    explicit OSCCommandInbox(double deadline) : deadline_(deadline) {}

    void push(Entry entry) { entries_.push_back(std::move(entry)); }
    bool empty() const { return entries_.empty(); }

    // Takes every held command in order: `act` runs the ones that may still act; `now` is read
    // before each, since acting takes time. `fate` hears what became of each.
    void drain(const std::function<double()>& now, const std::function<void(const Command&)>& act,
               const std::function<void(const Entry&, Fate)>& fate)
    {
        std::vector<Entry> taken;
        taken.swap(entries_);
        for (std::size_t i = 0; i < taken.size(); ++i) {
            const Entry& entry = taken[i];
            Fate outcome = Fate::acted;
            if (!entry.alwaysKept) {
                const bool replaced =
                    entry.supersedeKind && i + 1 < taken.size() && taken[i + 1].supersedeKind == entry.supersedeKind;
                if (replaced)
                    outcome = Fate::superseded;
                else if (now() - entry.arrivedAt > deadline_)
                    outcome = Fate::late;
            }
            if (outcome == Fate::acted)
                act(entry.command);
            fate(entry, outcome);
        }
    }

private:
    double deadline_;
    std::vector<Entry> entries_;
};

} // namespace brevant
