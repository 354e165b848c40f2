#pragma once

#include <QString>
#include <optional>
#include <string>

namespace brevant {

class PublishedState;

// The rule of the show-lock PIN field. Only the ASCII digits 0-9 count, so a PIN can always be
// typed again on a plain keypad; the first four are kept.
namespace ShowLockPin {

inline constexpr int length = 4;

// The text the field keeps of what was typed.
QString kept(const QString& typed);

// What a change of the field does: the text the field must show instead (when it differs from
// what was typed), else the PIN to store (four digits) or its removal (none).
struct Outcome {
    std::optional<QString> replaceWith;
    std::optional<std::string> store;
    bool operator==(const Outcome&) const = default;
};
Outcome apply(const QString& typed);

// Runs the rule against the application state: stores a record of a full PIN, removes it
// otherwise. Nothing while the show is locked. Returns the text the field is to show.
QString commit(PublishedState& state, const QString& typed);

} // namespace ShowLockPin
} // namespace brevant
